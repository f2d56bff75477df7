// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The "色変換" action on the settings and the picture slots.
#pragma once

#include "actions/settings.h"
#include "actions/slots.h"
#include "codecs/codec.h"
#include "colour/conversion.h"
#include "picture/conversion_pass.h"
#include "picture/picture.h"

#include <cstdint>
#include <optional>

namespace velmora {

// The conversion's settings: the transparency, then the transparent colour.
ConversionFactors conversionFactors(const Settings &settings);
// The opposite colour converted with f and not limited, into the converted
// opposite colour's texts and swatch.
void showConvertedOpposite(Settings &settings, const ConversionFactors &f);

// What a conversion does with the colour table of a palette picture read
// from a file of that format (see Codec::convertsPaletteTable); a picture
// made in memory saves as BMP, and follows BMP.
PaletteRule paletteRuleOf(FileFormat format);
PaletteRule paletteRuleOf(const Picture &picture);

// The "色変換" action: complement calculation, transparency, working picture
// from the conversion source, the pass, the result back into the source, and
// the converted opposite colour into its texts and swatch. The Exif
// thumbnail is converted with the picture (see withConvertedThumbnail). A
// failure stops it where it happens, leaving what was done before.
void colourConversion(Settings &settings, PictureSlots &slots);
// The same after its first step, the complement calculation, for a caller
// that has just run that calculation itself.
void convertAfterComplement(Settings &settings, PictureSlots &slots);
// The action leaving the Exif thumbnail as it was, for a caller that
// converts it once for several conversions.
void colourConversionOfPixels(Settings &settings, PictureSlots &slots);

// The metadata of a picture of pixels pixels converted times times with f:
// each Exif thumbnail decoded, converted as the picture was, and coded again
// as a baseline JPEG of the same size, so that other programs show the
// converted colours in it too. A thumbnail that cannot be so made (no JPEG,
// damaged, a fault in its colours, or more pixels than the picture or a
// megapixel, counting those remade before it) is removed. None where the
// metadata holds no thumbnail.
std::optional<Metadata> withConvertedThumbnail(
    const Metadata &metadata, const ConversionFactors &f, long long times, std::uint64_t pixels);

} // namespace velmora
