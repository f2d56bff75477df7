// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "actions/conversion_action.h"

#include "actions/complement.h"
#include "colour/integer_text.h"
#include "picture/conversion_pass.h"

namespace velmora {

ConversionFactors conversionFactors(const Settings &settings)
{
    ConversionFactors f;
    f.t = transparencyFraction(parseInteger(settings.transparency));
    f.TR = parseInteger(settings.transparentRed) / 255.0;
    f.TG = parseInteger(settings.transparentGreen) / 255.0;
    f.TB = parseInteger(settings.transparentBlue) / 255.0;
    return f;
}

void showConvertedOpposite(Settings &settings, const ConversionFactors &f)
{
    const ConvertedChannels opposite = convertChannels(
        f, parseInteger(settings.oppositeRed), parseInteger(settings.oppositeGreen), parseInteger(settings.oppositeBlue));
    settings.convertedOppositeRed = showInteger(opposite.r);
    settings.convertedOppositeGreen = showInteger(opposite.g);
    settings.convertedOppositeBlue = showInteger(opposite.b);
    settings.convertedOppositeSwatch = composeColour(opposite.r, opposite.g, opposite.b);
}

void colourConversion(Settings &settings, PictureSlots &slots)
{
    complementCalculation(settings);
    convertAfterComplement(settings, slots);
}

void convertAfterComplement(Settings &settings, PictureSlots &slots)
{
    // The transparent colour's fractions are parsed from texts the
    // complement calculation has just written, so they cannot fail, and
    // reading them before the working picture is replaced changes nothing.
    const ConversionFactors f = conversionFactors(settings);

    slots.working = slots.source;

    if (f.inRange()) {
        // No pixel can fault midway, and the source is replaced by the
        // result below anyway: let go of the source's hold on the pixels, so
        // that a picture nothing else shares (the batch tool's, when it takes
        // this path) is converted in place instead of into 70 MB of new memory. A fault at the first
        // pixel writes nothing, so the source gets back the same content.
        slots.source = Picture();
        try {
            convertPixels(slots.working, f);
        } catch (...) {
            slots.source = slots.working;
            throw;
        }
    } else {
        convertPixels(slots.working, f);
    }

    slots.source = slots.working;
    showConvertedOpposite(settings, f);
}

} // namespace velmora
