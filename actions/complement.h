// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The complement calculation: from the opposite colour derive the transparent
// colour, and fill both swatches.
#pragma once

#include "actions/settings.h"

namespace velmora {

// All three entries are parsed before anything is written, so a bad text
// changes nothing. No range check: out-of-range channels spill as the
// arithmetic says (an opposite red of 300 gives a transparent red of -45).
void complementCalculation(Settings &settings);

} // namespace velmora
