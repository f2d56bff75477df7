// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Throughput of the pixel pass on a 6000 x 4000 24-bit picture with the
// built-in settings: the kernel on one thread for each instruction set it was
// compiled for that this processor runs, the whole pass on every core, and the
// plain scalar loop over the same formulas. Then the kernel alone, on one row
// that stays in the cache, where memory's pace does not hide its own. Prints
// pixels per second as the "items_per_second" counter.
#include "picture/conversion_pass.h"
#include "picture/pixel_kernel.h"

#include <benchmark/benchmark.h>
#include <hwy/targets.h>

#include <cmath>
#include <random>
#include <string>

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

// Every benchmark runs in place on a private picture, as the conversion does
// on the working picture, so none pays for fresh pages.
Picture privatePhoto()
{
    Picture p = photo();
    p.mutableBits();
    return p;
}

// One thread, one instruction set: the kernel row by row.
void BM_KernelPerThread(benchmark::State &state, std::int64_t target)
{
    hwy::SetSupportedTargetsForTest(target);
    Picture p = privatePhoto();
    const ConversionFactors f = builtInFactors();
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y)
            convertPixelBytes(f, p.row(y), p.mutableRow(y), kWidth, 3);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    hwy::SetSupportedTargetsForTest(0);
}

// One thread, one instruction set, one row converted again and again in
// place: the kernel's own pace, without the picture's way to and from memory.
void BM_KernelInCache(benchmark::State &state, std::int64_t target)
{
    hwy::SetSupportedTargetsForTest(target);
    Picture p = privatePhoto();
    const ConversionFactors f = builtInFactors();
    for (auto _ : state) {
        convertPixelBytes(f, p.row(0), p.mutableRow(0), kWidth, 3);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth);
    hwy::SetSupportedTargetsForTest(0);
}

// The whole pass as the program runs it: every core, the best instruction set.
void BM_ConversionPass(benchmark::State &state)
{
    Picture p = privatePhoto();
    const ConversionFactors f = builtInFactors();
    for (auto _ : state) {
        convertPixels(p, f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_PlainScalarLoop(benchmark::State &state)
{
    Picture p = privatePhoto();
    const ConversionFactors f = builtInFactors();
    for (auto _ : state) {
        plainPass(p, f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // A family of benchmarks with one member for each instruction set.
    const auto forEachTarget = [](const char *family, void (*run)(benchmark::State &, std::int64_t),
                                   benchmark::TimeUnit unit, double minTime) {
        for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
            benchmark::RegisterBenchmark(
                (std::string(family) + "/" + hwy::TargetName(target)).c_str(), run, target)
                ->Unit(unit)
                ->UseRealTime()
                ->MinTime(minTime);
        }
    };
    forEachTarget("KernelPerThread", BM_KernelPerThread, benchmark::kMillisecond, 2.0);
    benchmark::RegisterBenchmark("ConversionPass/AllCores", BM_ConversionPass)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(2.0);
    benchmark::RegisterBenchmark("PlainScalarLoop/PerThread", BM_PlainScalarLoop)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(2.0);
    forEachTarget("KernelInCache", BM_KernelInCache, benchmark::kMicrosecond, 1.0);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
