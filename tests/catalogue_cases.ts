<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- SPDX-FileCopyrightText: 2026 The Velmora developers -->
<!-- SPDX-License-Identifier: GPL-3.0-or-later -->
<!-- A catalogue of every kind of message, for the tests that hold the
     program's tables to what lrelease makes of the same file. -->
<TS version="2.1" language="en_US">
<context>
    <name>velmora::Cases</name>
    <message>
        <source>済み &amp; &lt;タグ&gt; &quot;引用&quot; &apos;a&apos;&#x3000;全角</source>
        <translation>done &amp; &lt;tag&gt; &quot;quoted&quot; &apos;a&apos;&#x3000;wide</translation>
    </message>
    <message>
        <source>未完成で訳あり</source>
        <translation type="unfinished">half done</translation>
    </message>
    <message>
        <source>未完成で訳なし</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>消えた</source>
        <translation type="vanished">vanished</translation>
    </message>
    <message>
        <source>古い</source>
        <translation type="obsolete">obsolete</translation>
    </message>
    <message>
        <source>訳が空</source>
        <translation></translation>
    </message>
    <message numerus="yes">
        <source>%n 個のファイル</source>
        <translation>
            <numerusform>one file</numerusform>
            <numerusform>%n files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 個の画像</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform>%n pictures</numerusform>
        </translation>
    </message>
    <message>
        <source>行<byte value="xd"/>
次</source>
        <translation>line<byte value="xd"/>
next<byte value="9"/>tab</translation>
    </message>
    <message>
        <source>注釈つき</source>
        <comment>first</comment>
        <translation>first commented</translation>
    </message>
    <message>
        <source>注釈つき</source>
        <comment>second</comment>
        <translation>second commented</translation>
    </message>
    <message>
        <source>注釈ありとなし</source>
        <comment>c</comment>
        <translation>from the commented</translation>
    </message>
    <message>
        <source>注釈ありとなし</source>
        <translation>from the plain</translation>
    </message>
    <message>
        <source>消えた注釈なし</source>
        <translation type="vanished">vanished plain</translation>
    </message>
    <message>
        <source>消えた注釈なし</source>
        <comment>c</comment>
        <translation>commented beside a vanished plain</translation>
    </message>
    <message>
        <source>長さ違い</source>
        <translation variants="yes">
            <lengthvariant>the long form</lengthvariant>
            <lengthvariant>short</lengthvariant>
        </translation>
    </message>
</context>
<context>
    <name>velmora::Alpha</name>
    <message>
        <source>済み &amp; &lt;タグ&gt; &quot;引用&quot; &apos;a&apos;&#x3000;全角</source>
        <translation>in another context</translation>
    </message>
    <message>
        <source>注釈なしが先</source>
        <translation>plain first</translation>
    </message>
    <message>
        <source>注釈なしが先</source>
        <comment>c</comment>
        <translation>commented later</translation>
    </message>
</context>
</TS>
