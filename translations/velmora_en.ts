<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>velmora::AboutBox</name>
    <message>
        <source>Velmora について</source>
        <translation>About Velmora</translation>
    </message>
    <message>
        <source>&lt;p&gt;&lt;b&gt;Velmora %1&lt;/b&gt;&lt;/p&gt;&lt;p&gt;画像の色を、灰色と透明色の濃淡に変換します。&lt;/p&gt;&lt;p&gt;GNU General Public License version 3 以降 (GPL-3.0-or-later) の下で配布されるフリーソフトウェアです。&lt;/p&gt;&lt;p&gt;&lt;a href=&quot;%2&quot;&gt;%2&lt;/a&gt;&lt;/p&gt;</source>
        <translation>&lt;p&gt;&lt;b&gt;Velmora %1&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Recolours pictures as grey plus shades of a transparent colour.&lt;/p&gt;&lt;p&gt;Free software, distributed under the GNU General Public License version 3 or later (GPL-3.0-or-later).&lt;/p&gt;&lt;p&gt;&lt;a href=&quot;%2&quot;&gt;%2&lt;/a&gt;&lt;/p&gt;</translation>
    </message>
</context>
<context>
    <name>velmora::AccessibleName</name>
    <message>
        <source>透明色の赤</source>
        <translation>Transparent colour, red</translation>
    </message>
    <message>
        <source>透明色の緑</source>
        <translation>Transparent colour, green</translation>
    </message>
    <message>
        <source>透明色の青</source>
        <translation>Transparent colour, blue</translation>
    </message>
    <message>
        <source>反対色の赤</source>
        <translation>Opposite colour, red</translation>
    </message>
    <message>
        <source>反対色の緑</source>
        <translation>Opposite colour, green</translation>
    </message>
    <message>
        <source>反対色の青</source>
        <translation>Opposite colour, blue</translation>
    </message>
    <message>
        <source>透明度（%）</source>
        <translation>Blend (%)</translation>
    </message>
    <message>
        <source>反対色の変換色の赤</source>
        <translation>Converted opposite colour, red</translation>
    </message>
    <message>
        <source>反対色の変換色の緑</source>
        <translation>Converted opposite colour, green</translation>
    </message>
    <message>
        <source>反対色の変換色の青</source>
        <translation>Converted opposite colour, blue</translation>
    </message>
    <message>
        <source>透明色</source>
        <translation>Transparent colour</translation>
    </message>
    <message>
        <source>反対色</source>
        <translation>Opposite colour</translation>
    </message>
    <message>
        <source>反対色の変換色</source>
        <translation>Converted opposite colour</translation>
    </message>
    <message>
        <source>画像</source>
        <translation>Picture</translation>
    </message>
</context>
<context>
    <name>velmora::Errors</name>
    <message>
        <source>&apos;&apos;%1&apos;&apos; は整数ではありません</source>
        <translation>&apos;&apos;%1&apos;&apos; is not an integer</translation>
    </message>
    <message>
        <source>不正な浮動小数点数演算命令</source>
        <translation>Invalid floating-point operation</translation>
    </message>
    <message>
        <source>0 による浮動小数点数除算</source>
        <translation>Floating-point division by zero</translation>
    </message>
    <message>
        <source>ファイル %1 は開けません。 %2 </source>
        <translation>Cannot open file %1. %2 </translation>
    </message>
    <message>
        <source>ビットマップ画像が無効です</source>
        <translation>Invalid bitmap picture</translation>
    </message>
    <message>
        <source>%1 画像が無効です (%2)</source>
        <translation>Invalid %1 picture (%2)</translation>
    </message>
    <message>
        <source>%1 画像には対応していません (%2)</source>
        <translation>Unsupported %1 picture (%2)</translation>
    </message>
    <message>
        <source>ビットマップ画像が大きすぎます (%1 × %2)</source>
        <translation>Picture too large (%1 × %2)</translation>
    </message>
    <message>
        <source>ストリームからの読み取りエラー</source>
        <translation>Read error: the file ends too soon</translation>
    </message>
    <message>
        <source>ファイル &quot;%1&quot; を作成できません。%2</source>
        <translation>Cannot create file &quot;%1&quot;. %2</translation>
    </message>
    <message>
        <source>メモリが不足しています</source>
        <translation>Out of memory</translation>
    </message>
</context>
<context>
    <name>velmora::TForm1</name>
    <message>
        <source>透明度</source>
        <translation>Blend</translation>
    </message>
    <message>
        <source>目的とする「反対色」を入力</source>
        <translation>Type the opposite colour</translation>
    </message>
    <message>
        <source>透明色（反対色から自動計算）</source>
        <translation>Transparent colour (auto)</translation>
    </message>
    <message>
        <source>画像クリックで反対色を取得できる。</source>
        <translation>Click the picture to pick a colour.</translation>
    </message>
    <message>
        <source>反対色の変換色</source>
        <translation>Converted to</translation>
    </message>
    <message>
        <source>画像ファイルの読み込み</source>
        <translation>Load a picture file</translation>
    </message>
    <message>
        <source>close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>変換後の画像を名前を付けて保存</source>
        <translation>Save the converted picture as…</translation>
    </message>
    <message>
        <source>元の画像に戻す</source>
        <translation>Restore the original</translation>
    </message>
    <message>
        <source>色変換</source>
        <translation>Convert colours</translation>
    </message>
    <message>
        <source>手動計算</source>
        <translation>Calculate</translation>
    </message>
    <message>
        <source>Velmora（任意の色）&#x3000;BMP・PNG・JPEG・WebP・TIFF画像用</source>
        <translation>Velmora (any colour) for BMP, PNG, JPEG, WebP and TIFF pictures</translation>
    </message>
    <message>
        <source>マウスの座標は
<byte value="xd"/>フォーム上では&#x3000;X:%1, Y:%2
<byte value="xd"/>画像上では&#x3000;X:%3, Y:%4 です。</source>
        <translation>Mouse position
<byte value="xd"/>on the form X:%1, Y:%2
<byte value="xd"/>on the picture X:%3, Y:%4.</translation>
    </message>
</context>
</TS>
