// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The colour conversion of a whole picture, on every core and with the
// widest vector instructions the processor has.
#pragma once

#include "colour/conversion.h"
#include "picture/picture.h"

namespace velmora {

// Rewrite every pixel, as if column by column. A fault stops the pass with
// the pixels before the faulting one (in column order) converted and none
// after; a zero denominator therefore stops it before any pixel is written.
// A grey picture comes out in colour, and one with a transparent key with
// alpha made from the key, so that what was transparent stays so.
void convertPixels(Picture &picture, const ConversionFactors &f);

// The layout a conversion gives a picture of this one's layout (see
// convertPixels); the picture itself where nothing changes.
Picture convertedLayout(const Picture &picture);

} // namespace velmora
