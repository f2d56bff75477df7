// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "hostile/hostile_files.h"

namespace velmora::test {

// Joins the lists of the six format builders into one, in the order named below, and holds the
// helpers that append integers to a byte buffer in either byte order.
std::vector<HostileFile> hostileFiles()
{
    std::vector<HostileFile> all;
    // The vector each call returns lives until its inner loop ends, so its files can be moved out,
    // not copied.
    for (auto *list : {bmpHostileFiles, pngHostileFiles, jpegHostileFiles, webpHostileFiles, tiffHostileFiles,
             gifHostileFiles})
        for (HostileFile &file : list())
            all.push_back(std::move(file));
    return all;
}

// Bits above the low 16 are dropped: 0x12345 appends 0x23, 0x45.
void putBe16(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void putBe32(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    putBe16(out, v >> 16);
    putBe16(out, v & 0xFFFF);
}

void putLe16(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void putLe32(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    // The low half goes first, so 54 becomes 54, 0, 0, 0.
    putLe16(out, v & 0xFFFF);
    putLe16(out, v >> 16);
}

} // namespace velmora::test
