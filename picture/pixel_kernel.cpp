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
// formulas form left to right), so hoisting them changes no bit.
struct KernelConstants {
    double TR, TG, TB;
    double oneMinusTR, oneMinusTG, oneMinusTB;
    double denominatorC, denominatorO;
    double t, oneMinusT;
    double greyR, greyG, greyB; // (1 - TR) * t, ...

    explicit KernelConstants(const ConversionFactors &f)
        : TR(f.TR), TG(f.TG), TB(f.TB), oneMinusTR(1 - f.TR), oneMinusTG(1 - f.TG), oneMinusTB(1 - f.TB),
          denominatorC(f.greyDenominator()), denominatorO(f.shadeDenominator()), t(f.t), oneMinusT(1 - f.t),
          greyR((1 - f.TR) * f.t), greyG((1 - f.TG) * f.t), greyB((1 - f.TB) * f.t)
    {
    }
};

} // namespace velmora

#endif // VELMORA_PIXEL_KERNEL_ONCE

HWY_BEFORE_NAMESPACE();
namespace velmora::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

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
    using Ints = hn::Vec<decltype(di)>;

    const auto TR = hn::Set(d, k.TR), TG = hn::Set(d, k.TG), TB = hn::Set(d, k.TB);
    const auto oneMinusTR = hn::Set(d, k.oneMinusTR), oneMinusTG = hn::Set(d, k.oneMinusTG),
               oneMinusTB = hn::Set(d, k.oneMinusTB);
    const auto denominatorC = hn::Set(d, k.denominatorC), denominatorO = hn::Set(d, k.denominatorO);
    const auto t = hn::Set(d, k.t), oneMinusT = hn::Set(d, k.oneMinusT);
    const auto greyR = hn::Set(d, k.greyR), greyG = hn::Set(d, k.greyG), greyB = hn::Set(d, k.greyB);

    // The formula on Lanes(d) pixels, each channel in a vector of doubles, in
    // the written order: products then sums (never fused), a true division,
    // and rounding half to even. The limits at 255 and 0 are the saturation
    // of the narrowing to bytes that follows, which changes no integer between
    // them. Channels come in and go out as 32-bit integers.
    const auto formula = [&](Ints b, Ints g, Ints r, Ints &outB, Ints &outG, Ints &outR) {
        const auto B = hn::PromoteTo(d, b), G = hn::PromoteTo(d, g), R = hn::PromoteTo(d, r);
        const auto C2 = hn::Div(
            hn::Add(hn::Add(hn::Mul(oneMinusTR, R), hn::Mul(oneMinusTG, G)), hn::Mul(oneMinusTB, B)), denominatorC);
        const auto o2 = hn::Div(hn::Add(hn::Add(hn::Mul(TR, R), hn::Mul(TG, G)), hn::Mul(TB, B)), denominatorO);
        const auto mix = hn::Add(hn::Mul(t, C2), hn::Mul(oneMinusT, o2));
        outR = hn::DemoteTo(di, hn::Round(hn::Add(hn::Mul(TR, mix), hn::Mul(greyR, C2))));
        outG = hn::DemoteTo(di, hn::Round(hn::Add(hn::Mul(TG, mix), hn::Mul(greyG, C2))));
        outB = hn::DemoteTo(di, hn::Round(hn::Add(hn::Mul(TB, mix), hn::Mul(greyB, C2))));
    };

#if HWY_TARGET == HWY_SCALAR
    // Vectors of one lane: a pixel at a time.
    const decltype(dHalf) d8;
    const auto convert = [&](const std::uint8_t *from, std::uint8_t *to) {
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
    const auto convert = [&](const std::uint8_t *from, std::uint8_t *to) {
        hn::Vec<decltype(d8)> b, g, r, spare;
        loadPixels<BytesPerPixel>(d8, from, b, g, r, spare);
        const auto b32 = hn::PromoteTo(di2, b), g32 = hn::PromoteTo(di2, g), r32 = hn::PromoteTo(di2, r);
        Ints lowB, lowG, lowR, highB, highG, highR;
        formula(hn::LowerHalf(di, b32), hn::LowerHalf(di, g32), hn::LowerHalf(di, r32), lowB, lowG, lowR);
        formula(hn::UpperHalf(di, b32), hn::UpperHalf(di, g32), hn::UpperHalf(di, r32), highB, highG, highR);
        const auto toBytes = [&](Ints low, Ints high) {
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
