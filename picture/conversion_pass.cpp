// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The pixel pass. Each pixel depends only on its own old value, so the pass
// may run rows on every core and many pixels per instruction; what it must
// keep is the bits of the plain double-precision evaluation and, when a pixel
// faults, the column-by-column boundary of what was written.
#include "picture/conversion_pass.h"

#include "base/errors.h"
#include "base/parallel.h"

#include <immintrin.h>

// The vector helpers below are always inlined into callers compiled for the
// same instruction set, so no vector value crosses a call boundary. GCC 12
// also reports its own AVX-512 intrinsics as reading uninitialised values.
#pragma GCC diagnostic ignored "-Wpsabi"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <vector>

namespace velmora {

namespace {

// Every constant here is a value the written formulas compute anyway before
// the first product that uses it (1 - TR, and (1 - TR) * t which the
// formulas form left to right), so hoisting them changes no bit.
struct PassConstants {
    double TR, TG, TB;
    double oneMinusTR, oneMinusTG, oneMinusTB;
    double denominatorC, denominatorO;
    double t, oneMinusT;
    double greyR, greyG, greyB; // (1 - TR) * t, ...

    explicit PassConstants(const ConversionFactors &f)
        : TR(f.TR), TG(f.TG), TB(f.TB), oneMinusTR(1 - f.TR), oneMinusTG(1 - f.TG), oneMinusTB(1 - f.TB),
          denominatorC(3 - f.TR - f.TG - f.TB), denominatorO(f.TR + f.TG + f.TB), t(f.t), oneMinusT(1 - f.t),
          greyR((1 - f.TR) * f.t), greyG((1 - f.TG) * f.t), greyB((1 - f.TB) * f.t)
    {
    }
};

// Only used when no result can leave 0-255 by more than rounding noise, so
// rounding in double and limiting equals rounding to a 64-bit integer first.
// Adding and then subtracting 1.5 * 2^52 rounds any |v| < 2^51 to an integer
// in the current rounding mode (to nearest, halves to even), exactly as rint
// does, without the library call that rint costs before SSE4.1.
inline std::uint8_t limitedByte(double v)
{
    constexpr double kRounder = 0x1.8p52;
    double r = (v + kRounder) - kRounder;
    r = r > 255.0 ? 255.0 : r;
    r = r < 0.0 ? 0.0 : r;
    return static_cast<std::uint8_t>(static_cast<int>(r));
}

// One pixel at a time: the x86-64 baseline, and the last few pixels of a
// span in the vector variants.
template <int Step>
inline void convertSpanScalar(const PassConstants &k, const std::uint8_t *src, std::uint8_t *dst, int n)
{
    for (int i = 0; i < n; ++i) {
        const std::uint8_t *p = src + i * Step;
        std::uint8_t *q = dst + i * Step;
        const double B = p[0], G = p[1], R = p[2];
        const double C2 = (k.oneMinusTR * R + k.oneMinusTG * G + k.oneMinusTB * B) / k.denominatorC;
        const double o2 = (k.TR * R + k.TG * G + k.TB * B) / k.denominatorO;
        const double mix = k.t * C2 + k.oneMinusT * o2;
        q[0] = limitedByte(k.TB * mix + k.greyB * C2);
        q[1] = limitedByte(k.TG * mix + k.greyG * C2);
        q[2] = limitedByte(k.TR * mix + k.greyR * C2);
        if constexpr (Step == 4)
            q[3] = p[3];
    }
}

// The spans are read from a buffer with at least 16 bytes to spare after the
// last pixel, so the vector variants may load a little past it; they never
// store past the span.
#define VELMORA_AVX2 gnu::target("avx2")

// Round half to even and narrow to 32-bit integers, limiting at 255. With
// every fraction in 0-1 each result is a sum of products of non-negative
// values, so it cannot fall below 0 and the lower limit has nothing to do.
[[VELMORA_AVX2, gnu::always_inline]] inline __m128i limitedAvx2(__m256d v)
{
    const __m256d r = _mm256_round_pd(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    return _mm256_cvttpd_epi32(_mm256_min_pd(r, _mm256_set1_pd(255.0)));
}

template <int Step>
[[VELMORA_AVX2, gnu::always_inline]] inline void convertSpanAvx2(
    const PassConstants &k, const std::uint8_t *src, std::uint8_t *dst, int n)
{
    // Bytes of 4 pixels to planes of 4 (blue, green, red, spare) and back.
    alignas(16) std::uint8_t split[16], merge[16];
    for (int j = 0; j < 4; ++j)
        for (int c = 0; c < 4; ++c) {
            split[4 * c + j] = static_cast<std::uint8_t>(c < Step ? Step * j + c : 0x80);
            if (c < Step)
                merge[Step * j + c] = static_cast<std::uint8_t>(4 * c + j);
        }
    for (int b = 4 * Step; b < 16; ++b)
        merge[b] = 0x80;
    const __m128i splitIndex = _mm_load_si128(reinterpret_cast<const __m128i *>(split));
    const __m128i mergeIndex = _mm_load_si128(reinterpret_cast<const __m128i *>(merge));

    const __m256d oneMinusTR = _mm256_set1_pd(k.oneMinusTR), oneMinusTG = _mm256_set1_pd(k.oneMinusTG),
                  oneMinusTB = _mm256_set1_pd(k.oneMinusTB);
    const __m256d TR = _mm256_set1_pd(k.TR), TG = _mm256_set1_pd(k.TG), TB = _mm256_set1_pd(k.TB);
    const __m256d denominatorC = _mm256_set1_pd(k.denominatorC),
                  denominatorO = _mm256_set1_pd(k.denominatorO);
    const __m256d t = _mm256_set1_pd(k.t), oneMinusT = _mm256_set1_pd(k.oneMinusT);
    const __m256d greyR = _mm256_set1_pd(k.greyR), greyG = _mm256_set1_pd(k.greyG),
                  greyB = _mm256_set1_pd(k.greyB);

    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i planes = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i * Step)), splitIndex);
        const __m256d B = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(planes));
        const __m256d G = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_srli_si128(planes, 4)));
        const __m256d R = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_srli_si128(planes, 8)));

        const __m256d C2 = _mm256_div_pd(
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(oneMinusTR, R), _mm256_mul_pd(oneMinusTG, G)),
                _mm256_mul_pd(oneMinusTB, B)),
            denominatorC);
        const __m256d o2 = _mm256_div_pd(
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(TR, R), _mm256_mul_pd(TG, G)), _mm256_mul_pd(TB, B)),
            denominatorO);
        const __m256d mix = _mm256_add_pd(_mm256_mul_pd(t, C2), _mm256_mul_pd(oneMinusT, o2));
        const __m128i outB = limitedAvx2(_mm256_add_pd(_mm256_mul_pd(TB, mix), _mm256_mul_pd(greyB, C2)));
        const __m128i outG = limitedAvx2(_mm256_add_pd(_mm256_mul_pd(TG, mix), _mm256_mul_pd(greyG, C2)));
        const __m128i outR = limitedAvx2(_mm256_add_pd(_mm256_mul_pd(TR, mix), _mm256_mul_pd(greyR, C2)));
        const __m128i spare = _mm_cvtepu8_epi32(_mm_srli_si128(planes, 12));

        const __m128i outPlanes
            = _mm_packus_epi16(_mm_packus_epi32(outB, outG), _mm_packus_epi32(outR, spare));
        const __m128i packed = _mm_shuffle_epi8(outPlanes, mergeIndex);
        if constexpr (Step == 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i * Step), packed);
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + i * Step), packed);
            const auto last = static_cast<std::uint32_t>(_mm_extract_epi32(packed, 2));
            std::memcpy(dst + i * Step + 8, &last, 4);
        }
    }
    convertSpanScalar<Step>(k, src + i * Step, dst + i * Step, n - i);
}

[[VELMORA_AVX2]] void span24Avx2(const PassConstants &k, const std::uint8_t *src, std::uint8_t *dst, int n)
{
    convertSpanAvx2<3>(k, src, dst, n);
}

[[VELMORA_AVX2]] void span32Avx2(const PassConstants &k, const std::uint8_t *src, std::uint8_t *dst, int n)
{
    convertSpanAvx2<4>(k, src, dst, n);
}

void span24Baseline(const PassConstants &k, const std::uint8_t *src, std::uint8_t *dst, int n)
{
    convertSpanScalar<3>(k, src, dst, n);
}

void span32Baseline(const PassConstants &k, const std::uint8_t *src, std::uint8_t *dst, int n)
{
    convertSpanScalar<4>(k, src, dst, n);
}

using SpanFunction = void (*)(const PassConstants &, const std::uint8_t *, std::uint8_t *, int);

// With AVX-512 the bytes of 8 pixels are split into channel planes and put
// back with one byte permutation each way, and the masked loads and stores
// never touch a byte past the span.
#define VELMORA_AVX512 gnu::target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi")

// Round half to even and narrow to bytes, limiting at 255. With every
// fraction in 0-1 each result is a sum of products of non-negative values, so
// it cannot fall below 0 and the lower limit has nothing to do.
[[VELMORA_AVX512, gnu::always_inline]] inline __m128i limitedAvx512(__m512d v)
{
    const __m256i rounded = _mm512_cvt_roundpd_epi32(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    return _mm256_cvtusepi32_epi8(rounded);
}

template <int Step>
[[VELMORA_AVX512, gnu::always_inline]] inline void convertSpanAvx512(
    const PassConstants &k, const std::uint8_t *src, std::uint8_t *dst, int n)
{
    // Byte j of each plane (blue, green, red, spare) comes from byte Step*j + c.
    alignas(32) std::uint8_t split[32], merge[32];
    for (int j = 0; j < 8; ++j)
        for (int c = 0; c < 4; ++c) {
            split[8 * c + j] = static_cast<std::uint8_t>(c < Step ? Step * j + c : 0);
            if (c < Step)
                merge[Step * j + c] = static_cast<std::uint8_t>(8 * c + j);
        }
    for (int b = 8 * Step; b < 32; ++b)
        merge[b] = 0;
    const __m256i splitIndex = _mm256_load_si256(reinterpret_cast<const __m256i *>(split));
    const __m256i mergeIndex = _mm256_load_si256(reinterpret_cast<const __m256i *>(merge));
    const __mmask32 bytes = Step == 3 ? 0x00FFFFFFu : 0xFFFFFFFFu;

    const __m512d oneMinusTR = _mm512_set1_pd(k.oneMinusTR), oneMinusTG = _mm512_set1_pd(k.oneMinusTG),
                  oneMinusTB = _mm512_set1_pd(k.oneMinusTB);
    const __m512d TR = _mm512_set1_pd(k.TR), TG = _mm512_set1_pd(k.TG), TB = _mm512_set1_pd(k.TB);
    const __m512d denominatorC = _mm512_set1_pd(k.denominatorC),
                  denominatorO = _mm512_set1_pd(k.denominatorO);
    const __m512d t = _mm512_set1_pd(k.t), oneMinusT = _mm512_set1_pd(k.oneMinusT);
    const __m512d greyR = _mm512_set1_pd(k.greyR), greyG = _mm512_set1_pd(k.greyG),
                  greyB = _mm512_set1_pd(k.greyB);

    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i packed = _mm256_maskz_loadu_epi8(bytes, src + i * Step);
        const __m256i planes = _mm256_permutexvar_epi8(splitIndex, packed);
        const __m128i blueGreen = _mm256_castsi256_si128(planes);
        const __m128i redSpare = _mm256_extracti128_si256(planes, 1);
        const __m512d B = _mm512_cvtepi32_pd(_mm256_cvtepu8_epi32(blueGreen));
        const __m512d G = _mm512_cvtepi32_pd(_mm256_cvtepu8_epi32(_mm_srli_si128(blueGreen, 8)));
        const __m512d R = _mm512_cvtepi32_pd(_mm256_cvtepu8_epi32(redSpare));

        const __m512d C2 = _mm512_div_pd(
            _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(oneMinusTR, R), _mm512_mul_pd(oneMinusTG, G)),
                _mm512_mul_pd(oneMinusTB, B)),
            denominatorC);
        const __m512d o2 = _mm512_div_pd(
            _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(TR, R), _mm512_mul_pd(TG, G)), _mm512_mul_pd(TB, B)),
            denominatorO);
        const __m512d mix = _mm512_add_pd(_mm512_mul_pd(t, C2), _mm512_mul_pd(oneMinusT, o2));
        const __m128i outB = limitedAvx512(_mm512_add_pd(_mm512_mul_pd(TB, mix), _mm512_mul_pd(greyB, C2)));
        const __m128i outG = limitedAvx512(_mm512_add_pd(_mm512_mul_pd(TG, mix), _mm512_mul_pd(greyG, C2)));
        const __m128i outR = limitedAvx512(_mm512_add_pd(_mm512_mul_pd(TR, mix), _mm512_mul_pd(greyR, C2)));

        // The spare plane (32 bits) goes back untouched.
        const __m128i high = _mm_unpacklo_epi64(outR, _mm_srli_si128(redSpare, 8));
        const __m256i outPlanes = _mm256_set_m128i(high, _mm_unpacklo_epi64(outB, outG));
        _mm256_mask_storeu_epi8(dst + i * Step, bytes, _mm256_permutexvar_epi8(mergeIndex, outPlanes));
    }
    convertSpanScalar<Step>(k, src + i * Step, dst + i * Step, n - i);
}

[[VELMORA_AVX512]] void span24Avx512(
    const PassConstants &k, const std::uint8_t *src, std::uint8_t *dst, int n)
{
    convertSpanAvx512<3>(k, src, dst, n);
}

[[VELMORA_AVX512]] void span32Avx512(
    const PassConstants &k, const std::uint8_t *src, std::uint8_t *dst, int n)
{
    convertSpanAvx512<4>(k, src, dst, n);
}

struct SpanFunctions {
    SpanFunction bgr24;
    SpanFunction bgrx32;
};

bool runs(PassKernel kernel)
{
    __builtin_cpu_init();
    switch (kernel) {
    case PassKernel::Avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
            && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl")
            && __builtin_cpu_supports("avx512vbmi");
    case PassKernel::Avx2:
        return __builtin_cpu_supports("avx2");
    case PassKernel::Baseline:
        return true;
    }
    return false;
}

SpanFunctions functionsOf(PassKernel kernel)
{
    switch (kernel) {
    case PassKernel::Avx512:
        return {span24Avx512, span32Avx512};
    case PassKernel::Avx2:
        return {span24Avx2, span32Avx2};
    case PassKernel::Baseline:
        break;
    }
    return {span24Baseline, span32Baseline};
}

std::atomic<PassKernel> &chosenKernel()
{
    static std::atomic<PassKernel> chosen{supportedPassKernels().front()};
    return chosen;
}

// Pixels per span: small enough that a span's bytes stay in the first-level cache.
constexpr int kSpan = 512;

void convertRowFast(
    const PassConstants &k, int bytesPerPixel, const std::uint8_t *src, std::uint8_t *dst, int width)
{
    alignas(64) std::uint8_t buffer[kSpan * 4 + 16];
    const SpanFunctions functions = functionsOf(chosenKernel().load(std::memory_order_relaxed));
    const SpanFunction span = bytesPerPixel == 3 ? functions.bgr24 : functions.bgrx32;
    for (int x = 0; x < width; x += kSpan) {
        const int n = std::min(kSpan, width - x);
        const std::size_t offset = static_cast<std::size_t>(x) * bytesPerPixel;
        // Through a small buffer, so a row converted in place never aliases.
        std::memcpy(buffer, src + offset, static_cast<std::size_t>(n) * bytesPerPixel);
        span(k, buffer, dst + offset, n);
    }
}

// Where a pass reads and writes. A picture that shares its storage gets
// fresh storage and is converted from the shared rows, which saves copying
// rows that are about to be overwritten; otherwise it converts in place.
struct Rewrite {
    Picture old; // holds the shared rows while they are read
    const std::uint8_t *from = nullptr;
    std::uint8_t *to = nullptr;

    explicit Rewrite(Picture &picture)
    {
        if (picture.pixelsShared()) {
            old = picture;
            to = picture.bitsForOverwrite();
            from = old.bits();
        } else {
            to = picture.mutableBits();
            from = to;
        }
    }
};

long long pixelCount(const Picture &picture)
{
    return static_cast<long long>(picture.width()) * picture.height();
}

// Where a pass must stop: the first faulting pixel in column order, given the
// first faulting x of every row (width when the row has none).
struct StopPoint {
    int x = std::numeric_limits<int>::max();
    int y = 0;

    bool faulted(int width) const { return x < width; }
    // Pixels of row y that come before the stop point in column order.
    int convertedInRow(int y0, int width) const
    {
        if (!faulted(width))
            return width;
        return x + (y0 < y ? 1 : 0);
    }
};

StopPoint stopPointFrom(const std::vector<int> &firstFaultInRow)
{
    StopPoint stop;
    for (std::size_t y = 0; y < firstFaultInRow.size(); ++y) {
        if (firstFaultInRow[y] < stop.x) {
            stop.x = firstFaultInRow[y];
            stop.y = static_cast<int>(y);
        }
    }
    return stop;
}

Fault convertColour(const ConversionFactors &f, ColourValue colour, ColourValue &out)
{
    ConvertedChannels c;
    const Fault fault = tryConvertChannels(f, redOf(colour), greenOf(colour), blueOf(colour), c);
    if (fault == Fault::None)
        out = composeColour(limitChannel(c.r), limitChannel(c.g), limitChannel(c.b));
    return fault;
}

// Formats whose pixels are small numbers (palette indices, 16-bit words):
// convert each value that occurs once, then map the pixels.
void convertByTable(Picture &picture, const ConversionFactors &f)
{
    const int w = picture.width(), h = picture.height();
    const int bpp = picture.bitsPerPixel();
    const bool indexed = picture.layout() == PixelLayout::Indexed;
    const Rewrite rewrite(picture);
    const std::size_t stride = picture.stride();
    const auto sourceRow = [&](int y) { return rewrite.from + static_cast<std::size_t>(y) * stride; };
    const auto valueAt = [&](const std::uint8_t *row, int x) -> std::uint32_t {
        switch (bpp) {
        case 16:
            return static_cast<std::uint32_t>(row[2 * x] | (row[2 * x + 1] << 8));
        case 8:
            return row[x];
        case 4:
            return (row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
        default:
            return (row[x / 8] >> (7 - x % 8)) & 1;
        }
    };

    const std::size_t values = std::size_t{1} << bpp;
    std::vector<std::uint8_t> used(values, 0);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t *row = sourceRow(y);
        for (int x = 0; x < w; ++x)
            used[valueAt(row, x)] = 1;
    }

    // A one-pixel scratch row to read and write single values in the
    // picture's own format, palette and masks included.
    std::uint8_t scratch[4] = {};
    std::vector<std::uint32_t> mapped(values);
    std::vector<std::uint8_t> faulty(values, 0);
    bool anyFault = false;
    for (std::size_t v = 0; v < values; ++v) {
        if (!used[v])
            continue;
        std::uint32_t result = static_cast<std::uint32_t>(v);
        if (indexed) {
            const ColourValue colour = v < picture.palette().size() ? picture.palette()[v] : 0;
            ColourValue converted;
            if (convertColour(f, colour, converted) == Fault::None)
                result = static_cast<std::uint32_t>(nearestPaletteIndex(picture.palette(), converted));
            else
                faulty[v] = 1;
        } else {
            scratch[0] = static_cast<std::uint8_t>(v);
            scratch[1] = static_cast<std::uint8_t>(v >> 8);
            ColourValue converted;
            if (convertColour(f, picture.pixelInRow(scratch, 0), converted) == Fault::None) {
                picture.setPixelInRow(scratch, 0, converted);
                result = static_cast<std::uint32_t>(scratch[0] | (scratch[1] << 8));
            } else {
                faulty[v] = 1;
            }
        }
        anyFault = anyFault || faulty[v];
        mapped[v] = result;
    }

    StopPoint stop;
    if (anyFault) {
        std::vector<int> firstFault(static_cast<std::size_t>(h), w);
        for (int y = 0; y < h; ++y) {
            const std::uint8_t *row = sourceRow(y);
            for (int x = 0; x < w; ++x) {
                if (faulty[valueAt(row, x)]) {
                    firstFault[static_cast<std::size_t>(y)] = x;
                    break;
                }
            }
        }
        stop = stopPointFrom(firstFault);
    }

    parallelFor(h, pixelCount(picture), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const std::uint8_t *from = sourceRow(y);
            std::uint8_t *to = rewrite.to + static_cast<std::size_t>(y) * stride;
            if (from != to)
                std::memcpy(to, from, stride);
            const int n = stop.convertedInRow(y, w);
            for (int x = 0; x < n; ++x) {
                const std::uint32_t v = mapped[valueAt(from, x)];
                switch (bpp) {
                case 16:
                    to[2 * x] = static_cast<std::uint8_t>(v);
                    to[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
                    break;
                case 8:
                    to[x] = static_cast<std::uint8_t>(v);
                    break;
                case 4: {
                    const int shift = x % 2 ? 0 : 4;
                    to[x / 2] = static_cast<std::uint8_t>((to[x / 2] & ~(0x0F << shift)) | (v << shift));
                    break;
                }
                default: {
                    const int shift = 7 - x % 8;
                    to[x / 8] = static_cast<std::uint8_t>((to[x / 8] & ~(1 << shift)) | (v << shift));
                    break;
                }
                }
            }
        }
    });
    if (stop.faulted(w))
        throw InvalidOperation();
}

// Any format, one pixel at a time through the picture's own pixel access;
// for settings that may fault it first finds where the pass has to stop.
void convertByPixel(Picture &picture, const ConversionFactors &f)
{
    const int w = picture.width(), h = picture.height();
    const long long cost = pixelCount(picture);
    const Rewrite rewrite(picture);
    const std::size_t stride = picture.stride();
    const auto sourceRow = [&](int y) { return rewrite.from + static_cast<std::size_t>(y) * stride; };

    StopPoint stop;
    if (!f.inRange()) {
        std::vector<int> firstFault(static_cast<std::size_t>(h), w);
        parallelFor(h, cost, [&](int begin, int end) {
            for (int y = begin; y < end; ++y) {
                const std::uint8_t *row = sourceRow(y);
                for (int x = 0; x < w; ++x) {
                    ColourValue converted;
                    if (convertColour(f, picture.pixelInRow(row, x), converted) != Fault::None) {
                        firstFault[static_cast<std::size_t>(y)] = x;
                        break;
                    }
                }
            }
        });
        stop = stopPointFrom(firstFault);
    }

    parallelFor(h, cost, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const std::uint8_t *from = sourceRow(y);
            std::uint8_t *to = rewrite.to + static_cast<std::size_t>(y) * stride;
            if (from != to)
                std::memcpy(to, from, stride);
            const int n = stop.convertedInRow(y, w);
            for (int x = 0; x < n; ++x) {
                ColourValue converted = 0;
                convertColour(f, picture.pixelInRow(from, x), converted);
                picture.setPixelInRow(to, x, converted);
            }
        }
    });
    if (stop.faulted(w))
        throw InvalidOperation();
}

void convertFast(Picture &picture, const ConversionFactors &f)
{
    const PassConstants k(f);
    const int w = picture.width(), h = picture.height();
    const int bytesPerPixel = picture.bitsPerPixel() / 8;
    const Rewrite rewrite(picture);
    const std::size_t stride = picture.stride();
    parallelFor(h, pixelCount(picture), [&](int begin, int end) {
        const std::size_t used = static_cast<std::size_t>(w) * bytesPerPixel;
        for (int y = begin; y < end; ++y) {
            const std::size_t offset = static_cast<std::size_t>(y) * stride;
            convertRowFast(k, bytesPerPixel, rewrite.from + offset, rewrite.to + offset, w);
            if (rewrite.from != rewrite.to) // the padding comes along too
                std::memcpy(rewrite.to + offset + used, rewrite.from + offset + used, stride - used);
        }
    });
}

} // namespace

std::vector<PassKernel> supportedPassKernels()
{
    std::vector<PassKernel> kernels;
    for (PassKernel k : {PassKernel::Avx512, PassKernel::Avx2, PassKernel::Baseline})
        if (runs(k))
            kernels.push_back(k);
    return kernels;
}

void selectPassKernel(PassKernel kernel)
{
    chosenKernel().store(runs(kernel) ? kernel : PassKernel::Baseline);
}

void convertPixels(Picture &picture, const ConversionFactors &f)
{
    if (picture.isEmpty())
        return;
    // Pixel (0, 0) comes first in column order. The denominators are the
    // same for every pixel, so converting it first raises a zero-denominator
    // fault, or its own rounding fault, before anything is written.
    const ColourValue first = picture.pixel(0, 0);
    convertChannels(f, redOf(first), greenOf(first), blueOf(first));

    switch (picture.layout()) {
    case PixelLayout::Indexed:
    case PixelLayout::Masked16:
        convertByTable(picture, f);
        return;
    case PixelLayout::Bgr24:
    case PixelLayout::Bgrx32:
        if (f.inRange()) {
            convertFast(picture, f);
            return;
        }
        break;
    case PixelLayout::Masked32:
        break;
    }
    convertByPixel(picture, f);
}

} // namespace velmora
