// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "codecs/exif.h"

#include <algorithm>

namespace velmora {

std::span<const std::uint8_t> exifWithoutPrefix(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() >= kExifPrefix.size() && std::equal(kExifPrefix.begin(), kExifPrefix.end(), bytes.begin()))
        return bytes.subspan(kExifPrefix.size());
    return bytes;
}

std::span<const std::uint8_t> exifAfterPrefix(std::span<const std::uint8_t> bytes)
{
    const std::span<const std::uint8_t> tiff = exifWithoutPrefix(bytes);
    return tiff.size() < bytes.size() ? tiff : std::span<const std::uint8_t>();
}

int exifOrientation(std::span<const std::uint8_t> tiff)
{
    const std::size_t size = tiff.size();
    if (size < 8 || (tiff[0] != 'I' && tiff[0] != 'M'))
        return 1;
    const bool little = tiff[0] == 'I';
    // Every read is checked against the size first: the offsets are the
    // file's word.
    const auto u16 = [&](std::size_t at) {
        return little ? tiff[at] | (tiff[at + 1] << 8) : (tiff[at] << 8) | tiff[at + 1];
    };
    const auto u32 = [&](std::size_t at) {
        return little ? std::uint32_t{tiff[at]} | (std::uint32_t{tiff[at + 1]} << 8)
                | (std::uint32_t{tiff[at + 2]} << 16) | (std::uint32_t{tiff[at + 3]} << 24)
                      : (std::uint32_t{tiff[at]} << 24) | (std::uint32_t{tiff[at + 1]} << 16)
                | (std::uint32_t{tiff[at + 2]} << 8) | tiff[at + 3];
    };
    const std::uint64_t directory = u32(4);
    if (directory + 2 > size)
        return 1;
    const int entries = u16(static_cast<std::size_t>(directory));
    for (int i = 0; i < entries; ++i) {
        const std::uint64_t at = directory + 2 + 12 * static_cast<std::uint64_t>(i);
        if (at + 12 > size)
            break;
        if (u16(static_cast<std::size_t>(at)) == 0x0112) {
            const int value = u16(static_cast<std::size_t>(at) + 8);
            return value >= 1 && value <= 8 ? value : 1;
        }
    }
    return 1;
}

} // namespace velmora
