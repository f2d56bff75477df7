// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The settings as the user edits them: the texts of the ten entries Edit1 to
// Edit10 and the fills of the three swatches. Actions parse the texts they
// need when they need them and write their results back as texts, so the
// window, the batch tool and the tests all run the same code on this type.
#pragma once

#include "colour/colour_value.h"

#include <array>
#include <string>

namespace velmora {

struct Settings {
    // Edit1..Edit10, in that order, with the window's initial texts.
    std::array<std::string, 10> edits{"255", "0", "0", "255", "50", "255", "0", "255", "255", "255"};
    ColourValue shape1 = kWhite; // transparent colour
    ColourValue shape2 = kWhite; // opposite colour
    ColourValue shape3 = kWhite; // converted opposite colour

    // Entry n as numbered in the window (1 to 10).
    std::string &edit(int n) { return edits.at(static_cast<std::size_t>(n - 1)); }
    const std::string &edit(int n) const { return edits.at(static_cast<std::size_t>(n - 1)); }

    bool operator==(const Settings &) const = default;
};

} // namespace velmora
