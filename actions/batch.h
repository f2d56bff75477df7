// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The batch conversion as the batch tool offers it: its options, parsed once
// into typed settings, and the conversion of many files into a folder, one
// file at a time, each with the lines that tell of it. The batch tool runs
// the files on this machine's cores; the Python module hands them to the
// machines of a cluster, and both say the same.
#pragma once

#include "actions/file_conversion.h"
#include "actions/settings.h"
#include "base/warnings.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace velmora::batch {

// A command line that cannot be run, and why.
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
std::string withoutControls(const std::string &text);
// A name as every message shows it: in single quotes, a quote inside written
// '\'' as a shell would take it back, control characters as \xHH.
std::string quoted(const std::string &name);
// An input or output as messages name it ("-" as standard input or output).
std::string inputName(const std::string &path);
std::string outputName(const std::string &path);

// The two mistakes every command's options can have.
UsageError missingValue(const std::string &option);
UsageError unknownOption(const std::string &arg);

// What every command that reads a picture may be told besides its files.
struct ReadOptions {
    // A warning (a file cut short, metadata left out) fails the file.
    bool strict = false;
    // --max-memory's ceiling, which this process has taken already; other
    // processes working on the same files take it from here.
    std::optional<std::uint64_t> ceiling;
};

// --max-memory and --strict, which every command takes: true when args[i]
// is one of them, which then takes its value (passing it, when separate).
// The ceiling is set here, once, at the edge.
bool readOption(const std::vector<std::string> &args, std::size_t &i, ReadOptions &options);
// --format, --quality and --strip, which convert and copy share, likewise.
bool saveOption(const std::vector<std::string> &args, std::size_t &i, SaveChoice &choice);
// The memory ceiling VELMORA_MAX_MEMORY gives, which this process then
// takes; none when it is unset or empty.
std::optional<std::uint64_t> ceilingFromEnvironment();

struct ConvertOptions {
    ConversionChoice choice;
    long long times = 1;
    std::optional<std::string> outputFolder;
    SaveChoice save; // no format: by OUT's name, else IN's own
    ReadOptions read;
    std::vector<std::string> files;
};

// convert's arguments, args[0] being "convert", checked: every value is
// parsed here, once.
ConvertOptions parseConvert(const std::vector<std::string> &args);

// The colours convert reports: the transparent colour, and what the
// opposite colour itself becomes.
std::string colourLines(const ConversionOutcome &result);

// A failure's message, as the batch tool prints it.
std::string messageOf(const std::exception &failure);
// A failure of converting in to out, named by the file it is about.
FileFailure failureOf(const std::exception &failure, const std::string &in, const std::string &out);
// The lines that tell of warnings, each naming the program and the file it
// is about.
std::string warningLines(const std::string &program, const Warnings &warnings, const std::string &file);

// What converting one file gave: the colours it shows, and the lines that
// tell of its warnings.
struct Converted {
    ConversionOutcome outcome;
    std::string warnings;
    bool warned = false;
};

// Converts in to out as the options say; a failure is thrown as the
// FileFailure that names its file.
Converted convertNamed(const std::string &program, const ConversionChoice &choice, long long times,
    const std::string &in, const std::string &out, const SaveChoice &save);

// The file each input of convert -o DIR is saved to: DIR and the input's
// own name. Refuses, as a UsageError, a folder that does not exist, standard
// input, a name without a file name, and two inputs of the same name.
std::vector<std::string> folderTargets(const ConvertOptions &options);

// What one file of a batch gave: the lines to print on standard error
// (warnings, then the failure), and how it ended.
struct FileReport {
    std::string lines;
    bool failed = false;
    // Warned under --strict: the run then ends with status 1 too.
    bool strictlyFailed = false;
};

// Converts one input of convert -o DIR to its target; never throws for a
// failure of the file, which the report tells.
FileReport convertIntoFolder(
    const std::string &program, const ConvertOptions &options, const std::string &in, const std::string &target);

// The line that ends a batch: how many files of count were converted, and
// how many failed.
std::string summaryLine(std::size_t count, std::size_t failed);

} // namespace velmora::batch
