// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Builds BMP files field by field, so a test can write exactly the header it
// means, right or wrong.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace velmora::test {

struct BmpBuilder {
    std::uint32_t headerSize = 40;
    std::int32_t width = 2;
    std::int32_t height = 2;
    std::uint16_t planes = 1;
    std::uint16_t bitsPerPixel = 24;
    std::uint32_t compression = 0;
    std::int32_t xPixelsPerMetre = 2835;
    std::int32_t yPixelsPerMetre = 2835;
    std::uint32_t coloursUsed = 0;
    // Written after a 40-byte header, or inside a longer one (a fourth is the alpha mask).
    std::vector<std::uint32_t> masks;
    // Entries as colour values; three bytes each behind a 12-byte header.
    std::vector<std::uint32_t> palette;
    std::vector<std::uint8_t> pixels; // exactly as the file holds them
    std::optional<std::uint32_t> pixelOffset; // default: right after the table

    std::vector<std::uint8_t> build() const
    {
        std::vector<std::uint8_t> out;
        auto put = [&out](std::uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i)
                out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        out = {'B', 'M'};
        put(0, 4); // file size, patched below
        put(0, 4);
        put(0, 4); // pixel offset, patched below
        put(headerSize, 4);
        if (headerSize == 12) {
            put(static_cast<std::uint32_t>(width), 2);
            put(static_cast<std::uint32_t>(height), 2);
            put(planes, 2);
            put(bitsPerPixel, 2);
        } else {
            put(static_cast<std::uint32_t>(width), 4);
            put(static_cast<std::uint32_t>(height), 4);
            put(planes, 2);
            put(bitsPerPixel, 2);
            put(compression, 4);
            put(static_cast<std::uint32_t>(pixels.size()), 4);
            put(static_cast<std::uint32_t>(xPixelsPerMetre), 4);
            put(static_cast<std::uint32_t>(yPixelsPerMetre), 4);
            put(coloursUsed, 4);
            put(0, 4);
            for (std::uint32_t m : masks)
                put(m, 4);
            while (out.size() < 14 + headerSize)
                out.push_back(0);
        }
        for (std::uint32_t c : palette) {
            put((c >> 16) & 0xFF, 1); // blue, green, red
            put((c >> 8) & 0xFF, 1);
            put(c & 0xFF, 1);
            if (headerSize != 12)
                put(0, 1);
        }
        const auto offset = pixelOffset.value_or(static_cast<std::uint32_t>(out.size()));
        out.resize(std::max<std::size_t>(out.size(), offset));
        out.insert(out.end(), pixels.begin(), pixels.end());
        for (int i = 0; i < 4; ++i) {
            out[2 + i] = static_cast<std::uint8_t>(out.size() >> (8 * i));
            out[10 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
        }
        return out;
    }
};

} // namespace velmora::test
