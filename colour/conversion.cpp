// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "colour/conversion.h"

#include "base/errors.h"

#include <cmath>

namespace velmora {

namespace {

// Round half to even (the default rounding mode) to a 64-bit integer and keep
// its low 32 bits. A magnitude of 2^63 or more, or NaN, cannot be rounded.
bool roundChannel(double v, std::int32_t &out)
{
    // Written as a negated "less than" because every comparison with NaN is false: NaN lands here
    // too and never reaches the cast, which would be undefined for it.
    if (!(std::fabs(v) < 0x1p63))
        return false;
    const auto wide = static_cast<std::int64_t>(std::nearbyint(v));
    // The unsigned steps drop the high bits modulo 2^32, so 4294967301 (2^32 + 5) becomes 5 and
    // 2^31 becomes -2^31.
    out = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide)));
    return true;
}

Fault zeroDenominatorFault(double numerator)
{
    return numerator == 0 ? Fault::InvalidOperation : Fault::DivideByZero;
}

} // namespace

void raiseFault(Fault fault)
{
    if (fault == Fault::DivideByZero)
        throw DivideByZero();
    if (fault == Fault::InvalidOperation)
        throw InvalidOperation();
}

bool ConversionFactors::inRange() const
{
    const auto unit = [](double v) { return v >= 0.0 && v <= 1.0; };
    return unit(TR) && unit(TG) && unit(TB) && unit(t);
}

Fault ConversionFactors::everyColourFault() const
{
    // The two cases exclude each other: all-zero weights make the other
    // denominator 3.
    const bool greyUndefined = greyDenominator() == 0 && 1 - TR == 0 && 1 - TG == 0 && 1 - TB == 0;
    // The weights are tested as well as the sum because factors outside 0-1 can cancel: TR = 1, TG
    // = -1, TB = 0 also sums to zero, but there the fault depends on the pixel's numerator.
    const bool shadeUndefined = shadeDenominator() == 0 && TR == 0 && TG == 0 && TB == 0;
    return greyUndefined || shadeUndefined ? Fault::InvalidOperation : Fault::None;
}

bool ConversionFactors::neverFaults() const
{
    return inRange() && greyDenominator() != 0 && shadeDenominator() != 0;
}

double transparencyFraction(std::int32_t percent)
{
    double t = percent / 100.0;
    if (t > 1)
        t = 1;
    if (t < 0)
        t = 0;
    return t;
}

Fault tryConvertChannels(const ConversionFactors &f, int R, int G, int B, ConvertedChannels &out)
{
    const double r = R, g = G, b = B;

    // With the default factors, (200, 100, 50) gives C2 = 150 / 2 = 75 and o2 = 200, so mix is
    // 137.5. R2 is then 137.5 and G2 and B2 are 37.5, which round to 138, 38 and 38.
    const double numeratorC = (1 - f.TR) * r + (1 - f.TG) * g + (1 - f.TB) * b;
    const double denominatorC = f.greyDenominator();
    // Tested before dividing, since a floating-point division by zero would carry an infinity or
    // NaN onwards instead of naming the fault.
    if (denominatorC == 0)
        return zeroDenominatorFault(numeratorC);
    const double C2 = numeratorC / denominatorC;

    const double numeratorO = f.TR * r + f.TG * g + f.TB * b;
    const double denominatorO = f.shadeDenominator();
    if (denominatorO == 0)
        return zeroDenominatorFault(numeratorO);
    const double o2 = numeratorO / denominatorO;

    const double mix = f.t * C2 + (1 - f.t) * o2;
    const double R2 = f.TR * mix + (1 - f.TR) * f.t * C2;
    const double G2 = f.TG * mix + (1 - f.TG) * f.t * C2;
    const double B2 = f.TB * mix + (1 - f.TB) * f.t * C2;
    ConvertedChannels result;
    if (!roundChannel(R2, result.r) || !roundChannel(G2, result.g) || !roundChannel(B2, result.b))
        return Fault::InvalidOperation;
    // Assigned only once all three channels have rounded, so a fault leaves the caller's value
    // untouched.
    out = result;
    return Fault::None;
}

ConvertedChannels convertChannels(const ConversionFactors &f, int R, int G, int B)
{
    ConvertedChannels out;
    const Fault fault = tryConvertChannels(f, R, G, B, out);
    raiseFault(fault);
    return out;
}

} // namespace velmora
