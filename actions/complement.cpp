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

Rgb complementOf(const Rgb &opposite)
{
    return {complementOf(opposite.red), complementOf(opposite.green), complementOf(opposite.blue)};
}

Rgb oppositeOf(const Settings &settings)
{
    return {parseInteger(settings.oppositeRed), parseInteger(settings.oppositeGreen),
        parseInteger(settings.oppositeBlue)};
}

Rgb complementCalculation(Settings &settings)
{
    const Rgb opposite = oppositeOf(settings);
    settings.oppositeSwatch = composeColour(opposite.red, opposite.green, opposite.blue);

    const Rgb transparent = complementOf(opposite);
    settings.transparentSwatch = composeColour(transparent.red, transparent.green, transparent.blue);
    settings.transparentRed = showInteger(transparent.red);
    settings.transparentGreen = showInteger(transparent.green);
    settings.transparentBlue = showInteger(transparent.blue);
    return opposite;
}

} // namespace velmora
