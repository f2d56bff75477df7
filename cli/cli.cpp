// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/cli.h"

#include "actions/batch.h"
#include "actions/file_conversion.h"
#include "actions/slot_actions.h"
#include "base/errors.h"
#include "base/file.h"
#include "base/parallel.h"
#include "base/translation.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <ostream>
#include <sstream>

namespace velmora::cli {

namespace {

// The help, with the home page for %1.
std::string helpText()
{
    return fillIn(translate("velmora::Cli", R"(使い方:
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
警告 (velmora-cli: 'FILE': 警告: ...) で知らせます。読み込みや保存で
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
拒否します。"--" でオプションが終わるので、"-" で始まるファイル名も指定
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
)"),
        {VELMORA_HOMEPAGE});
}

const char kVersion[] = VELMORA_VERSION;

using namespace batch;

// The name every line the tool prints begins with.
const std::string kProgram = "velmora-cli";

// A picture is binary: it is neither written to a terminal, where it would
// garble the screen, nor waited for on one, where nobody would type it.
void refuseTerminals(const std::string &in, const std::string &out, const Terminals &terminals)
{
    if (terminals.input && in == file::kStandardStream)
        throw UsageError{translate("velmora::Cli",
            "端末からは画像を読み込みません: ファイルを指定するか、標準入力をリダイレクトしてください")};
    if (terminals.output && file::isStandardOutput(out))
        throw UsageError{translate("velmora::Cli",
            "端末には画像を書き出しません: ファイルを指定するか、標準出力をリダイレクトしてください")};
}

int convertOne(
    const ConvertOptions &options, std::ostream &out, std::ostream &err, const Terminals &terminals)
{
    const std::string &target = options.files[1];
    refuseTerminals(options.files[0], target, terminals);
    // Standard output carries nothing but the picture when it is the picture.
    std::ostream &report = file::isStandardOutput(target) ? err : out;
    const Converted result
        = convertNamed(kProgram, options.choice, options.times, options.files[0], target, options.save);
    err << result.warnings;
    report << colourLines(result.outcome);
    return result.warned && options.read.strict ? kFileFailed : kSuccess;
}

// The line on a terminal's standard error that tells how far a batch has
// come, each state drawn over the last: cleared with an escape sequence,
// or, on a terminal that takes none (TERM=dumb), overwritten with blanks.
class ProgressLine {
public:
    ProgressLine(std::ostream &err, const Terminals &terminals) : err_(err), terminals_(terminals) { }

    void show(const std::string &text)
    {
        if (!terminals_.error)
            return;
        clear();
        err_ << text << std::flush;
        shown_ = text.size();
    }

    void clear()
    {
        if (!terminals_.error || shown_ == 0)
            return;
        if (terminals_.errorTakesEscapes)
            err_ << "\r\033[K";
        else
            err_ << '\r' << std::string(shown_, ' ') << '\r';
        shown_ = 0;
    }

private:
    std::ostream &err_;
    const Terminals &terminals_;
    std::size_t shown_ = 0;
};

int convertMany(
    const ConvertOptions &options, std::ostream &out, std::ostream &err, const Terminals &terminals)
{
    const std::vector<std::string> targets = folderTargets(options);
    const std::size_t count = options.files.size();
    const bool toStandardOutput = std::any_of(targets.begin(), targets.end(), file::isStandardOutput);
    std::ostream &summary = toStandardOutput ? err : out;
    std::vector<FileReport> reports(count);
    std::atomic<std::size_t> finished{0};
    ProgressLine progress(err, terminals);
    std::mutex report;
    // Files and their bands share the process's one pool of workers: a free
    // worker takes the next file, or helps with the bands of a file already
    // begun, so at most one band per worker is ever in memory.
    parallelForEach(static_cast<int>(count), [&](int index) {
        const auto i = static_cast<std::size_t>(index);
        reports[i] = convertIntoFolder(kProgram, options, options.files[i], targets[i]);
        const std::size_t done = ++finished;
        const std::lock_guard lock(report);
        if (!reports[i].lines.empty()) {
            progress.clear();
            err << reports[i].lines;
        }
        std::ostringstream line;
        line << "[" << done << "/" << count << "] " << quoted(options.files[i]);
        progress.show(line.str());
    });
    progress.clear();

    const auto failed = static_cast<std::size_t>(
        std::count_if(reports.begin(), reports.end(), [](const FileReport &r) { return r.failed; }));
    summary << summaryLine(count, failed);
    const bool strictlyFailed
        = std::any_of(reports.begin(), reports.end(), [](const FileReport &r) { return r.strictlyFailed; });
    return failed || strictlyFailed ? kFileFailed : kSuccess;
}

const char *compressionName(Compression c)
{
    switch (c) {
    case Compression::Rle8:
        return "rle8";
    case Compression::Rle4:
        return "rle4";
    case Compression::BitFields:
        return "bitfields";
    case Compression::None:
        break;
    }
    return "none";
}

// How many bytes the UTF-8 character starting at text[i] takes, or 0 when
// the bytes there are not one; then skip says how many bytes to show as a
// single U+FFFD (the longest start of a character, at least one byte).
std::size_t utf8Length(const std::string &text, std::size_t i, std::size_t &skip)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80; // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    }
    skip = 1;
    if (length == 0)
        return 0;
    for (std::size_t k = 1; k < length; ++k, ++skip) {
        if (i + k >= text.size())
            return 0;
        const unsigned char c = byte(i + k);
        if (k == 1 ? c < low || c > high : c < 0x80 || c > 0xBF)
            return 0;
    }
    return length;
}

// text as a JSON string: quotes, backslashes and control characters escaped,
// and bytes that are not UTF-8 (a file name can hold any) shown as U+FFFD.
std::string jsonString(const std::string &text)
{
    static const char hex[] = "0123456789abcdef";
    std::string json = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            json += {'\\', text[i]};
        } else if (c < 0x20) {
            json += {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        } else if (c < 0x80) {
            json += text[i];
        } else {
            std::size_t skip = 1;
            const std::size_t length = utf8Length(text, i, skip);
            json += length ? text.substr(i, length) : "\uFFFD";
            i += length ? length : skip;
            continue;
        }
        ++i;
    }
    return json + '"';
}

void info(const std::string &path, std::ostream &out, Warnings &warnings)
{
    // The headers say it all (for BMP, with the colour table): no pixel is read.
    const PictureFileInfo file = readPictureInfo(path);
    warnings = file.warnings;
    const Picture &p = file.layout;
    const bool masked = channelCount(p.layout()) == 0 && (p.bitsPerPixel() == 16 || p.bitsPerPixel() == 32);
    out << "{\"file\":" << jsonString(path) << ",\"width\":" << file.width << ",\"height\":" << file.height
        << ",\"bitsPerPixel\":" << p.bitsPerPixel() << ",\"compression\":\""
        << (file.compression.empty() ? compressionName(p.compression()) : file.compression.c_str())
        << "\",\"colourTableSize\":" << p.palette().size()
        << ",\"masks\":";
    if (masked)
        out << "{\"red\":" << p.masks().red << ",\"green\":" << p.masks().green
            << ",\"blue\":" << p.masks().blue << "}";
    else
        out << "null";
    out << ",\"xPixelsPerMetre\":" << p.xPixelsPerMetre() << ",\"yPixelsPerMetre\":" << p.yPixelsPerMetre();
    // A BMP file's line stays as it always was; other formats say more.
    if (file.format != "bmp") {
        out << ",\"format\":\"" << file.format << "\",\"layout\":\"" << layoutName(p.layout())
            << "\",\"bitsPerChannel\":" << p.bitsPerChannel() << ",\"metadata\":[";
        for (std::size_t i = 0; i < file.metadata.size(); ++i)
            out << (i ? "," : "") << jsonString(file.metadata[i]);
        out << "]";
    }
    out << "}\n";
}

// The file names after a command that takes no options: every argument
// after the command, but a first "--", which only ends the options; any
// other option is a usage error.
std::vector<std::string> filesOf(const std::vector<std::string> &args)
{
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (!optionsEnded && args[i] == "--")
            optionsEnded = true;
        else if (!optionsEnded && args[i].size() > 1 && args[i][0] == '-')
            throw unknownOption(args[i]);
        else
            files.push_back(args[i]);
    }
    return files;
}

// The command and its arguments less the options take() takes, each taken
// at its index (which it passes over a separate value); what follows "--"
// is kept as it is, "--" included.
std::vector<std::string> withoutOptions(
    const std::vector<std::string> &args, const std::function<bool(std::size_t &)> &take)
{
    std::vector<std::string> rest{args[0]};
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--") {
            rest.insert(rest.end(), args.begin() + static_cast<long>(i), args.end());
            break;
        }
        if (!take(i))
            rest.push_back(args[i]);
    }
    return rest;
}

int dispatch(
    const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const Terminals &terminals)
{
    if (args.empty())
        throw UsageError{translate("velmora::Cli", "コマンドが指定されていません")};
    const std::string &command = args[0];
    // "--" ends the options: a file may be named --help after it.
    const auto optionsEnd = std::find(args.begin(), args.end(), "--");
    const auto given
        = [&](const char *option) { return std::find(args.begin(), optionsEnd, option) != optionsEnd; };
    if (command == "-h" || command == "help" || given("--help")) {
        out << helpText();
        return kSuccess;
    }
    if (command == "-V" || given("--version")) {
        out << "velmora-cli " << kVersion << '\n';
        return kSuccess;
    }
    // The ceiling from the environment, which an option given below
    // overrides.
    ceilingFromEnvironment();
    if (command == "convert") {
        const ConvertOptions options = parseConvert(args);
        return options.outputFolder ? convertMany(options, out, err, terminals)
                                    : convertOne(options, out, err, terminals);
    }
    if (command == "copy") {
        // copy's options, --format and --quality, before any "--".
        SaveChoice save;
        ReadOptions read;
        const std::vector<std::string> rest = withoutOptions(
            args, [&](std::size_t &i) { return saveOption(args, i, save) || readOption(args, i, read); });
        const std::vector<std::string> files = filesOf(rest);
        if (files.size() != 2)
            throw UsageError{translate("velmora::Cli", "copy には入力ファイルと出力ファイルが必要です")};
        refuseTerminals(files[0], files[1], terminals);
        // No conversion: the picture goes through band by band unchanged.
        const Converted result = convertNamed(kProgram, ConversionChoice{}, 0, files[0], files[1], save);
        err << result.warnings;
        return result.warned && read.strict ? kFileFailed : kSuccess;
    }
    if (command == "info") {
        ReadOptions read;
        const std::vector<std::string> rest
            = withoutOptions(args, [&](std::size_t &i) { return readOption(args, i, read); });
        const std::vector<std::string> files = filesOf(rest);
        if (files.size() != 1)
            throw UsageError{translate("velmora::Cli", "info には入力ファイルが 1 つ必要です")};
        refuseTerminals(files[0], "", terminals);
        try {
            Warnings warnings;
            info(files[0], out, warnings);
            err << warningLines(kProgram, warnings, inputName(files[0]));
            return !warnings.empty() && read.strict ? kFileFailed : kSuccess;
        } catch (const std::exception &e) {
            throw failureOf(e, files[0], "");
        }
    }
    throw UsageError{fillIn(translate("velmora::Cli", "不明なコマンド %1"), {quoted(command)})};
}

} // namespace

int run(
    const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const Terminals &terminals)
{
    try {
        return dispatch(args, out, err, terminals);
    } catch (const UsageError &e) {
        err << "velmora-cli: " << e.message << '\n'
            << translate("velmora::Cli", "詳しくは 'velmora-cli --help' を実行してください。") << '\n';
        return kUsageError;
    } catch (const FileFailure &e) {
        err << "velmora-cli: " << e.file << ": " << e.message << '\n';
        return kFileFailed;
    } catch (const std::exception &e) {
        err << "velmora-cli: " << withoutControls(messageOf(e)) << '\n';
        return kFileFailed;
    }
}

int run(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, bool errIsTerminal)
{
    return run(args, out, err, Terminals{false, false, errIsTerminal, errIsTerminal});
}

} // namespace velmora::cli
