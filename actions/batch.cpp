// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "actions/batch.h"

#include "base/errors.h"
#include "base/file.h"
#include "base/memory.h"
#include "base/translation.h"
#include "codecs/formats.h"
#include "actions/slot_actions.h"
#include "colour/integer_text.h"

#include <cstdlib>
#include <map>

namespace velmora::batch {

namespace {

// The value of option when args[i] is it, as the next argument (which is
// passed) or after "="; empty when args[i] is another argument.
std::optional<std::string> optionValue(const std::vector<std::string> &args, std::size_t &i, const std::string &option)
{
    if (args[i] == option) {
        if (i + 1 >= args.size())
            throw missingValue(option);
        return args[++i];
    }
    if (args[i].rfind(option + "=", 0) == 0)
        return args[i].substr(option.size() + 1);
    return std::nullopt;
}

// The value of --max-memory, checked.
std::uint64_t memoryOption(const std::string &value)
{
    const std::optional<std::uint64_t> size = memory::parseSize(value);
    if (!size)
        throw UsageError{fillIn(translate("velmora::Cli",
                                    "--max-memory の値は 0 より大きいバイト数です (K、M、G、T を付けられます: "
                                    "512M、4G): %1 は使えません"),
            {quoted(value)})};
    return *size;
}

// The value of --strip, checked.
StripMetadata stripOption(const std::string &value)
{
    if (value == "location")
        return StripMetadata::Location;
    if (value == "all")
        return StripMetadata::All;
    throw UsageError{fillIn(
        translate("velmora::Cli", "--strip の値は location か all です: %1 は使えません"), {quoted(value)})};
}

// The value of --format, checked.
std::string formatOption(const std::string &value)
{
    if (!isFormatName(value))
        throw UsageError{
            fillIn(translate("velmora::Cli",
                       "--format の値は bmp、png、jpeg、webp、tiff、heic、avif、gif、jxl のいずれかです: %1 は使えません"),
                {quoted(value)})};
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
        throw UsageError{
            fillIn(translate("velmora::Cli", "--quality の値は 1 から 100 までの整数です: %1 は使えません"),
                {quoted(value)})};
    return static_cast<int>(quality);
}

// A value read as the window reads an entry, which must be a whole number
// there; what it does beyond 0-255 is the conversion's business.
std::int32_t entryOption(const char *option, const std::string &value)
{
    try {
        return parseInteger(value);
    } catch (const InvalidInteger &) {
        throw UsageError{
            fillIn(translate("velmora::Cli",
                       "%1 の値は整数 (10 進数、または $、x、0x に続く 16 進数) です: %2 は使えません"),
                {option, quoted(value)})};
    }
}

// "R,G,B": three values, each read as an entry.
Rgb oppositeOption(const std::string &value)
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
        throw UsageError{translate(
            "velmora::Cli", "--opposite にはコンマで区切った 3 つの値を指定します (例: 0,255,255)")};
    return {entryOption("--opposite", parts[0]), entryOption("--opposite", parts[1]),
        entryOption("--opposite", parts[2])};
}

} // namespace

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
    return path == file::kStandardStream ? translate("velmora::Cli", "標準入力") : quoted(path);
}

std::string outputName(const std::string &path)
{
    return path == file::kStandardStream ? translate("velmora::Cli", "標準出力") : quoted(path);
}

// The two mistakes every command's options can have.
UsageError missingValue(const std::string &option)
{
    return UsageError{fillIn(translate("velmora::Cli", "%1 には値が必要です"), {option})};
}

UsageError unknownOption(const std::string &arg)
{
    return UsageError{fillIn(translate("velmora::Cli", "不明なオプション %1"), {quoted(arg)})};
}

// --max-memory and --strict, which every command takes: true when args[i]
// is one of them, which then takes its value (passing it, when separate).
// The ceiling is set here, once, at the edge.
bool readOption(const std::vector<std::string> &args, std::size_t &i, ReadOptions &options)
{
    if (args[i] == "--strict") {
        options.strict = true;
        return true;
    }
    const std::optional<std::string> value = optionValue(args, i, "--max-memory");
    if (!value)
        return false;
    options.ceiling = memoryOption(*value);
    memory::setCeiling(*options.ceiling);
    return true;
}

// --format, --quality and --strip, which convert and copy share: true when
// args[i] is one of them, which then takes its value (passing it, when
// separate).
bool saveOption(const std::vector<std::string> &args, std::size_t &i, SaveChoice &choice)
{
    for (const std::string &option :
        {std::string("--format"), std::string("--quality"), std::string("--strip")}) {
        const std::optional<std::string> value = optionValue(args, i, option);
        if (!value)
            continue;
        if (option == "--format")
            choice.format = formatOption(*value);
        else if (option == "--strip")
            choice.options.strip = stripOption(*value);
        else
            choice.options.quality = qualityOption(*value);
        return true;
    }
    return false;
}

ConvertOptions parseConvert(const std::vector<std::string> &args)
{
    ConvertOptions options;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (saveOption(args, i, options.save) || readOption(args, i, options.read))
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
                throw missingValue(name);
            return args[++i];
        };
        if (name == "--opposite") {
            options.choice.opposite = oppositeOption(takeValue());
        } else if (name == "--transparency") {
            options.choice.transparency = entryOption("--transparency", takeValue());
        } else if (name == "--times") {
            const std::string text = takeValue();
            try {
                options.times = parseInteger(text);
            } catch (const InvalidInteger &) {
                throw UsageError{fillIn(
                    translate("velmora::Cli", "--times の値は整数です: %1 は使えません"), {quoted(text)})};
            }
            if (options.times < 0)
                throw UsageError{translate("velmora::Cli", "--times に負の数は指定できません")};
        } else if (name == "-o" || name == "--output") {
            options.outputFolder = takeValue();
        } else if (arg == "--") {
            options.files.insert(options.files.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw unknownOption(arg);
        } else {
            options.files.push_back(arg);
        }
    }
    if (options.outputFolder) {
        if (options.files.empty())
            throw UsageError{translate("velmora::Cli", "convert -o DIR には入力ファイルが 1 つ以上必要です")};
    } else if (options.files.size() != 2) {
        throw UsageError{translate("velmora::Cli",
            "convert には入力ファイルと出力ファイル (または -o DIR と入力ファイル) が必要です")};
    }
    return options;
}

// The colours convert reports: the transparent colour, and what the
// opposite colour itself becomes.
std::string colourLines(const ConversionOutcome &result)
{
    return fillIn(translate("velmora::Cli", "透明色 %1,%2,%3\n反対色の変換色 %4,%5,%6\n"),
        {showInteger(result.transparent.red), showInteger(result.transparent.green),
            showInteger(result.transparent.blue), showInteger(result.convertedOpposite.red),
            showInteger(result.convertedOpposite.green), showInteger(result.convertedOpposite.blue)});
}

std::string messageOf(const std::exception &failure)
{
    return withFullStop(failureMessage(failure));
}

// A failure of converting in to out, named by the file it is about: the
// output where that could not be made or written, else the input. The line
// names that file before the message, so a file that could not be opened
// or written is told by the system's reason alone, not by the core's text,
// which names the file again.
FileFailure failureOf(const std::exception &failure, const std::string &in, const std::string &out)
{
    if (const auto *opening = dynamic_cast<const FileOpenError *>(&failure))
        return {inputName(in),
            withoutControls(withFullStop(fillIn(translate("velmora::Cli", "開けません: %1"), {opening->reason()})))};
    if (const auto *creating = dynamic_cast<const FileCreateError *>(&failure))
        return {outputName(out), withoutControls(withFullStop(
                                     fillIn(translate("velmora::Cli", "書き込めません: %1"), {creating->reason()})))};
    return {inputName(in), withoutControls(messageOf(failure))};
}

// The lines that tell of warnings, each naming the file it is about.
std::string warningLines(const std::string &program, const Warnings &warnings, const std::string &file)
{
    std::string lines;
    for (const std::string &text : warnings.all())
        lines += program + ": " + file + ": "
            + withoutControls(withFullStop(fillIn(translate("velmora::Cli", "警告: %1"), {text}))) + "\n";
    return lines;
}

// Converts in to out as the options say, a failure named by its file.
Converted convertNamed(const std::string &program, const ConversionChoice &choice, long long times, const std::string &in,
    const std::string &out, const SaveChoice &save)
{
    try {
        FileWarnings warnings;
        Converted done;
        done.outcome = convertFile(choice, times, in, out, save, &warnings);
        done.warnings = warningLines(program, warnings.read, inputName(in))
            + warningLines(program, warnings.written, outputName(out));
        done.warned = !done.warnings.empty();
        return done;
    } catch (const std::exception &e) {
        throw failureOf(e, in, out);
    }
}


std::optional<std::uint64_t> ceilingFromEnvironment()
{
    const char *ceiling = std::getenv("VELMORA_MAX_MEMORY");
    if (!ceiling || !*ceiling)
        return std::nullopt;
    const std::optional<std::uint64_t> size = memory::parseSize(ceiling);
    if (!size)
        throw UsageError{fillIn(translate("velmora::Cli",
                                    "VELMORA_MAX_MEMORY の値は 0 より大きいバイト数です (K、M、G、T を"
                                    "付けられます: 512M、4G): %1 は使えません"),
            {quoted(ceiling)})};
    memory::setCeiling(*size);
    return size;
}

std::vector<std::string> folderTargets(const ConvertOptions &options)
{
    const std::string &folder = *options.outputFolder;
    if (!file::isFolder(folder))
        throw UsageError{fillIn(translate("velmora::Cli", "出力フォルダ %1 がありません"), {quoted(folder)})};

    // Two inputs of the same name would overwrite each other's result.
    std::map<std::string, std::string> seen;
    std::vector<std::string> targets;
    for (const std::string &in : options.files) {
        if (in == file::kStandardStream)
            throw UsageError{
                translate("velmora::Cli", "convert -o DIR には標準入力ではなくファイルを指定します")};
        const std::string name = file::nameOf(in);
        if (name.empty())
            throw UsageError{
                fillIn(translate("velmora::Cli", "入力 %1 にはファイル名がありません"), {quoted(in)})};
        const auto [it, fresh] = seen.emplace(name, in);
        targets.push_back(file::pathIn(folder, name));
        if (!fresh)
            throw UsageError{
                fillIn(translate("velmora::Cli", "入力 %1 と %2 はどちらも %3 に書き込まれることになります"),
                    {quoted(it->second), quoted(in), quoted(targets.back())})};
    }
    return targets;
}

FileReport convertIntoFolder(
    const std::string &program, const ConvertOptions &options, const std::string &in, const std::string &target)
{
    FileReport report;
    try {
        if (file::sameFile(in, target))
            throw FileFailure{outputName(target),
                translate("velmora::Cli", "結果が入力ファイルそのものを置き換えることになります。")};
        const Converted result = convertNamed(program, options.choice, options.times, in, target, options.save);
        report.lines = result.warnings;
        report.strictlyFailed = result.warned && options.read.strict;
    } catch (const FileFailure &failure) {
        report.failed = true;
        report.lines += program + ": " + failure.file + ": " + failure.message + '\n';
    }
    return report;
}

std::string summaryLine(std::size_t count, std::size_t failed)
{
    const std::string converted = std::to_string(count - failed), all = std::to_string(count);
    if (failed)
        return fillIn(translate("velmora::Cli", "%2 個のファイルのうち %1 個を変換し、%3 個は失敗しました"),
                   {converted, all, std::to_string(failed)})
            + '\n';
    return fillIn(translate("velmora::Cli", "%2 個のファイルのうち %1 個を変換しました"), {converted, all}) + '\n';
}

} // namespace velmora::batch
