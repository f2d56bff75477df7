// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Highway compiles the part between HWY_BEFORE_NAMESPACE and
// HWY_AFTER_NAMESPACE once for every instruction set it targets, by including
// this file again for each; the rest is compiled once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "picture/pixel_kernel.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#ifndef VELMORA_PIXEL_KERNEL_ONCE
#define VELMORA_PIXEL_KERNEL_ONCE

#include "picture/pixel_kernel.h"

#include <cstring>

namespace velmora {

// Every constant here is a value the written formulas compute anyway before
// the first product that uses it (1 - TR, and (1 - TR) * t which the
// formulas form left to right), so hoisting them changes no bit. The
// reciprocals of the denominators are the kernel's own: see quotient().
struct KernelConstants {
    double TR, TG, TB;
    double oneMinusTR, oneMinusTG, oneMinusTB;
    double denominatorC, denominatorO;
    double reciprocalC, reciprocalO; // 1 / denominatorC, correctly rounded
    double t, oneMinusT;
    double greyR, greyG, greyB; // (1 - TR) * t, ...

    explicit KernelConstants(const ConversionFactors &f)
        : TR(f.TR), TG(f.TG), TB(f.TB), oneMinusTR(1 - f.TR), oneMinusTG(1 - f.TG), oneMinusTB(1 - f.TB),
          denominatorC(f.greyDenominator()), denominatorO(f.shadeDenominator()),
          reciprocalC(1 / denominatorC), reciprocalO(1 / denominatorO), t(f.t), oneMinusT(1 - f.t),
          greyR((1 - f.TR) * f.t), greyG((1 - f.TG) * f.t), greyB((1 - f.TB) * f.t)
    {
    }
};

} // namespace velmora

// The loop's body is a lambda called for every vector of pixels and for the
// last few; left to itself the compiler calls it out of line and fetches
// every constant through its captures on every call.
#if defined(__GNUC__) || defined(__clang__)
#define VELMORA_INLINE_LAMBDA __attribute__((always_inline))
#else
#define VELMORA_INLINE_LAMBDA
#endif

#endif // VELMORA_PIXEL_KERNEL_ONCE

HWY_BEFORE_NAMESPACE();
namespace velmora::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// x / d rounded to nearest, for a denominator d that is the same for every
// pixel of a conversion, with y its correctly rounded reciprocal.
//
// A divider works through a vector of doubles at a fraction of the
// multipliers' pace on many processors. Where fused multiply-adds are native,
// the quotient comes from multiplications instead, by Markstein's theorem: if
// y approximates 1/d with a relative error below 2^-53, q is within one ulp
// of x/d (one of its two neighbours), d is finite and not zero and nothing
// overflows or underflows, then the remainder r = x - q*d is a double, which
// one fused multiply-add gives exactly, and q + r*y rounded once (a second
// one) is x/d correctly rounded.
//
// What the conversion gives the theorem: the kernel runs only on factors
// within 0-1 and denominators that are not zero (neverFaults), so d lies
// between about 1/255 and 3 and x (non-negative weights times channels) is 0
// or between about 1/255 and 765; quotients, products and remainders stay
// far from both ends of the exponent range, and x = 0 gives +0 throughout, as
// the division does. y = 1/d is one true division rounded to nearest: its
// relative error is below 2^-53.
//
// The product x*y rounded is not always within one ulp, though: when x's
// significand is smaller than d's it can miss by up to one and a half
// (x = 0x1.ffffffffe1a5ap+0, d = 0x1.ffffffffe1a5bp+0 give 1, while x/d lies
// between 1 - 2^-52 and 1 - 2^-53). So a first correction takes the product
// to one of x/d's neighbours: q + r*y is then within a few 2^-53 of an ulp of
// x/d whether or not r was exact, and rounding it lands on a neighbour. The
// second correction meets every condition and is exact. (One correction
// alone was right in every case tried, but that is not what the theorem
// says; the second costs about a tenth of the kernel's speed.)
//
// Each fused multiply-add rounds once, where the formula's division rounds
// once: this is the one place in the program where fusing is right. The
// exhaustive test of the kernel holds it to the division on every target.
template <class V> HWY_INLINE V quotient(V x, V denominator, V reciprocal)
{
#if HWY_NATIVE_FMA
    V q = hn::Mul(x, reciprocal);
    for (int correction = 0; correction < 2; ++correction)
        q = hn::MulAdd(hn::NegMulAdd(q, denominator, x), reciprocal, q);
    return q;
#else
    (void)reciprocal;
    return hn::Div(x, denominator);
#endif
}

template <int BytesPerPixel, class D8, class Bytes = hn::Vec<D8>>
HWY_INLINE void loadPixels(D8 d8, const std::uint8_t *from, Bytes &b, Bytes &g, Bytes &r, Bytes &spare)
{
    if constexpr (BytesPerPixel == 3)
        hn::LoadInterleaved3(d8, from, b, g, r);
    else
        hn::LoadInterleaved4(d8, from, b, g, r, spare);
}

template <int BytesPerPixel, class D8, class Bytes = hn::Vec<D8>>
HWY_INLINE void storePixels(D8 d8, Bytes b, Bytes g, Bytes r, Bytes spare, std::uint8_t *to)
{
    if constexpr (BytesPerPixel == 3)
        hn::StoreInterleaved3(b, g, r, d8, to);
    else
        hn::StoreInterleaved4(b, g, r, spare, d8, to);
}

template <int BytesPerPixel>
void ConvertRun(const KernelConstants &k, const std::uint8_t *src, std::uint8_t *dst, std::size_t n)
{
    const hn::ScalableTag<double> d;
    const hn::Rebind<std::int32_t, decltype(d)> di;
    const hn::Rebind<std::uint8_t, decltype(d)> dHalf; // one byte for each double
    const hn::RebindToUnsigned<decltype(d)> du64;
    const hn::Rebind<std::uint32_t, decltype(d)> du32;
    using Ints = hn::Vec<decltype(di)>;

    const auto TR = hn::Set(d, k.TR), TG = hn::Set(d, k.TG), TB = hn::Set(d, k.TB);
    const auto oneMinusTR = hn::Set(d, k.oneMinusTR), oneMinusTG = hn::Set(d, k.oneMinusTG),
               oneMinusTB = hn::Set(d, k.oneMinusTB);
    const auto denominatorC = hn::Set(d, k.denominatorC), denominatorO = hn::Set(d, k.denominatorO);
    const auto reciprocalC = hn::Set(d, k.reciprocalC), reciprocalO = hn::Set(d, k.reciprocalO);
    const auto t = hn::Set(d, k.t), oneMinusT = hn::Set(d, k.oneMinusT);
    const auto greyR = hn::Set(d, k.greyR), greyG = hn::Set(d, k.greyG), greyB = hn::Set(d, k.greyB);

    // Rounding half to even, to a 32-bit integer, with one addition: 1.5 *
    // 2^52 plus a value v below 2^51 in magnitude is a double whose ulp is 1,
    // so the addition itself rounds v to an integer, half to even (the sum's
    // last bit is v's units bit, since 1.5 * 2^52 is even), and that integer
    // is the low 32 bits of the sum's bits, two's complement. The kernel's
    // results lie within 0-255 give or take a few ulps: with every factor
    // within 0-1, C2 and o2 are weighted means of the channels and each
    // result a weighted mean of those.
    const auto roundingBias = hn::Set(d, 0x1.8p52);
    const auto roundToInt = [&](hn::Vec<decltype(d)> v) VELMORA_INLINE_LAMBDA {
        return hn::BitCast(di, hn::TruncateTo(du32, hn::BitCast(du64, hn::Add(v, roundingBias))));
    };

    // The formula on Lanes(d) pixels, each channel in a vector of doubles, in
    // the written order: products then sums (never fused), the correctly
    // rounded quotient, and rounding half to even. The limits at 255 and 0
    // are the saturation of the narrowing to bytes that follows, which
    // changes no integer between them. Channels come in and go out as 32-bit
    // integers.
    const auto formula
        = [&](Ints b, Ints g, Ints r, Ints &outB, Ints &outG, Ints &outR) VELMORA_INLINE_LAMBDA {
              const auto B = hn::PromoteTo(d, b), G = hn::PromoteTo(d, g), R = hn::PromoteTo(d, r);
              const auto C2 = quotient(
                  hn::Add(hn::Add(hn::Mul(oneMinusTR, R), hn::Mul(oneMinusTG, G)), hn::Mul(oneMinusTB, B)),
                  denominatorC, reciprocalC);
              const auto o2 = quotient(hn::Add(hn::Add(hn::Mul(TR, R), hn::Mul(TG, G)), hn::Mul(TB, B)),
                  denominatorO, reciprocalO);
              const auto mix = hn::Add(hn::Mul(t, C2), hn::Mul(oneMinusT, o2));
              outR = roundToInt(hn::Add(hn::Mul(TR, mix), hn::Mul(greyR, C2)));
              outG = roundToInt(hn::Add(hn::Mul(TG, mix), hn::Mul(greyG, C2)));
              outB = roundToInt(hn::Add(hn::Mul(TB, mix), hn::Mul(greyB, C2)));
          };

#if HWY_TARGET == HWY_SCALAR
    // Vectors of one lane: a pixel at a time.
    const decltype(dHalf) d8;
    const auto convert = [&](const std::uint8_t *from, std::uint8_t *to) VELMORA_INLINE_LAMBDA {
        hn::Vec<decltype(d8)> b, g, r, spare;
        loadPixels<BytesPerPixel>(d8, from, b, g, r, spare);
        Ints outB, outG, outR;
        formula(hn::PromoteTo(di, b), hn::PromoteTo(di, g), hn::PromoteTo(di, r), outB, outG, outR);
        storePixels<BytesPerPixel>(
            d8, hn::DemoteTo(d8, outB), hn::DemoteTo(d8, outG), hn::DemoteTo(d8, outR), spare, to);
    };
#else
    // Twice as many pixels as doubles in a vector: one vector of each
    // channel's bytes feeds two of doubles, which halves the shuffling that
    // splits pixels into channels and puts them back together.
    const hn::Twice<decltype(dHalf)> d8;
    const hn::Twice<decltype(di)> di2;
    const auto convert = [&](const std::uint8_t *from, std::uint8_t *to) VELMORA_INLINE_LAMBDA {
        hn::Vec<decltype(d8)> b, g, r, spare;
        loadPixels<BytesPerPixel>(d8, from, b, g, r, spare);
        const auto b32 = hn::PromoteTo(di2, b), g32 = hn::PromoteTo(di2, g), r32 = hn::PromoteTo(di2, r);
        Ints lowB, lowG, lowR, highB, highG, highR;
        formula(hn::LowerHalf(di, b32), hn::LowerHalf(di, g32), hn::LowerHalf(di, r32), lowB, lowG, lowR);
        formula(hn::UpperHalf(di, b32), hn::UpperHalf(di, g32), hn::UpperHalf(di, r32), highB, highG, highR);
        const auto toBytes = [&](Ints low, Ints high) VELMORA_INLINE_LAMBDA {
            if constexpr (hn::MaxLanes(di) * sizeof(std::int32_t) == 16) {
                // A pair of whole 128-bit blocks narrows in order in one step.
                const hn::Repartition<std::int16_t, decltype(di)> di16;
                return hn::DemoteTo(d8, hn::ReorderDemote2To(di16, low, high));
            } else {
                return hn::DemoteTo(d8, hn::Combine(di2, high, low));
            }
        };
        storePixels<BytesPerPixel>(
            d8, toBytes(lowB, highB), toBytes(lowG, highG), toBytes(lowR, highR), spare, to);
    };
#endif
    const std::size_t lanes = hn::Lanes(d8);

    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes)
        convert(src + i * BytesPerPixel, dst + i * BytesPerPixel);
    if (i == n)
        return;
    // The last few pixels go through a whole vector's worth of scratch, so
    // nothing is read or written past the run.
    alignas(64) std::uint8_t scratch[2 * HWY_MAX_BYTES / sizeof(double) * BytesPerPixel] = {};
    const std::size_t rest = (n - i) * BytesPerPixel;
    std::memcpy(scratch, src + i * BytesPerPixel, rest);
    convert(scratch, scratch);
    std::memcpy(dst + i * BytesPerPixel, scratch, rest);
}

void ConvertPixelRun(
    const KernelConstants &k, const std::uint8_t *src, std::uint8_t *dst, std::size_t n, int bytesPerPixel)
{
    if (bytesPerPixel == 3)
        ConvertRun<3>(k, src, dst, n);
    else
        ConvertRun<4>(k, src, dst, n);
}

} // namespace velmora::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace velmora {

HWY_EXPORT(ConvertPixelRun);

std::size_t convertPixelBytes(
    const ConversionFactors &f, const std::uint8_t *src, std::uint8_t *dst, std::size_t n, int bytesPerPixel)
{
    if (f.neverFaults()) {
        HWY_DYNAMIC_DISPATCH(ConvertPixelRun)(KernelConstants(f), src, dst, n, bytesPerPixel);
        return n;
    }
    // Settings that may fault (entries outside 0-255, or a white or black
    // opposite colour) are rare: the plain formula finds where, pixel by pixel.
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t *p = src + i * bytesPerPixel;
        std::uint8_t *q = dst + i * bytesPerPixel;
        ConvertedChannels c;
        if (tryConvertChannels(f, p[2], p[1], p[0], c) != Fault::None)
            return i;
        q[0] = static_cast<std::uint8_t>(limitChannel(c.b));
        q[1] = static_cast<std::uint8_t>(limitChannel(c.g));
        q[2] = static_cast<std::uint8_t>(limitChannel(c.r));
        if (bytesPerPixel == 4)
            q[3] = p[3];
    }
    return n;
}

} // namespace velmora
#endif // HWY_ONCE
