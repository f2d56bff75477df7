// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "actions/complement.h"

#include "colour/integer_text.h"

namespace velmora {

namespace {

// 255 - c in 32-bit arithmetic; it wraps for c near the lower limit, so the
// text written back always parses again.
std::int32_t complementOf(std::int32_t c)
{
    return static_cast<std::int32_t>(255u - static_cast<std::uint32_t>(c));
}

} // namespace

void complementCalculation(Settings &settings)
{
    const std::int32_t rc = parseInteger(settings.oppositeRed);
    const std::int32_t gc = parseInteger(settings.oppositeGreen);
    const std::int32_t bc = parseInteger(settings.oppositeBlue);

    settings.oppositeSwatch = composeColour(rc, gc, bc);

    const std::int32_t rt = complementOf(rc);
    const std::int32_t gt = complementOf(gc);
    const std::int32_t bt = complementOf(bc);

    settings.transparentSwatch = composeColour(rt, gt, bt);
    settings.transparentRed = showInteger(rt);
    settings.transparentGreen = showInteger(gt);
    settings.transparentBlue = showInteger(bt);
}

} // namespace velmora
