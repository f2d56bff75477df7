// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "hostile/hostile_files.h"

namespace velmora::test {

namespace {

// A GIF file of a black and white global table, the extensions given, and
// one frame (two for an animation) covering the screen, whose LZW data is
// given: codes of 3 bits from a minimum code size of 2.
std::vector<std::uint8_t> gifFile(int width, int height, const std::vector<std::uint8_t> &extensions,
    const std::vector<std::uint8_t> &lzw, int frames = 1)
{
    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    putLe16(out, static_cast<std::uint32_t>(width));
    putLe16(out, static_cast<std::uint32_t>(height));
    out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
    out.insert(out.end(), extensions.begin(), extensions.end());
    for (int frame = 0; frame < frames; ++frame) {
        out.push_back(0x2C);
        putLe16(out, 0);
        putLe16(out, 0);
        putLe16(out, static_cast<std::uint32_t>(width));
        putLe16(out, static_cast<std::uint32_t>(height));
        out.push_back(0);
        out.push_back(2);
        out.push_back(static_cast<std::uint8_t>(lzw.size()));
        out.insert(out.end(), lzw.begin(), lzw.end());
        out.push_back(0);
    }
    out.push_back(0x3B);
    return out;
}

// Clear, one black pixel, end.
const std::vector<std::uint8_t> kOnePixel = {0x44, 0x01};
// Clear, then the end at once: no pixel at all.
const std::vector<std::uint8_t> kNoPixel = {0x2C};

} // namespace

std::vector<HostileFile> gifHostileFiles()
{
    using Outcome = HostileFile::Outcome;
    // A hundred thousand empty comments in 300 KB: the first thousand are
    // kept, the rest warned of, and the walk ends with the bytes.
    std::vector<std::uint8_t> comments;
    for (int i = 0; i < 100000; ++i)
        comments.insert(comments.end(), {0x21, 0xFE, 0});
    constexpr std::uint64_t kCut = std::uint64_t{4096} * 4096;
    return {
        {"gif-65535-screen.gif", gifFile(65535, 65535, {}, kOnePixel), Outcome::Refused, Outcome::Refused,
            "65535", 0},
        {"gif-100000-comments.gif", gifFile(1, 1, comments, kOnePixel), Outcome::Warns, Outcome::Warns,
            "after the first 1000", 4},
        {"gif-two-frames.gif", gifFile(1, 1, {}, kOnePixel, 2), Outcome::Refused, Outcome::Refused,
            "an animated picture", 0},
        // 4096 x 4096 whose LZW data ends before the first pixel: every
        // row is missing, and loads as the background.
        {"gif-4096-no-pixels.gif", gifFile(4096, 4096, {}, kNoPixel), Outcome::Warns, Outcome::Loads, "",
            kCut},
    };
}

} // namespace velmora::test
