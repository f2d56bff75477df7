// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What the HEIC and AVIF reader (heif.cpp) and writer (heif_write.cpp)
// share: the blobs a read leaves for a save in the same format, and how a
// libheif error becomes one of ours.
#pragma once

#include "codecs/codec.h"

#include <libheif/heif.h>

#include <memory>
#include <string>

namespace velmora::heif {

// How the file coded its pixels: "lossless" or "lossy". libheif codes
// lossless as red, green and blue at full resolution (an nclx profile of
// matrix 0 and chroma 4:4:4), which is how a read tells one from the other.
inline constexpr const char *kCodingBlob = "coding";
// The chroma subsampling of the file: "400" (grey), "420", "422", "444".
inline constexpr const char *kChromaBlob = "chroma";
// The file's nclx colour description, four bytes: primaries, transfer
// characteristics, matrix coefficients, full range (0 or 1).
inline constexpr const char *kNclxBlob = "nclx";

// "HEIC" or "AVIF", as messages name the format.
const char *formatName(FileFormat format);

// Throws what a libheif error means: OutOfMemory, else InvalidPicture
// (Unsupported for what the library cannot do or its security limits
// refuse, Damaged otherwise) with the library's own reason. Does nothing
// for no error.
void check(const heif_error &error, FileFormat format);

// The writer of a HEIC or AVIF file (heif_write.cpp).
std::unique_ptr<PictureWriter> openWriter(
    FileFormat format, const std::string &path, const Picture &layout, int height, const SaveOptions &options);

// The picture in a layout HEIC and AVIF files hold: grey or colour, with or
// without alpha, at 8 or 16 bits (16 saved at the file's depth).
Picture storable(const Picture &picture);

} // namespace velmora::heif
