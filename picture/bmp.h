// Reading and writing BMP files, keeping each file's pixel format.
#pragma once

#include "picture/picture.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmora {

// A whole BMP file in memory to a picture. Throws InvalidBitmap (not "BM",
// planes other than 1, or headers that make no sense), StreamReadError (the
// bytes end before the headers, masks or colour table are complete) or
// PictureTooLarge. Rows missing at the end of the data read as zero.
Picture decodeBmp(std::span<const std::uint8_t> file);

// The picture as a complete BMP file: 14-byte file header, 40-byte
// information header, colour table, rows padded to 4 bytes.
std::vector<std::uint8_t> encodeBmp(const Picture &picture);

// Reads the file at path (native bytes) as BMP whatever its name says.
// Throws FileOpenError with the system's reason, or what decodeBmp throws.
Picture readBmpFile(const std::string &path);

// Writes the picture to path, replacing any file of that name only once the
// whole new file is safely on disk. Throws FileCreateError.
void writeBmpFile(const Picture &picture, const std::string &path);

} // namespace velmora
