// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Colour values: red in bits 0-7, green in 8-15, blue in 16-23 of a signed
// 32-bit integer.
#pragma once

#include <cstdint>

namespace velmora {

using ColourValue = std::int32_t;

// What a read outside a picture yields: every bit set (-1 as a signed value).
inline constexpr ColourValue kInvalidColour = -1;
inline constexpr ColourValue kWhite = 0xFFFFFF;

// r + 256 g + 65536 b as plain arithmetic: channels outside 0-255 spill into
// their neighbours and the sum wraps like the 32-bit machine integer it is.
constexpr ColourValue composeColour(std::int32_t r, std::int32_t g, std::int32_t b)
{
    const auto sum = static_cast<std::uint32_t>(r) + 256u * static_cast<std::uint32_t>(g)
        + 65536u * static_cast<std::uint32_t>(b);
    return static_cast<ColourValue>(sum);
}

// Masks come first, so each channel lies in 0-255 whatever the high byte holds.
constexpr int redOf(ColourValue v)
{
    return v & 0xFF;
}
constexpr int greenOf(ColourValue v)
{
    return (v & 0xFF00) >> 8;
}
constexpr int blueOf(ColourValue v)
{
    return (v & 0xFF0000) >> 16;
}

} // namespace velmora
