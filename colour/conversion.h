// The colour conversion: every pixel becomes a grey level plus a shade of the
// transparent colour, weighted by the transparency.
#pragma once

#include "colour/settings.h"
#include "picture/picture.h"
#include "picture/slots.h"

#include <cstdint>
#include <vector>

namespace velmora {

// The transparent colour's channels as fractions (TR, TG, TB) and the
// transparency as a fraction limited to 0-1 (t).
struct ConversionFactors {
    double TR = 1.0;
    double TG = 0.0;
    double TB = 0.0;
    double t = 0.5;

    // True when no pixel can fault: every fraction in 0-1 keeps each result
    // a weighted mean of channels, so nothing can reach the rounding limit.
    bool inRange() const;
};

// The transparency entry's integer over 100, limited to 1 then to 0.
double transparencyFraction(std::int32_t percent);

struct ConvertedChannels {
    std::int32_t r = 0;
    std::int32_t g = 0;
    std::int32_t b = 0;
    bool operator==(const ConvertedChannels &) const = default;
};

enum class Fault { None, InvalidOperation, DivideByZero };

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

// Rewrite every pixel, as if column by column. A fault stops the pass with
// the pixels before the faulting one (in column order) converted and none
// after; a zero denominator therefore stops it before any pixel is written.
void convertPixels(Picture &picture, const ConversionFactors &f);

// The instruction sets the fast pass has code for. The widest one the
// processor runs is used; tests select each in turn to check they agree.
enum class PassKernel { Avx512, Avx2, Baseline };
std::vector<PassKernel> supportedPassKernels(); // widest first
void selectPassKernel(PassKernel kernel);

// The conversion's settings: the transparency from Edit5, then the
// transparent colour from Edit1-Edit3.
ConversionFactors conversionFactors(const Settings &settings);
// The opposite colour (Edit7, Edit6, Edit4) converted with f and not limited,
// into Edit8-Edit10 and Shape3.
void showConvertedOpposite(Settings &settings, const ConversionFactors &f);

// The "色変換" action: complement calculation, transparency, working picture
// from the conversion source, the pass, the result back into the source, and
// the converted opposite colour into Edit8-Edit10 and Shape3. A failure stops
// it where it happens, leaving what was done before.
void colourConversion(Settings &settings, PictureSlots &slots);
// The same after its first step, the complement calculation, for a caller
// that has just run that calculation itself.
void convertAfterComplement(Settings &settings, PictureSlots &slots);

} // namespace velmora
