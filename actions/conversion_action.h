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

// The conversion's factors: the transparency, then the transparent colour,
// the opposite colour's complement.
ConversionFactors conversionFactors(const ConversionChoice &choice);
// What the conversion with choice's factors f shows: the transparent colour,
// and the opposite colour converted with f and not limited.
ConversionOutcome outcomeOf(const ConversionChoice &choice, const ConversionFactors &f);
// The converted opposite colour into its texts and swatch.
void showConvertedOpposite(Settings &settings, const Rgb &converted);

// What a conversion does with the colour table of a palette picture read
// from a file of that format (see Codec::convertsPaletteTable); a picture
// made in memory saves as BMP, and follows BMP.
PaletteRule paletteRuleOf(FileFormat format);
PaletteRule paletteRuleOf(const Picture &picture);

// The "色変換" action on the window's entries: the complement calculation,
// then the transparency's entry, each text parsed once, then the conversion
// below and the converted opposite colour into its texts and swatch. A bad
// opposite colour changes nothing; a bad transparency leaves the
// complement calculation's result.
void colourConversion(Settings &settings, PictureSlots &slots);
// The conversion itself: working picture from the conversion source, the
// pass, the result back into the source. The Exif thumbnail is converted
// with the picture (see withConvertedThumbnail). A failure stops it where it
// happens, leaving what was done before.
ConversionOutcome convertSlots(const ConversionChoice &choice, PictureSlots &slots);

// A picture converted times times, each from the previous result, as the
// batch tool converts a file between reading and saving it: the table of a
// palette picture as its format's rule says, the Exif thumbnail once for
// all the conversions. The outcome goes where given.
Picture convertedPicture(
    Picture picture, const ConversionChoice &choice, long long times, ConversionOutcome *outcome = nullptr);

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
