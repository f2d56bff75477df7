// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The complement calculation: from the opposite colour derive the transparent
// colour, and fill both swatches.
#pragma once

#include "actions/settings.h"

namespace velmora {

// 255 - c for each channel. No range check: out-of-range channels spill as
// the arithmetic says (an opposite red of 300 gives a transparent red of
// -45).
Rgb complementOf(const Rgb &opposite);

// The opposite colour's three entries, parsed once; all three are parsed
// before anything is written, so a bad text changes nothing.
Rgb oppositeOf(const Settings &settings);

// The calculation on the window's entries: the transparent colour's texts
// and both swatches. Returns the opposite colour it parsed.
Rgb complementCalculation(Settings &settings);

} // namespace velmora
