// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The conversion formula over runs of pixels held as blue, green and red
// bytes: the one loop that every route of the pixel pass ends in. It is
// compiled for each instruction set the vector library knows, and the best
// one the processor runs is chosen on the first call.
#pragma once

#include "colour/conversion.h"

#include <cstddef>
#include <cstdint>

namespace velmora {

// Converts n pixels of bytesPerPixel bytes each (3: blue, green, red; 4: the
// same and a spare byte, which passes unchanged) from src to dst, which may
// be the same memory but must not otherwise overlap. Each channel is rounded
// and limited to 0-255 with exactly the bits of the plain formula. Returns how
// many pixels come before the first one that faults (n when none does);
// nothing from that one on is written.
std::size_t convertPixelBytes(
    const ConversionFactors &f, const std::uint8_t *src, std::uint8_t *dst, std::size_t n, int bytesPerPixel);

} // namespace velmora
