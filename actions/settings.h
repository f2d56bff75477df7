// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The settings as the user edits them: the texts of the ten entries and the
// fills of the three swatches. Actions parse the texts they need when they
// need them and write their results back as texts, so the window, the batch
// tool and the tests all run the same code on this type.
#pragma once

#include "colour/colour_value.h"

#include <string>

namespace velmora {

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
