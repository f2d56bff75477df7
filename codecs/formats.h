// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The table of formats: which codec reads a file (by its first bytes, never
// by its name), and which one a save uses (by the name's extension when it
// names a format, else the picture's own). What the actions use to read and
// write picture files of any format.
#pragma once

#include "codecs/codec.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velmora {

// The names of the formats the program reads, as the user knows them:
// "BMP", "PNG", "JPEG", "WebP", "TIFF", "HEIC", "AVIF", "GIF", "JPEG XL".
std::vector<std::string> readableFormats();

const Codec &codecFor(FileFormat format);
// The codec named "bmp", "png", "jpeg" or "jpg", "webp", "tiff" or "tif",
// "heic" or "heif", "avif", "gif", "jxl" or "jpeg xl" (any case), or null.
const Codec *codecNamed(const std::string &name);
// The codec whose files begin with these bytes, or null.
const Codec *codecForContent(std::span<const std::uint8_t> first);

// The format the picture was read from; BMP for a picture made in memory.
FileFormat formatOf(const Picture &picture);
// The format a name's extension names (.bmp, .png, .jpg, .jpeg, .webp, .tif,
// .tiff, .heic, .heif, .avif, .gif, .jxl, any case).
std::optional<FileFormat> formatOfName(const std::string &path);
// What a save to path stores: the name's format, else the picture's own.
FileFormat saveFormat(const std::string &path, const Picture &picture);

// Opens path (UTF-8; "-" for standard input) and reads its headers with the
// codec its first bytes call for. Throws UnknownFormat for a file no codec
// knows (one shorter than two bytes goes to the BMP reader, which calls it
// cut short), FileOpenError, and what the codec throws.
std::unique_ptr<PictureReader> openPictureReader(const std::string &path);
// The same for a picture in memory, which must outlive the reader.
std::unique_ptr<PictureReader> openPictureReader(std::span<const std::uint8_t> bytes);
// The whole picture at path, or in memory; what the reader warned of is
// added to warnings where given.
Picture readPictureFile(const std::string &path, Warnings *warnings = nullptr);
Picture decodePicture(std::span<const std::uint8_t> bytes);

// Writes the picture to path (or standard output for "-") in the format
// given, or else the one saveFormat() picks, through file::OutputFile.
// What the writer warned of is added to warnings where given.
void writePictureFile(const Picture &picture, const std::string &path, std::optional<FileFormat> format = {},
    const SaveOptions &options = {}, Warnings *warnings = nullptr);

} // namespace velmora
