// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The colour conversion of a whole picture, on every core and with the
// widest vector instructions the processor has.
#pragma once

#include "colour/conversion.h"
#include "picture/picture.h"

#include <vector>

namespace velmora {

// What a conversion does with the colour table of a palette picture.
enum class PaletteRule {
    // Each pixel takes the table entry nearest its converted colour; the
    // table stays as it was.
    NearestEntry,
    // Each entry goes through the formula and each index stays, so every
    // pixel shows its converted colour exactly; the table's size and the
    // alphas kept beside it do not change.
    ConvertTable,
};

// Rewrite every pixel, as if column by column. A fault stops the pass with
// the pixels before the faulting one (in column order) converted and none
// after; a zero denominator therefore stops it before any pixel is written.
// A grey picture comes out in colour, and one with a transparent key with
// alpha made from the key, so that what was transparent stays so.
void convertPixels(
    Picture &picture, const ConversionFactors &f, PaletteRule rule = PaletteRule::NearestEntry);

// Every entry of the picture's colour table through the formula, the pixels
// untouched; an entry whose conversion faults keeps its colour. Returns the
// indices of the entries that faulted.
std::vector<int> convertTable(Picture &picture, const ConversionFactors &f);

// The layout a conversion gives a picture of this one's layout (see
// convertPixels); the picture itself where nothing changes.
Picture convertedLayout(const Picture &picture);

} // namespace velmora
