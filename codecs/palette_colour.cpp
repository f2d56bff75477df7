// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "codecs/palette_colour.h"

namespace velmora {

// Lets relaid look up the colours, then overwrites each pixel's alpha in a second pass over the
// source's indices.
Picture paletteInColour(const Picture &picture)
{
    const MetadataBlob *alphas = picture.metadata().find("tRNS");
    if (!alphas || picture.metadata().format != "png")
        return relaid(picture, PixelLayout::Rgb);
    Picture out = relaid(picture, PixelLayout::Rgba);
    for (int y = 0; y < out.height(); ++y) {
        std::uint8_t *row = out.mutableRow(y);
        for (int x = 0; x < out.width(); ++x) {
            const auto index = static_cast<std::size_t>(readIndex(picture.row(y), x, picture.bitsPerPixel()));
            // Alpha is the last of 4 bytes: x = 2 writes row[11]. With 3 alphas stored, index 3
            // gets 255.
            row[4 * x + 3] = index < alphas->bytes.size() ? alphas->bytes[index] : 255;
        }
    }
    return out;
}

} // namespace velmora
