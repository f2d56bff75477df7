// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The colour conversion of one colour: a grey level plus a shade of the
// transparent colour, weighted by the transparency.
#pragma once

#include <cstdint>

namespace velmora {

enum class Fault { None, InvalidOperation, DivideByZero };

// Throws InvalidOperation or DivideByZero for a fault, nothing for None.
void raiseFault(Fault fault);

// The transparent colour's channels as fractions (TR, TG, TB) and the
// transparency as a fraction limited to 0-1 (t).
struct ConversionFactors {
    double TR = 1.0;
    double TG = 0.0;
    double TB = 0.0;
    double t = 0.5;

    // C2's denominator ((3 - TR) - TG) - TB and o2's (TR + TG) + TB.
    double greyDenominator() const { return 3 - TR - TG - TB; }
    double shadeDenominator() const { return TR + TG + TB; }

    // True when no pixel can fault midway: every fraction in 0-1 keeps each
    // result a weighted mean of channels, so nothing can reach the rounding
    // limit. A zero denominator is then the only fault (see
    // everyColourFault).
    bool inRange() const;

    // The fault that every colour meets, whatever its channels: a zero
    // denominator whose weights are all zero, so that its numerator is zero
    // too (the invalid operation). Within range that is an opposite colour of
    // white or black. Fault::None when the factors alone decide no fault.
    Fault everyColourFault() const;

    // True when no colour can fault: in range, and neither denominator zero.
    bool neverFaults() const;
};

// The transparency entry's integer over 100, limited to 1 then to 0.
double transparencyFraction(std::int32_t percent);

struct ConvertedChannels {
    std::int32_t r = 0;
    std::int32_t g = 0;
    std::int32_t b = 0;
    bool operator==(const ConvertedChannels &) const = default;
};

// R2, G2, B2 of one colour, unlimited, evaluated in double precision in the
// order the formulas are written; each rounded half to even as a 64-bit
// integer whose low 32 bits are kept. Reports a fault instead of throwing.
Fault tryConvertChannels(const ConversionFactors &f, int R, int G, int B, ConvertedChannels &out);
// The same, throwing InvalidOperation or DivideByZero.
ConvertedChannels convertChannels(const ConversionFactors &f, int R, int G, int B);

// A converted channel limited to 0-255.
constexpr int limitChannel(std::int32_t v)
{
    if (v > 255)
        v = 255;
    if (v < 0)
        v = 0;
    return v;
}

} // namespace velmora
