// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/cli.h"

#include "actions/file_conversion.h"
#include "actions/slot_actions.h"
#include "base/errors.h"
#include "base/file.h"
#include "base/parallel.h"
#include "colour/integer_text.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>

namespace velmora::cli {

namespace {

const char kHelp[] = R"(Usage:
  velmora-cli convert [OPTIONS] IN OUT
  velmora-cli convert [OPTIONS] -o DIR IN...
  velmora-cli copy [--format F] [--quality Q] IN OUT
  velmora-cli info IN
  velmora-cli --help
  velmora-cli --version

IN may be a BMP, PNG, JPEG, WebP or TIFF file, told apart by its first
bytes, never by its name. OUT is written in the format --format names, else
the one its name's extension names (.bmp, .png, .jpg, .jpeg, .webp, .tif,
.tiff, any case), else IN's own, keeping IN's layout (palette, grey, colour,
alpha, 8 or 16 bits a channel) where the format holds it and what else IN
held: PNG chunks (iCCP, sRGB, gAMA, cHRM, pHYs, sBIT, tEXt, zTXt, iTXt,
eXIf, tRNS), JPEG markers (APP1-APP15, COM) with the quantisation tables,
sampling and scan order, WebP chunks (ICCP, EXIF, XMP) with lossless or
lossy coding, TIFF tags (resolution, ICC profile, XMP, Exif, text) with the
compression, predictor, planar configuration and bits per sample.
16-bit channels saved as BMP, JPEG or WebP become 8 bits (v / 257 rounded).
Another format saved as WebP becomes lossless (a JPEG: lossy at quality
90). Several pages, animation, CMYK, LAB and floating-point samples are
refused.

Commands:
  convert   Load IN, derive the transparent colour from the opposite
            colour, convert the picture, and save the result to OUT. A grey
            picture is saved in colour; alpha is never changed. Prints the
            transparent colour and what the opposite colour itself converts
            to. With -o, converts every IN into the folder DIR under its own
            file name, several files at a time; a file that fails is
            reported and the others still done.
  copy      Load IN and save it unchanged to OUT.
  info      Print IN's format as one line of JSON: file name, width, height,
            bits per pixel, compression, colour-table size, channel masks and
            resolution in pixels per metre; for PNG and JPEG also the format,
            the layout (palette, grey, grey+alpha, rgb, rgba), the bits a
            channel and the names of the chunks or markers kept. Only the
            headers (and a BMP's colour table) are read. The JSON is always
            valid: control characters in the file name are escaped, and
            bytes that are not UTF-8 are shown as U+FFFD.

Options of convert (values are read exactly like the window's entries:
decimal, or hexadecimal after $, x or 0x, leading blanks only):
  --opposite R,G,B    opposite colour, red, green and blue (default 0,255,255)
  --transparency P    transparency in percent, limited to 0-100 (default 50)
  --times N           convert N times, each from the previous result (default 1)
  -o, --output DIR    convert many files into DIR
  --format F          save as bmp, png, jpeg (jpg), webp or tiff (tif),
                      whatever OUT's name says
  --quality Q         save a lossy format at quality Q (1-100): JPEG with the
                      standard tables of that quality instead of IN's own,
                      WebP lossy at Q, a JPEG-compressed TIFF at Q
                      (copy takes these two too)

IN may be - for standard input, and OUT - for standard output. Whenever the
picture goes to standard output (by -, or by any name of the same file, such
as /dev/stdout), the lines convert prints go to standard error instead, so
that standard output carries exactly the picture file, in IN's format unless
--format says otherwise.

A plain file OUT is written under a temporary name beside it
(.OUT.velmora-XXXXXXXX.tmp) and replaces the old file only once it is
completely written: on any failure, or when ended by a signal (Ctrl-C,
SIGTERM, SIGHUP and every other that would end the tool), OUT is left as it
was and the temporary file removed. A replaced file keeps its permissions,
group, access list and extended attributes where the user may set them. A
symbolic link OUT stays a link, to the new file. A device or FIFO OUT is
written in place, and so is a file the user may write but not replace (not
atomically). /dev/stdout, /dev/fd/N and the like are written where their
descriptor stands. An OUT that may not be written (mode 0444, say) is
refused. "--" ends the options, so that a file name may begin with "-".

Exit status:
  0  every file was done
  1  a file could not be read, converted or written, memory ran out, or
     standard output could not be written (the message says why); when the
     reader of standard output goes away, the tool ends quietly on SIGPIPE
     instead, as cat does (status 141 in the shell)
  2  the command line is wrong, or asks to read or write a picture on a
     terminal

Report bugs to: )" VELMORA_HOMEPAGE R"(/issues
Velmora home page: )" VELMORA_HOMEPAGE R"(
)";

const char kVersion[] = VELMORA_VERSION;

struct UsageError {
    std::string message;
};

// A failure of one file, with the name of the file it is about.
struct FileFailure {
    std::string file;
    std::string message;
};

// A text with its control characters written \xHH, so that nothing a file
// name brings into a message can move the cursor or hide part of it.
std::string withoutControls(const std::string &text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            shown += std::string("\\x") + hex[byte >> 4] + hex[byte & 15];
        else
            shown += c;
    }
    return shown;
}

// A name as every message shows it: in single quotes, a quote inside written
// '\'' as a shell would take it back, control characters as \xHH.
std::string quoted(const std::string &name)
{
    std::string shown = "'";
    for (const char c : withoutControls(name))
        shown += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return shown + "'";
}

// An input or output as messages name it.
std::string inputName(const std::string &path)
{
    return path == file::kStandardStream ? "standard input" : quoted(path);
}

std::string outputName(const std::string &path)
{
    return path == file::kStandardStream ? "standard output" : quoted(path);
}

struct ConvertOptions {
    Settings settings;
    long long times = 1;
    std::optional<std::string> outputFolder;
    SaveChoice save; // no format: by OUT's name, else IN's own
    std::vector<std::string> files;
};

// The value of --format, checked.
std::string formatOption(const std::string &value)
{
    if (!isFormatName(value))
        throw UsageError{"--format takes bmp, png, jpeg, webp or tiff, not " + quoted(value)};
    return value;
}

// The value of --quality, checked.
int qualityOption(const std::string &value)
{
    long long quality = 0;
    try {
        quality = parseInteger(value);
    } catch (const InvalidInteger &) {
        quality = 0;
    }
    if (quality < 1 || quality > 100)
        throw UsageError{"--quality takes a whole number from 1 to 100, not " + quoted(value)};
    return static_cast<int>(quality);
}

// --format and --quality, which convert and copy share: true when args[i]
// is one of them, which then takes its value (passing it, when separate).
bool saveOption(const std::vector<std::string> &args, std::size_t &i, SaveChoice &choice)
{
    for (const std::string &option : {std::string("--format"), std::string("--quality")}) {
        std::string value;
        if (args[i] == option) {
            if (i + 1 >= args.size())
                throw UsageError{option + " needs a value"};
            value = args[++i];
        } else if (args[i].rfind(option + "=", 0) == 0) {
            value = args[i].substr(option.size() + 1);
        } else {
            continue;
        }
        if (option == "--format")
            choice.format = formatOption(value);
        else
            choice.options.quality = qualityOption(value);
        return true;
    }
    return false;
}

// A value read as the window reads an entry, which must be a whole number
// there; what it does beyond 0-255 is the conversion's business.
void checkEntry(const char *option, const std::string &value)
{
    try {
        parseInteger(value);
    } catch (const InvalidInteger &) {
        throw UsageError{std::string(option)
            + " takes whole numbers (decimal, or hexadecimal after $, x or 0x), not " + quoted(value)};
    }
}

// Splits "R,G,B" into the three entry texts, kept exactly as typed.
void setOpposite(Settings &settings, const std::string &value)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto comma = value.find(',', start);
        parts.push_back(value.substr(start, comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (parts.size() != 3)
        throw UsageError{"--opposite takes three values separated by commas, as in 0,255,255"};
    for (const std::string &part : parts)
        checkEntry("--opposite", part);
    settings.oppositeRed = parts[0];
    settings.oppositeGreen = parts[1];
    settings.oppositeBlue = parts[2];
}

ConvertOptions parseConvert(const std::vector<std::string> &args)
{
    ConvertOptions options;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (saveOption(args, i, options.save))
            continue;
        const std::string &arg = args[i];
        std::string name = arg, value;
        bool inlineValue = false;
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            name = arg.substr(0, arg.find('='));
            value = arg.substr(arg.find('=') + 1);
            inlineValue = true;
        }
        const auto takeValue = [&]() -> std::string {
            if (inlineValue)
                return value;
            if (i + 1 >= args.size())
                throw UsageError{name + " needs a value"};
            return args[++i];
        };
        if (name == "--opposite") {
            setOpposite(options.settings, takeValue());
        } else if (name == "--transparency") {
            options.settings.transparency = takeValue();
            checkEntry("--transparency", options.settings.transparency);
        } else if (name == "--times") {
            const std::string text = takeValue();
            try {
                options.times = parseInteger(text);
            } catch (const InvalidInteger &) {
                throw UsageError{"--times takes a whole number, not " + quoted(text)};
            }
            if (options.times < 0)
                throw UsageError{"--times cannot be negative"};
        } else if (name == "-o" || name == "--output") {
            options.outputFolder = takeValue();
        } else if (arg == "--") {
            options.files.insert(options.files.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError{"unknown option " + quoted(arg)};
        } else {
            options.files.push_back(arg);
        }
    }
    if (options.outputFolder) {
        if (options.files.empty())
            throw UsageError{"convert -o DIR needs at least one input file"};
    } else if (options.files.size() != 2) {
        throw UsageError{"convert needs an input and an output file (or -o DIR and input files)"};
    }
    return options;
}

std::string colourLine(
    const char *what, const std::string &red, const std::string &green, const std::string &blue)
{
    return std::string(what) + " " + red + "," + green + "," + blue;
}

std::string messageOf(const std::exception &failure)
{
    return withFullStop(failureMessage(failure));
}

// A failure of converting in to out, named by the file it is about: the
// output where that could not be made or written, else the input.
FileFailure failureOf(const std::exception &failure, const std::string &in, const std::string &out)
{
    const bool aboutOutput = dynamic_cast<const FileCreateError *>(&failure) != nullptr;
    return {aboutOutput ? outputName(out) : inputName(in), withoutControls(messageOf(failure))};
}

// Converts in to out as the options say, a failure named by its file.
Settings convertNamed(const Settings &settings, long long times, const std::string &in,
    const std::string &out, const SaveChoice &save)
{
    try {
        return convertFile(settings, times, in, out, save);
    } catch (const std::exception &e) {
        throw failureOf(e, in, out);
    }
}

// A picture is binary: it is neither written to a terminal, where it would
// garble the screen, nor waited for on one, where nobody would type it.
void refuseTerminals(const std::string &in, const std::string &out, const Terminals &terminals)
{
    if (terminals.input && in == file::kStandardStream)
        throw UsageError{"will not read a picture from a terminal: name a file, or redirect standard input"};
    if (terminals.output && file::isStandardOutput(out))
        throw UsageError{"will not write a picture to a terminal: name a file, or redirect standard output"};
}

int convertOne(
    const ConvertOptions &options, std::ostream &out, std::ostream &err, const Terminals &terminals)
{
    const std::string &target = options.files[1];
    refuseTerminals(options.files[0], target, terminals);
    // Standard output carries nothing but the picture when it is the picture.
    std::ostream &report = file::isStandardOutput(target) ? err : out;
    const Settings result
        = convertNamed(options.settings, options.times, options.files[0], target, options.save);
    report << colourLine(
        "transparent colour", result.transparentRed, result.transparentGreen, result.transparentBlue)
           << '\n'
           << colourLine("converted opposite colour", result.convertedOppositeRed,
                  result.convertedOppositeGreen, result.convertedOppositeBlue)
           << '\n';
    return kSuccess;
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
    const std::string &folder = *options.outputFolder;
    if (!file::isFolder(folder))
        throw UsageError{"output folder " + quoted(folder) + " does not exist"};

    // Two inputs of the same name would overwrite each other's result.
    std::map<std::string, std::string> seen;
    std::vector<std::string> targets;
    for (const std::string &in : options.files) {
        if (in == file::kStandardStream)
            throw UsageError{"convert -o DIR takes files, not standard input"};
        const std::string name = file::nameOf(in);
        if (name.empty())
            throw UsageError{"input " + quoted(in) + " has no file name"};
        const auto [it, fresh] = seen.emplace(name, in);
        targets.push_back(file::pathIn(folder, name));
        if (!fresh)
            throw UsageError{"inputs " + quoted(it->second) + " and " + quoted(in)
                + " would both be written to " + quoted(targets.back())};
    }

    const std::size_t count = options.files.size();
    const bool toStandardOutput = std::any_of(targets.begin(), targets.end(), file::isStandardOutput);
    std::ostream &summary = toStandardOutput ? err : out;
    std::vector<std::optional<FileFailure>> failures(count);
    std::atomic<std::size_t> finished{0};
    ProgressLine progress(err, terminals);
    std::mutex report;
    // Files and their bands share the process's one pool of workers: a free
    // worker takes the next file, or helps with the bands of a file already
    // begun, so at most one band per worker is ever in memory.
    parallelForEach(static_cast<int>(count), [&](int index) {
        const auto i = static_cast<std::size_t>(index);
        const std::string &in = options.files[i];
        const std::string &target = targets[i];
        try {
            if (file::sameFile(in, target))
                throw FileFailure{outputName(target), "the result would replace the input file itself."};
            convertNamed(options.settings, options.times, in, target, options.save);
        } catch (const FileFailure &failure) {
            failures[i] = failure;
        }
        const std::size_t done = ++finished;
        const std::lock_guard lock(report);
        if (failures[i]) {
            progress.clear();
            err << "velmora-cli: " << failures[i]->file << ": " << failures[i]->message << '\n';
        }
        std::ostringstream line;
        line << "[" << done << "/" << count << "] " << quoted(in);
        progress.show(line.str());
    });
    progress.clear();

    const auto failed = static_cast<std::size_t>(std::count_if(
        failures.begin(), failures.end(), [](const std::optional<FileFailure> &f) { return f.has_value(); }));
    summary << "converted " << count - failed << " of " << count << " files";
    if (failed)
        summary << ", " << failed << " failed";
    summary << '\n';
    return failed ? kFileFailed : kSuccess;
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

const char *layoutName(PixelLayout layout)
{
    switch (layout) {
    case PixelLayout::Indexed:
        return "palette";
    case PixelLayout::Grey:
        return "grey";
    case PixelLayout::GreyAlpha:
        return "grey+alpha";
    case PixelLayout::Rgb:
        return "rgb";
    case PixelLayout::Rgba:
        return "rgba";
    default:
        return "rgb";
    }
}

int info(const std::string &path, std::ostream &out)
{
    // The headers say it all (for BMP, with the colour table): no pixel is read.
    const PictureFileInfo file = readPictureInfo(path);
    const Picture &p = file.layout;
    const bool masked = channelCount(p.layout()) == 0 && (p.bitsPerPixel() == 16 || p.bitsPerPixel() == 32);
    out << "{\"file\":" << jsonString(path) << ",\"width\":" << file.width << ",\"height\":" << file.height
        << ",\"bitsPerPixel\":" << p.bitsPerPixel() << ",\"compression\":\""
        << compressionName(p.compression()) << "\",\"colourTableSize\":" << p.palette().size()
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
    return kSuccess;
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
            throw UsageError{"unknown option " + quoted(args[i])};
        else
            files.push_back(args[i]);
    }
    return files;
}

int dispatch(
    const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const Terminals &terminals)
{
    if (args.empty())
        throw UsageError{"no command given"};
    const std::string &command = args[0];
    // "--" ends the options: a file may be named --help after it.
    const auto optionsEnd = std::find(args.begin(), args.end(), "--");
    const auto given
        = [&](const char *option) { return std::find(args.begin(), optionsEnd, option) != optionsEnd; };
    if (command == "-h" || command == "help" || given("--help")) {
        out << kHelp;
        return kSuccess;
    }
    if (command == "-V" || given("--version")) {
        out << "velmora-cli " << kVersion << '\n';
        return kSuccess;
    }
    if (command == "convert") {
        const ConvertOptions options = parseConvert(args);
        return options.outputFolder ? convertMany(options, out, err, terminals)
                                    : convertOne(options, out, err, terminals);
    }
    if (command == "copy") {
        // copy's options, --format and --quality, before any "--".
        std::vector<std::string> rest{args[0]};
        SaveChoice save;
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--") {
                rest.insert(rest.end(), args.begin() + static_cast<long>(i), args.end());
                break;
            }
            if (!saveOption(args, i, save))
                rest.push_back(args[i]);
        }
        const std::vector<std::string> files = filesOf(rest);
        if (files.size() != 2)
            throw UsageError{"copy needs an input and an output file"};
        refuseTerminals(files[0], files[1], terminals);
        // No conversion: the picture goes through band by band unchanged.
        convertNamed(Settings{}, 0, files[0], files[1], save);
        return kSuccess;
    }
    if (command == "info") {
        const std::vector<std::string> files = filesOf(args);
        if (files.size() != 1)
            throw UsageError{"info needs one input file"};
        refuseTerminals(files[0], "", terminals);
        try {
            return info(files[0], out);
        } catch (const std::exception &e) {
            throw failureOf(e, files[0], "");
        }
    }
    throw UsageError{"unknown command " + quoted(command)};
}

} // namespace

int run(
    const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const Terminals &terminals)
{
    try {
        return dispatch(args, out, err, terminals);
    } catch (const UsageError &e) {
        err << "velmora-cli: " << e.message << "\nTry 'velmora-cli --help'.\n";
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
