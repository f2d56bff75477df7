// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The conversion of a whole file, for the batch tool: what the window does
// from loading a file to saving the result, in a fraction of the memory.
#pragma once

#include "actions/settings.h"
#include "codecs/codec.h"

#include <string>

namespace velmora {

// Loads in, converts times times as choice says, each from the previous
// result, and saves to out in the format its name says, else the input's
// own: the very file the window would save, and the colours it would then
// show, or the failure it would show. A file that is not run-length encoded
// goes a band of rows at a time, so that even a huge picture needs little
// memory. "-" names standard input or output. A failure leaves out as it was
// (see file::OutputFile).
ConversionOutcome convertFile(
    const ConversionChoice &choice, long long times, const std::string &in, const std::string &out);
// How the batch tool asks a save to be made.
struct SaveChoice {
    // "bmp", "png", "jpeg", "jpg", "webp", "tiff", "tif"; empty: the one
    // out's extension names, else the input's own.
    std::string format;
    SaveOptions options;
};

// What reading the input and writing the output warned of: rows a cut
// file lacks, metadata left out.
struct FileWarnings {
    Warnings read;
    Warnings written;
};

// The same, saving as choice says; warnings are gathered where given.
ConversionOutcome convertFile(const ConversionChoice &choice, long long times, const std::string &in,
    const std::string &out, const SaveChoice &save, FileWarnings *warnings = nullptr);

} // namespace velmora
