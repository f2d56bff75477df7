// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The settings of a conversion: as numbers, which is how every part below
// the edges takes them, and as the window's entries show them.
#pragma once

#include "colour/colour_value.h"

#include <cstdint>
#include <string>

namespace velmora {

// A colour's three channels as the entries hold them: whole numbers, which
// may lie outside 0-255 (the arithmetic then says what they do).
struct Rgb {
    std::int32_t red = 0;
    std::int32_t green = 0;
    std::int32_t blue = 0;

    bool operator==(const Rgb &) const = default;
};

// What a conversion is asked for, parsed once where it comes in: from the
// window's entries, the batch tool's options or Python's arguments.
struct ConversionChoice {
    Rgb opposite{0, 255, 255};
    std::int32_t transparency = 50; // percent; limited to 0-100 by the conversion

    bool operator==(const ConversionChoice &) const = default;
};

// What a conversion shows besides the picture: the transparent colour, the
// complement of the opposite one, and what the opposite colour itself
// becomes.
struct ConversionOutcome {
    Rgb transparent{255, 0, 0};
    Rgb convertedOpposite{255, 255, 255};

    bool operator==(const ConversionOutcome &) const = default;
};

// The settings as the user edits them in the window: the texts of the ten
// entries and the fills of the three swatches. The window's actions parse
// each text they need once, into the numbers above, and write their results
// back as texts.
struct Settings {
    // Typed by the user or picked from the picture (rc, gc, bc).
    std::string oppositeRed = "0";
    std::string oppositeGreen = "255";
    std::string oppositeBlue = "255";
    // Written by the complement calculation (rt, gt, bt).
    std::string transparentRed = "255";
    std::string transparentGreen = "0";
    std::string transparentBlue = "0";
    // Percent, typed by the user.
    std::string transparency = "50";
    // Written by the conversion: what the opposite colour itself becomes.
    std::string convertedOppositeRed = "255";
    std::string convertedOppositeGreen = "255";
    std::string convertedOppositeBlue = "255";

    ColourValue transparentSwatch = kWhite;
    ColourValue oppositeSwatch = kWhite;
    ColourValue convertedOppositeSwatch = kWhite;

    bool operator==(const Settings &) const = default;
};

} // namespace velmora
