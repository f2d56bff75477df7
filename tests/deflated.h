// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Data deflated as PNG's chunks and TIFF's strips hold it, for tests that
// build those by hand.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace velmora::test {

inline std::vector<std::uint8_t> deflated(const std::vector<std::uint8_t> &data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<std::uint8_t> out(size);
    compress(out.data(), &size, data.data(), static_cast<uLong>(data.size()));
    out.resize(size);
    return out;
}

} // namespace velmora::test
