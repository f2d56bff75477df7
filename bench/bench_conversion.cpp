// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Throughput of the pixel pass on a 6000 x 4000 24-bit picture with the
// built-in settings, against the plain scalar loop over the same formulas.
// Prints megapixels per second as the "items_per_second" counter.
#include "picture/conversion_pass.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace velmora;

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

ConversionFactors builtInFactors()
{
    ConversionFactors f;
    f.TR = 255 / 255.0;
    f.TG = 0 / 255.0;
    f.TB = 0 / 255.0;
    f.t = transparencyFraction(50);
    return f;
}

const Picture &photo()
{
    static const Picture picture = [] {
        Picture p(kWidth, kHeight, 24);
        std::mt19937 rng(42);
        std::uint8_t *bits = p.mutableBits();
        for (std::size_t i = 0; i < p.stride() * kHeight; ++i)
            bits[i] = static_cast<std::uint8_t>(rng());
        return p;
    }();
    return picture;
}

int limit(double v)
{
    long long r = std::llrint(v);
    if (r > 255)
        r = 255;
    if (r < 0)
        r = 0;
    return static_cast<int>(r);
}

// The obvious loop: one pixel at a time, every formula as written.
void plainPass(Picture &p, const ConversionFactors &f)
{
    const double TR = f.TR, TG = f.TG, TB = f.TB, t = f.t;
    for (int y = 0; y < p.height(); ++y) {
        std::uint8_t *row = p.mutableRow(y);
        for (int x = 0; x < p.width(); ++x) {
            std::uint8_t *px = row + 3 * x;
            const double B = px[0], G = px[1], R = px[2];
            const double C2 = ((1 - TR) * R + (1 - TG) * G + (1 - TB) * B) / (3 - TR - TG - TB);
            const double o2 = (TR * R + TG * G + TB * B) / (TR + TG + TB);
            px[2] = static_cast<std::uint8_t>(limit(TR * (t * C2 + (1 - t) * o2) + (1 - TR) * t * C2));
            px[1] = static_cast<std::uint8_t>(limit(TG * (t * C2 + (1 - t) * o2) + (1 - TG) * t * C2));
            px[0] = static_cast<std::uint8_t>(limit(TB * (t * C2 + (1 - t) * o2) + (1 - TB) * t * C2));
        }
    }
}

// Both run in place on a private picture, as the conversion does on the
// working picture, so neither pays for fresh pages.
void BM_ConversionPass(benchmark::State &state)
{
    const PassKernel kernel = static_cast<PassKernel>(state.range(0));
    const std::vector<PassKernel> supported = supportedPassKernels();
    if (std::find(supported.begin(), supported.end(), kernel) == supported.end()) {
        state.SkipWithError("this processor lacks the instructions");
        return;
    }
    selectPassKernel(kernel);
    Picture p = photo();
    p.mutableBits();
    const ConversionFactors f = builtInFactors();
    for (auto _ : state) {
        convertPixels(p, f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    selectPassKernel(supported.front());
}

void BM_PlainScalarLoop(benchmark::State &state)
{
    Picture p = photo();
    p.mutableBits();
    const ConversionFactors f = builtInFactors();
    for (auto _ : state) {
        plainPass(p, f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

} // namespace

// Argument: 0 AVX-512, 1 AVX2, 2 the x86-64 baseline (see PassKernel).
BENCHMARK(BM_ConversionPass)
    ->ArgName("kernel")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_PlainScalarLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
