// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "actions/conversion_action.h"
#include "base/errors.h"
#include "picture/conversion_pass.h"
#include "picture/pixel_kernel.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <random>

using namespace velmora;

namespace {

ConversionFactors factorsFor(int rt, int gt, int bt, int percent)
{
    ConversionFactors f;
    f.TR = rt / 255.0;
    f.TG = gt / 255.0;
    f.TB = bt / 255.0;
    f.t = transparencyFraction(percent);
    return f;
}

const ConversionFactors kDefaults = factorsFor(255, 0, 0, 50);

// The plain evaluation, pixel by pixel in column order through the picture's
// own accessors: what the fast pass must equal bit for bit.
void referencePass(Picture &p, const ConversionFactors &f)
{
    for (int i = 0; i < p.width(); ++i) {
        for (int j = 0; j < p.height(); ++j) {
            const ColourValue c = p.pixel(i, j);
            const ConvertedChannels r = convertChannels(f, redOf(c), greenOf(c), blueOf(c));
            p.setPixel(i, j, composeColour(limitChannel(r.r), limitChannel(r.g), limitChannel(r.b)));
        }
    }
}

Picture randomPicture(int w, int h, int bpp, unsigned seed)
{
    Picture p(w, h, bpp);
    std::mt19937 rng(seed);
    std::uint8_t *bits = p.mutableBits();
    for (std::size_t i = 0; i < p.stride() * static_cast<std::size_t>(h); ++i)
        bits[i] = static_cast<std::uint8_t>(rng());
    return p;
}

void expectSamePixels(const Picture &a, const Picture &b)
{
    ASSERT_EQ(a.width(), b.width());
    ASSERT_EQ(a.height(), b.height());
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                FAIL() << "pixel (" << x << ", " << y << ") " << a.pixel(x, y) << " != " << b.pixel(x, y);
}

Settings settingsWith(const char *r, const char *g, const char *b, const char *percent)
{
    Settings s;
    s.oppositeRed = r;
    s.oppositeGreen = g;
    s.oppositeBlue = b;
    s.transparency = percent;
    return s;
}

PictureSlots slotsHolding(const Picture &p)
{
    return PictureSlots{p, p, p};
}

} // namespace

TEST(ConvertChannels, WorkedExamples)
{
    struct Case {
        ConversionFactors f;
        int R, G, B;
        ConvertedChannels expected;
    };
    const Case cases[] = {
        // C2 = 75, o2 = 200: 137.5 goes to 138, 37.5 to 38.
        {kDefaults, 200, 100, 50, {138, 38, 38}},
        // Halves go to the even neighbour: 0.5 gives 0.
        {kDefaults, 0, 1, 1, {0, 0, 0}},
        // The opposite colour itself: 127.5 each, to the even 128.
        {kDefaults, 0, 255, 255, {128, 128, 128}},
        {kDefaults, 0, 3, 2, {1, 1, 1}}, // 1.25 each
        {kDefaults, 2, 3, 2, {2, 1, 1}}, // red 2.25
        {kDefaults, 255, 255, 255, {255, 128, 128}},
        // Transparency 100: grey C2. 0: the transparent colour times o2.
        {factorsFor(255, 0, 0, 100), 200, 100, 50, {75, 75, 75}},
        {factorsFor(255, 0, 0, 0), 200, 100, 50, {200, 0, 0}},
        // Limiting of the transparency: 150 is 100, -20 is 0.
        {factorsFor(255, 0, 0, 150), 200, 100, 50, {75, 75, 75}},
        {factorsFor(255, 0, 0, -20), 200, 100, 50, {200, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.R << "," << c.G << "," << c.B << " t=" << c.f.t);
        EXPECT_EQ(convertChannels(c.f, c.R, c.G, c.B), c.expected);
    }
}

// With TR + TG + TB mere rounding noise, results run into the 10^17s: the
// rounded 64-bit integer keeps only its low 32 bits.
TEST(ConvertChannels, LargeResultsKeepTheLow32BitsOfTheRoundedInteger)
{
    const ConversionFactors f = factorsFor(20000, 2, -20002, 0);
    EXPECT_EQ(convertChannels(f, 1, 0, 0), (ConvertedChannels{-1737141632, -1781726149, -776099456}));
}

TEST(ConvertChannels, ZeroDenominatorsFault)
{
    // White opposite: TR + TG + TB = 0, and so is o2's numerator.
    EXPECT_THROW(convertChannels(factorsFor(0, 0, 0, 50), 10, 20, 30), InvalidOperation);
    // Black opposite: 3 - TR - TG - TB = 0 with a zero numerator.
    EXPECT_THROW(convertChannels(factorsFor(255, 255, 255, 50), 10, 20, 30), InvalidOperation);
    // A non-zero numerator over zero needs entries outside 0-255.
    EXPECT_THROW(convertChannels(factorsFor(255, -255, 0, 50), 10, 20, 30), DivideByZero);
    EXPECT_THROW(convertChannels(factorsFor(0, 0, 0, 50), 0, 0, 0), InvalidOperation);
    try {
        convertChannels(factorsFor(255, -255, 0, 50), 10, 20, 30);
    } catch (const DivideByZero &e) {
        EXPECT_STREQ(e.what(), "0 による浮動小数点数除算");
    }
    try {
        convertChannels(factorsFor(0, 0, 0, 50), 1, 2, 3);
    } catch (const InvalidOperation &e) {
        EXPECT_STREQ(e.what(), "不正な浮動小数点数演算命令");
    }
}

// The fault the factors decide alone is the one every colour meets; where a
// zero denominator's fault depends on the colour, the factors decide none.
TEST(ConvertChannels, TheFactorsAloneDecideTheFaultOfAWhiteOrBlackOpposite)
{
    struct Case {
        const char *name;
        ConversionFactors factors;
        Fault expected;
    };
    const Case cases[] = {
        {"built-in settings", kDefaults, Fault::None},
        {"white opposite", factorsFor(0, 0, 0, 50), Fault::InvalidOperation},
        {"black opposite", factorsFor(255, 255, 255, 0), Fault::InvalidOperation},
        {"zero denominator, weights of both signs", factorsFor(255, -255, 0, 50), Fault::None},
        {"near black, out of range", factorsFor(255, 255, 256, 100), Fault::None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.factors.everyColourFault(), c.expected);
        if (c.expected == Fault::None)
            continue;
        for (const int v : {0, 1, 128, 255}) {
            ConvertedChannels out;
            EXPECT_EQ(tryConvertChannels(c.factors, v, 255 - v, v / 2, out), c.expected);
        }
    }
}

TEST(ColourConversion, DefaultSettingsConvertPicture)
{
    Picture p(2, 1);
    p.setPixel(0, 0, composeColour(200, 100, 50));
    p.setPixel(1, 0, composeColour(0, 1, 1));
    Settings s;
    PictureSlots slots = slotsHolding(p);
    colourConversion(s, slots);

    EXPECT_EQ(slots.working.pixel(0, 0), composeColour(138, 38, 38));
    EXPECT_EQ(slots.working.pixel(1, 0), 0);
    EXPECT_TRUE(slots.source.samePixels(slots.working));
    EXPECT_TRUE(slots.loaded.samePixels(p));
    EXPECT_EQ(s.convertedOppositeRed, "128");
    EXPECT_EQ(s.convertedOppositeGreen, "128");
    EXPECT_EQ(s.convertedOppositeBlue, "128");
    EXPECT_EQ(s.convertedOppositeSwatch, composeColour(128, 128, 128));
    EXPECT_EQ(s.transparentSwatch, 255);
    EXPECT_EQ(s.oppositeSwatch, 16776960);
}

TEST(ColourConversion, ConvertsCumulativelyFromTheSource)
{
    Picture p = randomPicture(7, 5, 24, 1);
    Settings s;
    PictureSlots slots = slotsHolding(p);
    colourConversion(s, slots);
    Picture once = p;
    referencePass(once, kDefaults);
    expectSamePixels(slots.working, once);

    colourConversion(s, slots);
    Picture twice = once;
    referencePass(twice, kDefaults);
    expectSamePixels(slots.working, twice);
    expectSamePixels(slots.source, twice);
    EXPECT_FALSE(once.samePixels(twice));
    EXPECT_TRUE(slots.loaded.samePixels(p));
}

// The batch tool keeps no loaded picture: its one picture is converted in
// place rather than into a second picture's worth of new memory.
TEST(ColourConversion, ConvertsInPlaceWhenNothingElseHoldsThePixels)
{
    Picture input = randomPicture(64, 48, 24, 4);
    PictureSlots slots{input, Picture(), input};
    input.mutableBits(); // the test's copy gets storage of its own
    const std::uint8_t *storage = slots.source.bits();
    Settings s;
    colourConversion(s, slots);
    EXPECT_EQ(slots.working.bits(), storage);
    EXPECT_TRUE(slots.source.sharesPixelsWith(slots.working));
    referencePass(input, kDefaults);
    expectSamePixels(slots.working, input);
}

TEST(ColourConversion, OutOfRangeOppositeIsLimitedInPixelsButNotInTheTexts)
{
    Picture p(1, 1);
    p.setPixel(0, 0, composeColour(255, 255, 255));
    Settings s = settingsWith("1000", "0", "0", "50");
    PictureSlots slots = slotsHolding(p);
    colourConversion(s, slots);
    EXPECT_EQ(s.transparentRed, "-745");

    ConversionFactors f = factorsFor(-745, 255, 255, 50);
    const ConvertedChannels pixel = convertChannels(f, 255, 255, 255);
    const ConvertedChannels opposite = convertChannels(f, 1000, 0, 0);
    EXPECT_EQ(slots.working.pixel(0, 0),
        composeColour(limitChannel(pixel.r), limitChannel(pixel.g), limitChannel(pixel.b)));
    EXPECT_EQ(s.convertedOppositeRed, std::to_string(opposite.r));
    EXPECT_EQ(s.convertedOppositeGreen, std::to_string(opposite.g));
    EXPECT_EQ(s.convertedOppositeBlue, std::to_string(opposite.b));
    EXPECT_TRUE(opposite.r < 0 || opposite.r > 255 || opposite.g < 0 || opposite.g > 255 || opposite.b < 0
        || opposite.b > 255);
}

TEST(ColourConversion, FailuresLeaveTheStateOfTheirStep)
{
    const Picture input = [] {
        Picture p = randomPicture(3, 2, 24, 2);
        p.setPixel(0, 0, composeColour(10, 20, 30));
        return p;
    }();
    const Picture other = randomPicture(3, 2, 24, 3);

    // Step 1: a bad opposite entry changes nothing at all.
    {
        Settings s = settingsWith("0", "abc", "255", "50");
        const Settings before = s;
        PictureSlots slots{other, input, input};
        EXPECT_THROW(colourConversion(s, slots), InvalidInteger);
        EXPECT_EQ(s, before);
        EXPECT_TRUE(slots.working.samePixels(other));
    }
    // Step 2: a bad transparency leaves only the complement's writes.
    {
        Settings s = settingsWith("10", "20", "30", "x");
        PictureSlots slots{other, input, input};
        EXPECT_THROW(colourConversion(s, slots), InvalidInteger);
        EXPECT_EQ(s.transparentRed, "245");
        EXPECT_EQ(s.oppositeSwatch, composeColour(10, 20, 30));
        EXPECT_TRUE(slots.working.samePixels(other));
    }
    // Step 6, first pixel: white or black opposite; the working picture is
    // the source again, nothing else of the conversion is written.
    for (const char *level : {"255", "0"}) {
        SCOPED_TRACE(level);
        Settings s = settingsWith(level, level, level, "50");
        PictureSlots slots{other, input, input};
        EXPECT_THROW(colourConversion(s, slots), InvalidOperation);
        EXPECT_TRUE(slots.working.samePixels(input));
        EXPECT_TRUE(slots.source.samePixels(input));
        EXPECT_EQ(s.convertedOppositeRed, "255");
        EXPECT_EQ(s.convertedOppositeSwatch, kWhite);
    }
    // Step 6 with a non-zero numerator over zero.
    {
        Settings s = settingsWith("0", "510", "255", "50"); // TR + TG + TB = 1 - 1 + 0
        PictureSlots slots{other, input, input};
        EXPECT_THROW(colourConversion(s, slots), DivideByZero);
        EXPECT_TRUE(slots.working.samePixels(input));
    }
    // Step 8: an empty picture passes, then the opposite colour faults.
    {
        Settings s = settingsWith("255", "255", "255", "50");
        PictureSlots slots{Picture(), Picture(), Picture()};
        EXPECT_THROW(colourConversion(s, slots), InvalidOperation);
        EXPECT_EQ(s.transparentRed, "0");
        EXPECT_EQ(s.convertedOppositeRed, "255");
    }
}

// Transparent colour 20000, 2, -20002: TR + TG + TB is rounding noise, so o2
// is huge for any pixel with red and a pixel of full red cannot be rounded,
// while black pixels convert to black.
TEST(ColourConversion, MidPassFaultStopsAtTheFirstFaultingPixelInColumnOrder)
{
    const ConversionFactors f = factorsFor(20000, 2, -20002, 0);
    ASSERT_NE(f.TR + f.TG + f.TB, 0.0);
    for (int bpp : {24, 32, 16, 8}) {
        SCOPED_TRACE(bpp);
        Picture input(5, 4, bpp);
        if (bpp == 8) {
            std::vector<ColourValue> palette{0x202020, composeColour(255, 0, 0), composeColour(1, 0, 0)};
            input.setPalette(palette);
        }
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                input.setPixel(x, y, composeColour(x == 0 ? 1 : 0, 0, 0) + 0x202020 * (y == 3));
        input.setPixel(3, 2, composeColour(255, 0, 0)); // first in column order
        input.setPixel(4, 0, composeColour(255, 0, 0));

        // Column order up to, not including, the faulting pixel (3, 2).
        Picture expected = input;
        for (int k = 0; k < 3 * 4 + 2; ++k) {
            const int i = k / 4, j = k % 4;
            const ColourValue c = input.pixel(i, j);
            const ConvertedChannels r = convertChannels(f, redOf(c), greenOf(c), blueOf(c));
            expected.setPixel(i, j, composeColour(limitChannel(r.r), limitChannel(r.g), limitChannel(r.b)));
        }
        // A table that converts entry by entry cannot stop midway: such a
        // picture stops where the nearest-entry pass does.
        for (const PaletteRule rule : {PaletteRule::NearestEntry, PaletteRule::ConvertTable}) {
            if (bpp != 8 && rule == PaletteRule::ConvertTable)
                continue;
            Picture converted = input;
            EXPECT_THROW(convertPixels(converted, f, rule), InvalidOperation);
            expectSamePixels(converted, expected);
            EXPECT_FALSE(converted.samePixels(input));
            EXPECT_EQ(converted.pixel(4, 0), composeColour(255, 0, 0));
        }
    }
}

// With the table rule, an entry whose conversion faults but that no pixel
// uses keeps its colour and stops nothing; every other entry converts, used
// or not, and no index changes.
TEST(ColourConversion, AnUnusedFaultingEntryStopsNoTableConversion)
{
    const ConversionFactors f = factorsFor(20000, 2, -20002, 0);
    const std::vector<ColourValue> palette{0x202020, composeColour(255, 0, 0), 0x000000, 0x101010};
    Picture input(3, 2, 8);
    input.setPalette(palette);
    for (int x = 0; x < 3; ++x)
        writeIndex(input.mutableRow(1), x, 8, 2);
    Picture converted = input;
    convertPixels(converted, f, PaletteRule::ConvertTable);
    ASSERT_EQ(converted.palette().size(), palette.size());
    EXPECT_EQ(converted.palette()[1], palette[1]);
    for (const std::size_t i : {0u, 2u, 3u}) {
        const ColourValue c = palette[i];
        const ConvertedChannels r = convertChannels(f, redOf(c), greenOf(c), blueOf(c));
        EXPECT_EQ(
            converted.palette()[i], composeColour(limitChannel(r.r), limitChannel(r.g), limitChannel(r.b)))
            << i;
    }
    for (int y = 0; y < 2; ++y)
        EXPECT_EQ(std::memcmp(converted.row(y), input.row(y), 3), 0);
}

// Runs check once for every instruction set the pixel kernel was compiled
// for that this processor runs, forcing each in turn.
template <class Check> void forEachTarget(Check check)
{
    const std::vector<std::int64_t> targets = hwy::SupportedAndGeneratedTargets();
    ASSERT_FALSE(targets.empty());
    for (const std::int64_t target : targets) {
        SCOPED_TRACE(hwy::TargetName(target));
        hwy::SetSupportedTargetsForTest(target);
        check();
    }
    hwy::SetSupportedTargetsForTest(0);
}

#if defined(__GNUC__) && !defined(__clang__) && (defined(__x86_64__) || defined(__i386__))
// The program detects the processor's instruction sets itself: it must offer
// the kernel exactly those targets whose every extension GCC's own view of
// the processor (which also asks whether the system saves the registers)
// shows, no fewer and never more.
TEST(KernelTargets, DetectedAsTheCompilerSeesTheProcessor)
{
    const auto all = [](std::initializer_list<int> features) {
        return std::all_of(features.begin(), features.end(), [](int f) { return f != 0; });
    };
    const bool ssse3 = all(
        {__builtin_cpu_supports("sse2"), __builtin_cpu_supports("sse3"), __builtin_cpu_supports("ssse3")});
    const bool sse4 = ssse3
        && all({__builtin_cpu_supports("sse4.1"), __builtin_cpu_supports("sse4.2"),
            __builtin_cpu_supports("pclmul"), __builtin_cpu_supports("aes")});
    const bool avx2 = sse4
        && all({__builtin_cpu_supports("avx"), __builtin_cpu_supports("avx2"), __builtin_cpu_supports("fma"),
            __builtin_cpu_supports("bmi"), __builtin_cpu_supports("bmi2"), __builtin_cpu_supports("f16c"),
            __builtin_cpu_supports("lzcnt")});
    const bool avx3 = avx2
        && all({__builtin_cpu_supports("avx512f"), __builtin_cpu_supports("avx512vl"),
            __builtin_cpu_supports("avx512dq"), __builtin_cpu_supports("avx512bw")});
    hwy::SetSupportedTargetsForTest(0);
    const std::int64_t supported = hwy::SupportedTargets();
    EXPECT_EQ((supported & HWY_SSSE3) != 0, ssse3);
    EXPECT_EQ((supported & HWY_SSE4) != 0, sse4);
    EXPECT_EQ((supported & HWY_AVX2) != 0, avx2);
    EXPECT_EQ((supported & HWY_AVX3) != 0, avx3);
    EXPECT_NE(supported & HWY_EMU128, 0);
}
#endif

TEST(ConvertPixels, EveryTargetEqualsThePlainEvaluation)
{
    struct Case {
        int rt, gt, bt, percent;
    };
    // The defaults meet exact halves everywhere; the others exercise every
    // term, a negative TR, and transparencies at both limits.
    const Case cases[] = {{255, 0, 0, 50}, {0, 255, 255, 50}, {128, 64, 200, 37}, {1, 2, 3, 100},
        {255, 255, 0, 0}, {-45, 255, 255, 50}, {300, -7, 12, 66}};
    const Picture picture24 = randomPicture(1021, 613, 24, 4);
    const Picture picture32 = randomPicture(517, 301, 32, 5);
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rt << "," << c.gt << "," << c.bt << " " << c.percent << "%");
        const ConversionFactors f = factorsFor(c.rt, c.gt, c.bt, c.percent);
        for (const Picture *input : {&picture24, &picture32}) {
            Picture plain = *input;
            referencePass(plain, f);
            forEachTarget([&] {
                Picture fast = *input;
                convertPixels(fast, f);
                expectSamePixels(fast, plain);
                // The byte that no channel uses is carried over.
                if (input->bitsPerPixel() == 32) {
                    EXPECT_EQ(fast.row(7)[3 * 4 + 3], input->row(7)[3 * 4 + 3]);
                }
            });
        }
    }
}

// Runs of every length up to a few vectors, in place and into other memory:
// the last few pixels of a run come out as the first ones do, and nothing
// past the run is touched.
TEST(ConvertPixels, KernelConvertsRunsOfAnyLength)
{
    const ConversionFactors f = factorsFor(128, 64, 200, 37);
    std::mt19937 rng(8);
    for (const int bytesPerPixel : {3, 4}) {
        std::vector<std::uint8_t> input(70 * 4 + 8);
        for (std::uint8_t &b : input)
            b = static_cast<std::uint8_t>(rng());
        forEachTarget([&] {
            for (std::size_t n = 0; n <= 70; ++n) {
                SCOPED_TRACE(::testing::Message() << bytesPerPixel << " bytes, " << n << " pixels");
                std::vector<std::uint8_t> inPlace = input, into(input.size(), 0xA5);
                ASSERT_EQ(convertPixelBytes(f, inPlace.data(), inPlace.data(), n, bytesPerPixel), n);
                ASSERT_EQ(convertPixelBytes(f, input.data(), into.data(), n, bytesPerPixel), n);
                const std::size_t bytes = n * static_cast<std::size_t>(bytesPerPixel);
                for (std::size_t i = 0; i < n; ++i) {
                    const std::uint8_t *p = &input[i * static_cast<std::size_t>(bytesPerPixel)];
                    const ConvertedChannels c = convertChannels(f, p[2], p[1], p[0]);
                    const std::uint8_t expected[] = {static_cast<std::uint8_t>(limitChannel(c.b)),
                        static_cast<std::uint8_t>(limitChannel(c.g)),
                        static_cast<std::uint8_t>(limitChannel(c.r)), p[3]};
                    const auto pixelBytes = static_cast<std::size_t>(bytesPerPixel);
                    ASSERT_EQ(0, std::memcmp(&inPlace[i * pixelBytes], expected, pixelBytes))
                        << "pixel " << i;
                    ASSERT_EQ(0, std::memcmp(&into[i * pixelBytes], expected, pixelBytes)) << "pixel " << i;
                }
                EXPECT_TRUE(std::equal(inPlace.begin() + static_cast<long>(bytes), inPlace.end(),
                    input.begin() + static_cast<long>(bytes)));
                EXPECT_TRUE(std::all_of(into.begin() + static_cast<long>(bytes), into.end(),
                    [](std::uint8_t b) { return b == 0xA5; }));
            }
        });
    }
}

TEST(ConvertPixels, EveryFormatMatchesPerPixelConversion)
{
    for (int bpp : {1, 4, 8, 16, 32}) {
        SCOPED_TRACE(bpp);
        Picture input = randomPicture(37, 11, bpp, 6);
        if (bpp == 32)
            input.setMasks({0x3FF00000, 0x000FFC00, 0x000003FF}); // 10 bits a channel
        if (bpp == 8)
            input.setPalette({0, 0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0x808080}); // short table
        Picture plain = input;
        referencePass(plain, kDefaults);
        forEachTarget([&] {
            Picture fast = input;
            convertPixels(fast, kDefaults);
            expectSamePixels(fast, plain);
        });
    }
}

TEST(ConvertPixels, WritingLeavesOtherCopiesAlone)
{
    const Picture input = randomPicture(64, 64, 24, 7);
    Picture copy = input;
    Picture converted = input;
    convertPixels(converted, kDefaults);
    EXPECT_TRUE(copy.samePixels(input));
    EXPECT_TRUE(copy.sharesPixelsWith(input));
    EXPECT_FALSE(converted.samePixels(input));
}
