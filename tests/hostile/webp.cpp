// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "hostile/hostile_files.h"

namespace velmora::test {

namespace {

// A lossless bitstream of one colour, written by hand: the header, no
// transform, no colour cache, no entropy image, and five codes of one
// symbol each (green, red, blue, alpha, distance), so that every pixel
// takes no bit at all and the picture's size costs nothing in the file.
std::vector<std::uint8_t> solidLossless(
    int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    std::vector<std::uint8_t> bits;
    std::uint32_t pending = 0;
    int held = 0;
    const auto put = [&](std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            pending |= ((value >> i) & 1u) << held;
            if (++held == 8) {
                bits.push_back(static_cast<std::uint8_t>(pending));
                pending = 0;
                held = 0;
            }
        }
    };
    bits.push_back(0x2F);
    put(static_cast<std::uint32_t>(width - 1), 14);
    put(static_cast<std::uint32_t>(height - 1), 14);
    put(0, 1); // no alpha
    put(0, 3); // version
    put(0, 1); // no transform
    put(0, 1); // no colour cache
    put(0, 1); // no entropy image
    for (const std::uint8_t symbol : {green, red, blue, std::uint8_t{255}, std::uint8_t{0}}) {
        put(1, 1); // a simple code
        put(0, 1); // of one symbol
        put(1, 1); // of eight bits
        put(symbol, 8);
    }
    if (held)
        bits.push_back(static_cast<std::uint8_t>(pending));
    std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F'};
    const std::uint32_t padded = static_cast<std::uint32_t>(bits.size() + bits.size() % 2);
    putLe32(out, 4 + 8 + padded);
    out.insert(out.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'});
    putLe32(out, static_cast<std::uint32_t>(bits.size()));
    out.insert(out.end(), bits.begin(), bits.end());
    if (bits.size() % 2)
        out.push_back(0);
    return out;
}

} // namespace

std::vector<HostileFile> webpHostileFiles()
{
    using Outcome = HostileFile::Outcome;
    // 16383 x 16383 in 34 bytes. The lossless decoder keeps every pixel it
    // decodes in its own ARGB copy (a later pixel may copy any earlier one),
    // beside the picture it decodes into, so the decode holds that copy too:
    // counted here with the picture. Saving it again as lossless WebP would
    // take three times as much again, which the ceiling under the test's
    // limit refuses before the encoder takes any of it.
    constexpr std::uint64_t kPixels = std::uint64_t{16383} * 16383;
    return {{"lossless-16383-solid.webp", solidLossless(16383, 16383, 10, 20, 30), Outcome::Refused,
        Outcome::Loads, "VELMORA_MAX_MEMORY", kPixels * 3 + kPixels * 4}};
}

} // namespace velmora::test
