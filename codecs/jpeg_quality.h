// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The quality a JPEG luminance table was made at, for a codec that codes
// with JPEG and must code a copy at the quality of its file's tables.
#pragma once

#include <array>
#include <cstdint>

namespace velmora {

// The quality (1-100) whose standard luminance table, scaled as libjpeg
// scales it, comes closest to table (in natural order, not zigzag).
int jpegQuality(const std::array<std::uint16_t, 64> &table);

} // namespace velmora
