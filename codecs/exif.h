// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What the codecs read of Exif data, which JPEG files carry in an APP1
// marker and PNG files in an eXIf chunk: the orientation.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace velmora {

// What JPEG's APP1 marker puts before the TIFF data of Exif, and some WebP
// writers keep in their EXIF chunk.
inline constexpr std::array<std::uint8_t, 6> kExifPrefix = {'E', 'x', 'i', 'f', 0, 0};

// The TIFF data after that prefix; empty where the bytes do not start with
// it, or hold nothing after it.
std::span<const std::uint8_t> exifAfterPrefix(std::span<const std::uint8_t> bytes);

// The TIFF data of Exif with or without the prefix, as PNG's eXIf chunk
// and a TIFF's own directories hold it.
std::span<const std::uint8_t> exifWithoutPrefix(std::span<const std::uint8_t> bytes);

// The orientation (1-8, see Picture::orientation) that Exif data in TIFF
// form gives in its first directory; 1 where it gives none or is damaged.
int exifOrientation(std::span<const std::uint8_t> tiff);

} // namespace velmora
