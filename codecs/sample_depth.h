// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Samples of 9 to 15 bits (HEIC's and AVIF's 10 and 12, JPEG XL's any
// depth) held in 16-bit channels, as every other 16-bit source is: the
// value scaled so that the file's full range spans 0-65535 exactly (0 stays
// 0, the largest value becomes 65535), rounded to nearest. The file's depth
// is kept in the picture's metadata as one byte under kDepthBlobName, so
// that a save in the same format writes that depth again; scaling back
// rounds to nearest too, which gives every value of the file back exactly
// (the 16-bit values of neighbouring samples lie at least 2 apart).
#pragma once

#include "picture/picture.h"

#include <cstdint>
#include <optional>

namespace velmora {

inline constexpr const char *kDepthBlobName = "depth";

// A sample of bits bits (1-16) as a 16-bit one.
constexpr std::uint16_t widenedSample(std::uint32_t value, int bits)
{
    const std::uint32_t largest = (std::uint32_t{1} << bits) - 1;
    return static_cast<std::uint16_t>((value * 65535u + largest / 2) / largest);
}

// A 16-bit sample as one of bits bits (1-16), the nearest value.
constexpr std::uint32_t narrowedSample(std::uint16_t value, int bits)
{
    const std::uint32_t largest = (std::uint32_t{1} << bits) - 1;
    return (std::uint32_t{value} * largest + 32767u) / 65535u;
}

// The depth a picture's file held its samples at, where it was neither 8
// nor 16 (see above); none otherwise.
inline std::optional<int> recordedDepth(const Metadata &metadata)
{
    const MetadataBlob *blob = metadata.find(kDepthBlobName);
    if (!blob || blob->bytes.size() != 1 || blob->bytes[0] < 9 || blob->bytes[0] > 15)
        return std::nullopt;
    return blob->bytes[0];
}

} // namespace velmora
