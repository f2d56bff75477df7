// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The "色変換" action on the settings and the picture slots.
#pragma once

#include "actions/settings.h"
#include "actions/slots.h"
#include "colour/conversion.h"

namespace velmora {

// The conversion's settings: the transparency, then the transparent colour.
ConversionFactors conversionFactors(const Settings &settings);
// The opposite colour converted with f and not limited, into the converted
// opposite colour's texts and swatch.
void showConvertedOpposite(Settings &settings, const ConversionFactors &f);

// The "色変換" action: complement calculation, transparency, working picture
// from the conversion source, the pass, the result back into the source, and
// the converted opposite colour into its texts and swatch. A failure stops
// it where it happens, leaving what was done before.
void colourConversion(Settings &settings, PictureSlots &slots);
// The same after its first step, the complement calculation, for a caller
// that has just run that calculation itself.
void convertAfterComplement(Settings &settings, PictureSlots &slots);

} // namespace velmora
