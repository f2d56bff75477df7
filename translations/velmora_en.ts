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
        <translation>&lt;p&gt;&lt;b&gt;Velmora %1&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Recolours pictures into grey and shades of a transparent colour.&lt;/p&gt;&lt;p&gt;Free software, distributed under the GNU General Public License, version 3 or later (GPL-3.0-or-later).&lt;/p&gt;&lt;p&gt;&lt;a href=&quot;%2&quot;&gt;%2&lt;/a&gt;&lt;/p&gt;</translation>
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
        <translation>Transparency (%)</translation>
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
    <name>velmora::Batch</name>
    <message>
        <source>詳しくは &apos;python3 -m velmora.batch --help&apos; を実行してください。</source>
        <translation>Run &apos;python3 -m velmora.batch --help&apos; for more.</translation>
    </message>
    <message>
        <source>-o DIR と入力ファイルを指定します</source>
        <translation>give -o DIR and the input files</translation>
    </message>
    <message>
        <source>--scheduler には値が必要です</source>
        <translation>--scheduler needs a value</translation>
    </message>
    <message>
        <source>スケジューラ %1 に接続できません: %2</source>
        <translation>cannot reach the scheduler %1: %2</translation>
    </message>
    <message>
        <source>使い方:
  python3 -m velmora.batch [--scheduler ADDRESS] [オプション] -o DIR IN...

velmora-cli convert -o DIR IN... と同じ変換を Dask のクラスターで行います。
ファイル 1 つが 1 つのタスクで、どのマシンのワーカーも IN を読んで DIR に
書き込みます (すべてのマシンから同じパスで見える共有ストレージが必要です)。
それぞれのファイルは一時的な名前で書き込んでから置き換えるので、途中で
止まったワーカーは書きかけのファイルを残しません。そのタスクはほかの
ワーカーがやり直します。出力のファイル名、報告の行、最後の集計、終了
ステータスは velmora-cli convert -o と同じです。

オプション:
  --scheduler ADDRESS  動いている Dask スケジューラ (tcp://HOST:PORT) を使う。
                       指定がなければ、このマシンのプロセッサの数だけワーカーを
                       持つクラスターをこのマシンに作ります
  そのほか            velmora-cli convert のオプション (--opposite、
                       --transparency、--times、--format、--quality、--strip、
                       --max-memory、--strict)。詳しくは velmora-cli --help
</source>
        <translation>Usage:
  python3 -m velmora.batch [--scheduler ADDRESS] [OPTIONS] -o DIR IN...

Converts as velmora-cli convert -o DIR IN... does, on a Dask cluster. Each
file is one task: whichever machine&apos;s worker runs it reads IN and writes
into DIR (every machine must see the files under the same paths: shared
storage). Each file is written under a temporary name that then replaces
it, so a worker that stops midway leaves no half-written file; another
worker does its task again. Output names, report lines, the closing summary
and the exit status are those of velmora-cli convert -o.

Options:
  --scheduler ADDRESS  use a running Dask scheduler (tcp://HOST:PORT).
                       Without it, a cluster with one worker per processor
                       is started on this machine
  others               velmora-cli convert&apos;s options (--opposite,
                       --transparency, --times, --format, --quality, --strip,
                       --max-memory, --strict); see velmora-cli --help
</translation>
    </message>
</context>
<context>
    <name>velmora::Cli</name>
    <message>
        <source>標準入力</source>
        <translation>standard input</translation>
    </message>
    <message>
        <source>標準出力</source>
        <translation>standard output</translation>
    </message>
    <message>
        <source>--format の値は bmp、png、jpeg、webp、tiff、heic、avif、gif、jxl のいずれかです: %1 は使えません</source>
        <translation>--format takes bmp, png, jpeg, webp, tiff, heic, avif, gif or jxl, not %1</translation>
    </message>
    <message>
        <source>--quality の値は 1 から 100 までの整数です: %1 は使えません</source>
        <translation>--quality takes a whole number from 1 to 100, not %1</translation>
    </message>
    <message>
        <source>%1 には値が必要です</source>
        <translation>%1 needs a value</translation>
    </message>
    <message>
        <source>%1 の値は整数 (10 進数、または $、x、0x に続く 16 進数) です: %2 は使えません</source>
        <translation>%1 takes whole numbers (decimal, or hexadecimal after $, x or 0x), not %2</translation>
    </message>
    <message>
        <source>--opposite にはコンマで区切った 3 つの値を指定します (例: 0,255,255)</source>
        <translation>--opposite takes three values separated by commas, as in 0,255,255</translation>
    </message>
    <message>
        <source>--times の値は整数です: %1 は使えません</source>
        <translation>--times takes a whole number, not %1</translation>
    </message>
    <message>
        <source>--times に負の数は指定できません</source>
        <translation>--times cannot be negative</translation>
    </message>
    <message>
        <source>不明なオプション %1</source>
        <translation>unknown option %1</translation>
    </message>
    <message>
        <source>convert -o DIR には入力ファイルが 1 つ以上必要です</source>
        <translation>convert -o DIR needs at least one input file</translation>
    </message>
    <message>
        <source>convert には入力ファイルと出力ファイル (または -o DIR と入力ファイル) が必要です</source>
        <translation>convert needs an input file and an output file (or -o DIR and input files)</translation>
    </message>
    <message>
        <source>透明色 %1,%2,%3
反対色の変換色 %4,%5,%6
</source>
        <translation>transparent colour %1,%2,%3
converted opposite colour %4,%5,%6
</translation>
    </message>
    <message>
        <source>端末からは画像を読み込みません: ファイルを指定するか、標準入力をリダイレクトしてください</source>
        <translation>will not read a picture from a terminal: name a file, or redirect standard input</translation>
    </message>
    <message>
        <source>端末には画像を書き出しません: ファイルを指定するか、標準出力をリダイレクトしてください</source>
        <translation>will not write a picture to a terminal: name a file, or redirect standard output</translation>
    </message>
    <message>
        <source>出力フォルダ %1 がありません</source>
        <translation>output folder %1 does not exist</translation>
    </message>
    <message>
        <source>convert -o DIR には標準入力ではなくファイルを指定します</source>
        <translation>convert -o DIR takes files, not standard input</translation>
    </message>
    <message>
        <source>入力 %1 にはファイル名がありません</source>
        <translation>input %1 has no file name</translation>
    </message>
    <message>
        <source>入力 %1 と %2 はどちらも %3 に書き込まれることになります</source>
        <translation>inputs %1 and %2 would both be written to %3</translation>
    </message>
    <message>
        <source>結果が入力ファイルそのものを置き換えることになります。</source>
        <translation>the result would replace the input file itself.</translation>
    </message>
    <message>
        <source>%2 個のファイルのうち %1 個を変換し、%3 個は失敗しました</source>
        <translation>converted %1 of %2 files; %3 failed</translation>
    </message>
    <message>
        <source>%2 個のファイルのうち %1 個を変換しました</source>
        <translation>converted %1 of %2 files</translation>
    </message>
    <message>
        <source>コマンドが指定されていません</source>
        <translation>no command given</translation>
    </message>
    <message>
        <source>copy には入力ファイルと出力ファイルが必要です</source>
        <translation>copy needs an input file and an output file</translation>
    </message>
    <message>
        <source>info には入力ファイルが 1 つ必要です</source>
        <translation>info needs one input file</translation>
    </message>
    <message>
        <source>不明なコマンド %1</source>
        <translation>unknown command %1</translation>
    </message>
    <message>
        <source>詳しくは &apos;velmora-cli --help&apos; を実行してください。</source>
        <translation>Try &apos;velmora-cli --help&apos;.</translation>
    </message>
    <message>
        <source>標準出力に書き込めません: %1</source>
        <translation>cannot write to standard output: %1</translation>
    </message>
    <message>
        <source>--max-memory の値は 0 より大きいバイト数です (K、M、G、T を付けられます: 512M、4G): %1 は使えません</source>
        <translation>--max-memory takes a size in bytes above 0, optionally followed by K, M, G or T (512M, 4G), not %1</translation>
    </message>
    <message>
        <source>--strip の値は location か all です: %1 は使えません</source>
        <translation>--strip takes location or all, not %1</translation>
    </message>
    <message>
        <source>警告: %1</source>
        <translation>warning: %1</translation>
    </message>
    <message>
        <source>VELMORA_MAX_MEMORY の値は 0 より大きいバイト数です (K、M、G、T を付けられます: 512M、4G): %1 は使えません</source>
        <translation>VELMORA_MAX_MEMORY takes a size in bytes above 0, optionally followed by K, M, G or T (512M, 4G), not %1</translation>
    </message>
    <message>
        <source>開けません: %1</source>
        <translation>cannot be opened: %1</translation>
    </message>
    <message>
        <source>書き込めません: %1</source>
        <translation>cannot be written: %1</translation>
    </message>
    <message>
        <source>使い方:
  velmora-cli convert [オプション] IN OUT
  velmora-cli convert [オプション] -o DIR IN...
  velmora-cli copy [--format F] [--quality Q] [--strip WHAT] IN OUT
  velmora-cli info IN
  velmora-cli --help
  velmora-cli --version

IN には BMP・PNG・JPEG・WebP・TIFF・HEIC・AVIF・GIF・JPEG XL ファイルを
指定できます。形式は名前ではなく先頭のバイトで見分けます。OUT は --format の
形式で、なければ名前の拡張子 (.bmp、.png、.jpg、.jpeg、.webp、.tif、.tiff、
.heic、.heif、.avif、.gif、.jxl、大文字小文字を問わない) の形式で、それも
なければ IN と同じ形式で書き込みます。その形式で保てる限り、
IN の画素の構成 (パレット、グレー、カラー、アルファ、チャンネルあたり 8
ビットまたは 16 ビット) と IN のほかの内容を保ちます: PNG のチャンク (iCCP、
sRGB、gAMA、cHRM、pHYs、sBIT、tEXt、zTXt、iTXt、eXIf、tRNS)、JPEG の
マーカー (APP1-APP15、COM) と量子化テーブル・サンプリング・スキャン順、WebP
のチャンク (ICCP、EXIF、XMP) と可逆・非可逆の別、TIFF のタグ (解像度、ICC
プロファイル、XMP、Exif、テキスト) と圧縮方式・予測子・プレーン構成・
サンプルのビット数、HEIC・AVIF のビット数 (8・10・12)・色差の間引き・
可逆・非可逆の別・Exif・XMP・ICC プロファイル、GIF のパレット・透明色・
インターレース・コメント・XMP・ICC プロファイル、JPEG XL のビット数・
可逆・非可逆の別・Exif・XMP・ICC プロファイル。10・12 ビットのサンプルは
16 ビットに広げて扱い、同じ形式で保存するときに元のビット数に戻します。
16 ビットのチャンネルは BMP・JPEG・WebP では 8 ビットに (v / 257 を丸めた
値)、HEIC・AVIF では 12 ビットになります。ほかの形式から WebP で保存すると
可逆圧縮に、JPEG からは品質 90 の非可逆圧縮になります。HEIC・AVIF では
品質 90・4:2:0 の非可逆圧縮に、JPEG XL では可逆圧縮に (JPEG・非可逆の
WebP・HEIC・AVIF からは距離 1.0 の非可逆圧縮に)、GIF では色が 256 色以下なら
そのままパレットに、それより多ければメディアンカットで作った 256 色の
パレットのいちばん近い色になります。HEIC・AVIF で画像を複数持つファイルは
主画像を読み、警告で知らせます。複数ページ、アニメーション、CMYK、LAB には
対応していません。浮動小数点の JPEG XL は 16 ビットで読みます。

コマンド:
  convert   IN を読み込み、反対色から透明色を求めて画像を変換し、結果を OUT に
            保存します。グレーの画像はカラーで保存します。アルファは変えません。
            パレットの画像は、PNG・TIFF・GIF ではパレットの各色を変換して
            (どの画素も式どおりの色になります)、BMP では変換した色にいちばん
            近いパレットの色にします。
            透明色と、反対色そのものの変換色を表示します。-o を付けると、
            すべての IN を同じファイル名でフォルダ DIR に、何個かずつ並行して
            変換します。失敗したファイルがあっても報告するだけで、ほかの
            ファイルの変換は続けます。
  copy      IN を読み込み、そのまま OUT に保存します。
  info      IN の形式を JSON の 1 行で表示します: ファイル名、幅、高さ、
            1 画素のビット数、圧縮方式、カラーテーブルの大きさ、チャンネルの
            マスク、解像度 (1 メートルあたりの画素数)。BMP 以外の形式ではさらに
            形式、画素の構成 (palette、grey、grey+alpha、rgb、rgba)、
            チャンネルあたりのビット数、保たれるチャンクやマーカーの名前。
            読むのはヘッダー (と BMP のカラーテーブル) だけです。JSON は常に
            正しい形式です: ファイル名の制御文字はエスケープし、UTF-8 でない
            バイトは U+FFFD で表します。

convert のオプション (値はウィンドウの入力欄と同じく読みます: 10 進数、
または $、x、0x に続く 16 進数。空白は数値の前にだけ置けます):
  --opposite R,G,B    反対色の赤・緑・青 (既定値 0,255,255)
  --transparency P    透明度 (パーセント、0-100 に制限、既定値 50)
  --times N           変換を N 回、毎回前の結果に対して行う (既定値 1)
  -o, --output DIR    多数のファイルを変換してフォルダ DIR に保存する
  --format F          OUT の名前にかかわらず bmp、png、jpeg (jpg)、webp、
                      tiff (tif)、heic (heif)、avif、gif、jxl で保存する
  --quality Q         非可逆圧縮を品質 Q (1-100) で行う: JPEG は IN の量子化
                      テーブルの代わりに品質 Q の標準テーブルを使い、WebP・
                      HEIC・AVIF・JPEG XL は品質 Q の非可逆圧縮、JPEG 圧縮の
                      TIFF も品質 Q になる
  --strip WHAT        保存するファイルにメタデータを入れない: location は
                      Exif の位置情報 (GPS)、all はカラープロファイルと向きの
                      ほかすべて
                      (copy も --format、--quality、--strip を受け付けます)

すべてのコマンドのオプション:
  --max-memory SIZE   画像とその処理に使うメモリの上限 (512M、4G など)。
                      既定値は物理メモリの半分で、アドレス空間の制限
                      (ulimit -v) の範囲内です。環境変数 VELMORA_MAX_MEMORY
                      でも指定できます (オプションが優先)。上限を超える画像は
                      メモリを確保する前に拒否します
  --strict            警告があれば終了ステータスを 1 にする (ファイルは
                      書き込みます)

途中で切れたファイルは、残っている行だけを読み込み、欠けた行を 0 で埋めて、
警告 (velmora-cli: &apos;FILE&apos;: 警告: ...) で知らせます。読み込みや保存で
保てなかったメタデータも警告で知らせます。

IN には標準入力を表す -、OUT には標準出力を表す - を指定できます。画像が
標準出力に出るときは (- によっても、/dev/stdout など同じファイルのどんな
名前によっても)、convert が表示する行は標準エラー出力に出ます。標準出力には
画像ファイルだけが、--format の指定がなければ IN の形式で出ます。

通常のファイルの OUT は、同じフォルダの一時的な名前
(.OUT.velmora-XXXXXXXX.tmp) で書き込み、すべて書き終えてから古いファイルを
置き換えます。失敗したとき、またはシグナル (Ctrl-C、SIGTERM、SIGHUP など
ツールを終了させるすべてのシグナル) で終了したときは、OUT は元のままで、
一時ファイルは削除します。置き換えたファイルは、ユーザーが設定できる限り
アクセス権・グループ・アクセスリスト・拡張属性を保ちます。シンボリックリンクの
OUT はリンクのまま、新しいファイルを指します。デバイスや FIFO の OUT は
その場で書き込みます。ユーザーが書き込めても置き換えられないファイルも同様です
(この書き込みはアトミックではありません)。/dev/stdout や /dev/fd/N などは、
その記述子の指す先に書き込みます。書き込めない OUT (モード 0444 など) は
拒否します。&quot;--&quot; でオプションが終わるので、&quot;-&quot; で始まるファイル名も指定
できます。

終了ステータス:
  0  すべてのファイルを処理した
  1  ファイルを読み込めなかった、変換できなかった、書き込めなかった、メモリが
     足りなかった、メモリの上限を超えた、標準出力に書き込めなかった、または
     --strict で警告があった (理由はメッセージにあります)。標準出力の
     読み手がいなくなったときは、cat と同じく SIGPIPE で黙って終了します
     (シェルではステータス 141)
  2  コマンドラインが正しくない、または端末に画像を読み書きしようとした

バグの報告先: %1/issues
Velmora のホームページ: %1
</source>
        <translation>Usage:
  velmora-cli convert [OPTIONS] IN OUT
  velmora-cli convert [OPTIONS] -o DIR IN...
  velmora-cli copy [--format F] [--quality Q] [--strip WHAT] IN OUT
  velmora-cli info IN
  velmora-cli --help
  velmora-cli --version

IN may be a BMP, PNG, JPEG, WebP, TIFF, HEIC, AVIF, GIF or JPEG XL file; its
format is told by its first bytes, never by its name. OUT is written in the
format --format names, or else the one its extension names (.bmp, .png, .jpg,
.jpeg, .webp, .tif, .tiff, .heic, .heif, .avif, .gif, .jxl, in any case), or
else IN&apos;s own. As far as that format allows, OUT
keeps IN&apos;s pixel layout (palette, grey, colour, alpha, 8 or 16 bits per
channel) and whatever else IN holds: PNG chunks (iCCP, sRGB, gAMA, cHRM,
pHYs, sBIT, tEXt, zTXt, iTXt, eXIf, tRNS); JPEG markers (APP1-APP15, COM)
with the quantisation tables, sampling and scan order; WebP chunks (ICCP,
EXIF, XMP) and lossless or lossy compression; TIFF tags (resolution, ICC
profile, XMP, Exif, text) with the compression, predictor, planar
configuration and bits per sample; HEIC and AVIF depth (8, 10 or 12 bits),
chroma subsampling, lossless or lossy compression, Exif, XMP and ICC
profile; GIF palette, transparent colour, interlacing, comments, XMP and ICC
profile; JPEG XL depth, lossless or lossy compression, Exif, XMP and ICC
profile. 10- and 12-bit samples are held as 16-bit ones and saved at their
own depth again in the same format.
16-bit channels saved as BMP, JPEG or WebP become 8-bit (v / 257, rounded),
as HEIC or AVIF 12-bit. A picture of another format saved as WebP is
compressed losslessly (one from a JPEG file lossily, at quality 90); as HEIC
or AVIF lossily at quality 90, 4:2:0; as JPEG XL losslessly (one from a
JPEG, a lossy WebP, a HEIC or an AVIF file lossily, at distance 1.0); as GIF
with its colours in the palette where there are 256 or fewer, else the
nearest of a 256-colour palette made by median cut. A HEIC or AVIF file of
several pictures gives its primary one, with a warning. Pictures with
several pages, animations, CMYK and LAB are not supported; floating-point
JPEG XL samples are read as 16-bit ones.

Commands:
  convert   Load IN, work out the transparent colour from the opposite
            colour, convert the picture and save the result as OUT. A grey
            picture is saved in colour; alpha is never changed. A palette
            picture has each colour of its palette converted in PNG, TIFF
            and GIF (so every pixel gets the formula&apos;s colour), and each
            pixel set to the palette colour nearest its converted colour in
            BMP. Prints the transparent colour and the colour the opposite
            colour itself converts to. With -o, converts every IN into the
            folder DIR under its own file name, several files at a time; a
            file that fails is reported, and the others are still converted.
  copy      Load IN and save it unchanged as OUT.
  info      Print IN&apos;s format as one line of JSON: file name, width, height,
            bits per pixel, compression, colour table size, channel masks
            and resolution in pixels per metre; for every format but BMP
            also the format, the pixel layout (palette, grey, grey+alpha, rgb, rgba),
            the bits per channel and the names of the chunks or markers
            kept. Only the headers (and a BMP file&apos;s colour table) are read.
            The JSON is always valid: control characters in the file name
            are escaped, and bytes that are not UTF-8 are shown as U+FFFD.

Options for convert (values are read as the window&apos;s entries read them:
decimal, or hexadecimal after $, x or 0x; blanks may only come first):
  --opposite R,G,B    the opposite colour&apos;s red, green and blue
                      (default 0,255,255)
  --transparency P    the transparency in percent, kept within 0-100
                      (default 50)
  --times N           convert N times, each time from the previous result
                      (default 1)
  -o, --output DIR    convert many files into the folder DIR
  --format F          save as bmp, png, jpeg (jpg), webp, tiff (tif), heic
                      (heif), avif, gif or jxl, whatever OUT&apos;s extension
  --quality Q         save lossy formats at quality Q (1-100): JPEG with the
                      standard tables for that quality instead of IN&apos;s own,
                      WebP, HEIC, AVIF and JPEG XL lossily at Q, and a
                      JPEG-compressed TIFF at Q
  --strip WHAT        leave metadata out of the saved file: &quot;location&quot;
                      leaves out the GPS position in Exif; &quot;all&quot; leaves out
                      everything but the colour profile and the orientation
                      (copy also takes --format, --quality and --strip)

Options for every command:
  --max-memory SIZE   the most memory that pictures and the work on them may
                      take (512M, 4G...); by default half the computer&apos;s
                      memory, within the address-space limit (ulimit -v).
                      The VELMORA_MAX_MEMORY environment variable sets it
                      too (the option takes precedence). A picture that
                      needs more is refused before any memory is taken
  --strict            exit with status 1 if there was a warning (the file
                      is still written)

A file that is cut short loads the rows it holds, with the missing ones
filled with zero, and a warning says so (velmora-cli: &apos;FILE&apos;: warning: ...).
A warning also tells of metadata that could not be kept on loading or
saving.

IN may be - for standard input, and OUT - for standard output. Whenever the
picture goes to standard output (as -, or under any name of the same file,
such as /dev/stdout), the lines that convert prints go to standard error
instead, so that standard output carries the picture file alone, in IN&apos;s
format unless --format says otherwise.

A regular file OUT is written under a temporary name beside it
(.OUT.velmora-XXXXXXXX.tmp) and replaces the old file only once it is
completely written. If anything fails, or a signal ends the tool (Ctrl-C,
SIGTERM, SIGHUP or any other signal that would end it), OUT is left as it
was and the temporary file is removed. A replaced file keeps its
permissions, group, access control list and extended attributes, as far as
the user may set them. A symbolic link OUT stays a link, to the new file. A
device or FIFO OUT is written in place, as is a file the user may write to
but not replace (that write is not atomic). /dev/stdout, /dev/fd/N and the
like are written wherever their descriptor points. An OUT that may not be
written to (mode 0444, for example) is refused. &quot;--&quot; ends the options, so
that a file name may begin with &quot;-&quot;.

Exit status:
  0  every file was processed
  1  a file could not be read, converted or written, memory ran out or the
     memory limit was reached, standard output could not be written, or
     --strict was given and there was a warning (the message says which);
     if the reader of standard output goes away, the tool ends quietly on
     SIGPIPE instead, as cat does (status 141 in the shell)
  2  the command line is wrong, or asks to read or write a picture on a
     terminal

Report bugs to: %1/issues
Velmora home page: %1
</translation>
    </message>
</context>
<context>
    <name>velmora::CommandLine</name>
    <message>
        <source>不明なオプション &apos;%1&apos;</source>
        <translation>unknown option &apos;%1&apos;</translation>
    </message>
    <message>
        <source>指定できるファイルは 1 つだけです (%1 個指定されています)</source>
        <translation>only one file may be given, not %1</translation>
    </message>
    <message>
        <source>詳しくは &apos;velmora --help&apos; を実行してください。</source>
        <translation>Try &apos;velmora --help&apos;.</translation>
    </message>
    <message>
        <source>VELMORA_MAX_MEMORY の値 %1 は大きさではないので、既定の上限を使います</source>
        <translation>VELMORA_MAX_MEMORY is set to %1, which is not a size; the default limit applies</translation>
    </message>
    <message>
        <source>使い方: velmora [オプション] [--] [FILE]
画像の色を変換する Velmora のウィンドウを開き、FILE を読み込みます。

  --help      この説明を表示して終了する
  --version   バージョンを表示して終了する
  --          続く引数を、- で始まっていてもファイル名として扱う

ウィンドウでは、どのコントロールにフォーカスがあっても:
  Ctrl + マウスホイール   ポインタの位置を中心に画像を拡大・縮小する
  Ctrl + + (または =)     1 段階拡大する
  Ctrl + -                1 段階縮小する
  Ctrl + 0                画像全体をウィンドウに収める (最大 100 %)
  Ctrl + 1                画像を 100 % で表示する
  中ボタンでドラッグ      画像を動かす (Space を押しながら左ボタンでも)
  Shift + マウスホイール  画像を横にスクロールする

-platform NAME や -display DISPLAY など、Qt ツールキットのオプションも
使えます。
</source>
        <translation>Usage: velmora [OPTION] [--] [FILE]
Opens the Velmora window, which recolours pictures, and loads FILE into it.

  --help      show this help and exit
  --version   show the version and exit
  --          take the next argument as the file name, even if it begins
              with -

In the window, whichever control has the focus:
  Ctrl + mouse wheel   zoom the picture in or out around the pointer
  Ctrl + + (or =)      zoom in one step
  Ctrl + -             zoom out one step
  Ctrl + 0             fit the whole picture in the window (at most 100 %)
  Ctrl + 1             show the picture at 100 %
  middle-button drag   move the picture (or hold Space and drag with the left)
  Shift + mouse wheel  scroll the picture sideways

The Qt toolkit&apos;s options, such as -platform NAME and -display DISPLAY, are
accepted as well.
</translation>
    </message>
</context>
<context>
    <name>velmora::Errors</name>
    <message>
        <source>&apos;&apos;%1&apos;&apos; は整数ではありません</source>
        <translation>&apos;%1&apos; is not a whole number</translation>
    </message>
    <message>
        <source>不正な浮動小数点数演算命令</source>
        <translation>The calculation has no result (zero divided by zero, or a number too large)</translation>
    </message>
    <message>
        <source>0 による浮動小数点数除算</source>
        <translation>The calculation divides by zero</translation>
    </message>
    <message>
        <source>ファイル %1 は開けません。 %2 </source>
        <translation>Cannot open the file %1: %2</translation>
    </message>
    <message>
        <source>ビットマップ画像が無効です</source>
        <translation>Damaged or unsupported BMP picture</translation>
    </message>
    <message>
        <source>%1 画像が無効です (%2)</source>
        <translation>Damaged %1 picture (%2)</translation>
    </message>
    <message>
        <source>%1 画像には対応していません (%2)</source>
        <translation>Unsupported %1 picture (%2)</translation>
    </message>
    <message>
        <source>ビットマップ画像が大きすぎます (%1 × %2)</source>
        <translation>Picture too large (%1 × %2 pixels)</translation>
    </message>
    <message>
        <source>ストリームからの読み取りエラー</source>
        <translation>The file is cut short</translation>
    </message>
    <message>
        <source>ファイル &quot;%1&quot; を作成できません。%2</source>
        <translation>Cannot create the file &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>メモリが不足しています</source>
        <translation>Out of memory</translation>
    </message>
    <message>
        <source>メモリの上限を超えます: %1 MiB 必要ですが、上限は %2 MiB です (VELMORA_MAX_MEMORY、または velmora-cli の --max-memory で上限を上げられます)</source>
        <translation>Needs %1 MiB of memory, over the limit of %2 MiB (raise the limit with VELMORA_MAX_MEMORY, or velmora-cli&apos;s --max-memory)</translation>
    </message>
    <message>
        <source>%1・%2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>Velmora が読める形式 (%1) のファイルではありません</source>
        <translation>Not in a format Velmora reads (%1)</translation>
    </message>
    <message>
        <source>中止しました</source>
        <translation>Cancelled</translation>
    </message>
</context>
<context>
    <name>velmora::Python</name>
    <message>
        <source>%1 の値は整数です: %2 は使えません</source>
        <translation>%1 takes a whole number, not %2</translation>
    </message>
    <message>
        <source>%1 の値は %2 から %3 までの整数です: %4 は使えません</source>
        <translation>%1 takes a whole number from %2 to %3, not %4</translation>
    </message>
    <message>
        <source>opposite には 3 つの整数 (赤、緑、青) を指定します (例: (0, 255, 255)): %1 は使えません</source>
        <translation>opposite takes three whole numbers (red, green, blue), as in (0, 255, 255), not %1</translation>
    </message>
    <message>
        <source>format の値は bmp、png、jpeg、webp、tiff、heic、avif、gif、jxl のいずれかです: %1 は使えません</source>
        <translation>format takes bmp, png, jpeg, webp, tiff, heic, avif, gif or jxl, not %1</translation>
    </message>
    <message>
        <source>palette を付ける配列は 高さ × 幅 の uint8 の索引です</source>
        <translation>an array with a palette holds uint8 indices, height × width</translation>
    </message>
    <message>
        <source>palette は 1 から 256 行、3 列 (赤、緑、青) の uint8 の配列です: %1 は使えません</source>
        <translation>palette takes a uint8 array of 1 to 256 rows of three columns (red, green, blue), not %1</translation>
    </message>
    <message>
        <source>配列の形は 高さ × 幅 (グレー)、高さ × 幅 × 2 (グレーとアルファ)、× 3 (RGB)、× 4 (RGBA) のいずれかです: %1 は使えません</source>
        <translation>an array is height × width (grey), or height × width × 2 (grey and alpha), × 3 (RGB) or × 4 (RGBA), not %1</translation>
    </message>
    <message>
        <source>配列の要素の型は uint8 か uint16 です: %1 は使えません</source>
        <translation>an array&apos;s samples are uint8 or uint16, not %1</translation>
    </message>
    <message>
        <source>Picture か numpy の配列を指定します: %1 は使えません</source>
        <translation>takes a Picture or a numpy array, not %1</translation>
    </message>
    <message>
        <source>read には画像ファイルのパスか、画像ファイルのバイト列を指定します: %1 は使えません</source>
        <translation>read takes a picture file&apos;s path or its bytes, not %1</translation>
    </message>
</context>
<context>
    <name>velmora::TForm1</name>
    <message>
        <source>透明度</source>
        <translation>Transparency</translation>
    </message>
    <message>
        <source>目的とする「反対色」を入力</source>
        <translation>Target opposite colour</translation>
    </message>
    <message>
        <source>透明色（反対色から自動計算）</source>
        <translation>Transparent colour (auto)</translation>
    </message>
    <message>
        <source>画像クリックで反対色を取得できる。</source>
        <translation>Click a pixel to pick its colour.</translation>
    </message>
    <message>
        <source>反対色の変換色</source>
        <translation>Converted to</translation>
    </message>
    <message>
        <source>画像ファイルの読み込み</source>
        <translation>Load a picture…</translation>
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
        <source>Velmora（任意の色）&#x3000;BMP・PNG・JPEG・WebP・TIFF・HEIC・AVIF・GIF・JPEG XL画像用</source>
        <translation>Velmora — any colour, for BMP, PNG, JPEG, WebP, TIFF, HEIC, AVIF, GIF and JPEG XL pictures</translation>
    </message>
    <message>
        <source>マウスの座標は
<byte value="xd"/>フォーム上では&#x3000;X:%1, Y:%2
<byte value="xd"/>画像上では&#x3000;X:%3, Y:%4 です。</source>
        <translation>Mouse position
<byte value="xd"/>in the window X:%1, Y:%2
<byte value="xd"/>in the picture X:%3, Y:%4.</translation>
    </message>
    <message>
        <source>変換しています…</source>
        <translation>Converting…</translation>
    </message>
    <message>
        <source>読み込んでいます…</source>
        <translation>Loading…</translation>
    </message>
    <message>
        <source>元に戻しています…</source>
        <translation>Restoring…</translation>
    </message>
    <message>
        <source>保存しています…</source>
        <translation>Saving…</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>velmora::Warnings</name>
    <message>
        <source>ファイルが途中で切れています: %3 行のうち %1 行目から %2 行目まではなく、0 で埋めました</source>
        <translation>the file is cut short: rows %1 to %2 of %3 are missing, and were filled with zero</translation>
    </message>
    <message>
        <source>%1 は保たれません</source>
        <translation>%1 could not be kept</translation>
    </message>
    <message>
        <source>%1 番目から先の APPn と COM マーカー (保たれるのは %2 個、合わせて %3 MiB まで)</source>
        <translation>the APPn and COM markers from marker %1 on, past the %2 markers or %3 MiB in all that are kept</translation>
    </message>
    <message>
        <source>スキャンのあいだにある APPn と COM マーカー</source>
        <translation>the APPn and COM markers between the scans</translation>
    </message>
    <message>
        <source>ファイルが途中で切れているか壊れています: %1 番目のスキャンのデータが途中で途切れ、足りないところは 0 として読みました</source>
        <translation>the file is cut short or damaged: the data of scan %1 breaks off, and what is missing was read as zero</translation>
    </message>
    <message>
        <source>Exif、GPS、相互運用性ディレクトリの %1 個目より後の項目</source>
        <translation>the entries of the Exif, GPS and interoperability directories beyond the first %1</translation>
    </message>
    <message>
        <source>%2 段より深く入れ子になった %1 ディレクトリ</source>
        <translation>a %1 directory nested more than %2 deep</translation>
    </message>
    <message>
        <source>%1 ディレクトリは既に読んだディレクトリを指す輪になっているため、保たれません</source>
        <translation>the %1 directory points back to one already read, in a loop, and could not be kept</translation>
    </message>
    <message>
        <source>%1 (%2 バイト)</source>
        <translation>%1 (%2 bytes)</translation>
    </message>
    <message>
        <source>ファイルが途中で切れています: 画像の一部がぼやけているか欠けています</source>
        <translation>the file is cut short: parts of the picture are blurred or missing</translation>
    </message>
    <message>
        <source>画像が複数あります: 主画像を読み込みます</source>
        <translation>the file holds several pictures: the primary one is read</translation>
    </message>
    <message>
        <source>16 MiB を超える ICC プロファイル</source>
        <translation>an ICC profile over 16 MiB</translation>
    </message>
    <message>
        <source>16 MiB を超える %1 ブロック</source>
        <translation>a %1 block over 16 MiB</translation>
    </message>
    <message>
        <source>壊れた Exif ブロック</source>
        <translation>a damaged Exif block</translation>
    </message>
</context>
</TS>
