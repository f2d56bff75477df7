// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The alphas of a palette picture's entries. A PNG file keeps them in its
// tRNS chunk and a GIF file as its one transparent index; both read into the
// same blob, "tRNS", one alpha a byte for the first entries (the rest
// opaque), so that every writer that spells a palette out treats them alike.
#pragma once

#include "picture/picture.h"

#include <cstddef>

namespace velmora {

inline constexpr const char *kPaletteAlphaBlobName = "tRNS";

// The entries' alphas of a palette picture read from a format that keeps
// them, or null.
inline const MetadataBlob *paletteAlphas(const Picture &picture)
{
    const std::string &from = picture.metadata().format;
    if (picture.layout() != PixelLayout::Indexed || (from != "png" && from != "gif"))
        return nullptr;
    return picture.metadata().find(kPaletteAlphaBlobName);
}

// A palette picture as 8-bit red, green, blue and alpha, each pixel's alpha
// its entry's.
inline Picture withPaletteAlphas(const Picture &indexed, const MetadataBlob &alphas)
{
    Picture out = relaid(indexed, PixelLayout::Rgba);
    for (int y = 0; y < out.height(); ++y) {
        std::uint8_t *row = out.mutableRow(y);
        for (int x = 0; x < out.width(); ++x) {
            const auto index = static_cast<std::size_t>(readIndex(indexed.row(y), x, indexed.bitsPerPixel()));
            row[4 * x + 3] = index < alphas.bytes.size() ? alphas.bytes[index] : 255;
        }
    }
    return out;
}

// A palette picture's colours spelt out, for the formats that hold colour
// but no palette (WebP, HEIC, AVIF): with the entries' alphas where its
// format kept them.
inline Picture paletteInColour(const Picture &picture)
{
    if (const MetadataBlob *alphas = paletteAlphas(picture))
        return withPaletteAlphas(picture, *alphas);
    return relaid(picture, PixelLayout::Rgb);
}

} // namespace velmora
