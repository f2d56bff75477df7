// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "hostile/hostile_files.h"

namespace velmora::test {

std::vector<HostileFile> bmpHostileFiles()
{
    using Outcome = HostileFile::Outcome;
    // A 24-bit picture of 4096 x 4096 (48 MiB) whose file ends three rows
    // and a half into its pixels: the rows held load, the rest are zero,
    // with a warning; the rows never reached cost no memory.
    constexpr std::uint32_t kSide = 4096;
    constexpr std::uint32_t kStride = kSide * 3;
    std::vector<std::uint8_t> bytes = {'B', 'M'};
    putLe32(bytes, 54 + kStride * kSide);
    putLe32(bytes, 0);
    putLe32(bytes, 54);
    putLe32(bytes, 40);
    putLe32(bytes, kSide);
    putLe32(bytes, kSide);
    putLe16(bytes, 1);
    putLe16(bytes, 24);
    for (int i = 0; i < 6; ++i)
        putLe32(bytes, 0);
    for (std::uint32_t i = 0; i < kStride * 7 / 2; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i * 7));
    return {{"cut-in-pixels.bmp", std::move(bytes), Outcome::Warns, Outcome::Loads, "4096",
        std::uint64_t{kStride} * kSide}};
}

} // namespace velmora::test
