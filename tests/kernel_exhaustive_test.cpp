// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Every one of the 16,777,216 colours through the pixel kernel, on every
// instruction set it was compiled for that this processor runs, against the
// plain formula: the kernel's quotients come from a reciprocal and fused
// multiply-adds, and must round exactly as the division does.
#include "picture/pixel_kernel.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cstring>
#include <string>
#include <vector>

using namespace velmora;

namespace {

struct Setting {
    const char *name;
    int rt, gt, bt, percent; // the transparent colour and the transparency
};

ConversionFactors factorsOf(const Setting &s)
{
    ConversionFactors f;
    f.TR = s.rt / 255.0;
    f.TG = s.gt / 255.0;
    f.TB = s.bt / 255.0;
    f.t = transparencyFraction(s.percent);
    return f;
}

class EveryColour : public ::testing::TestWithParam<Setting> { };

// One block of colours at a time: every green and blue under one red.
constexpr int kBlock = 256 * 256;

TEST_P(EveryColour, KernelEqualsThePlainFormulaOnEveryTarget)
{
    const ConversionFactors f = factorsOf(GetParam());
    ASSERT_TRUE(f.neverFaults());
    const std::vector<std::int64_t> targets = hwy::SupportedAndGeneratedTargets();
    ASSERT_FALSE(targets.empty());

    std::vector<std::uint8_t> colours(3 * kBlock), expected(3 * kBlock), converted(3 * kBlock);
    for (int red = 0; red < 256; ++red) {
        for (int i = 0; i < kBlock; ++i) {
            const int green = i >> 8, blue = i & 0xFF;
            std::uint8_t *c = &colours[3 * static_cast<std::size_t>(i)];
            c[0] = static_cast<std::uint8_t>(blue);
            c[1] = static_cast<std::uint8_t>(green);
            c[2] = static_cast<std::uint8_t>(red);
            ConvertedChannels out;
            ASSERT_EQ(tryConvertChannels(f, red, green, blue, out), Fault::None);
            std::uint8_t *e = &expected[3 * static_cast<std::size_t>(i)];
            e[0] = static_cast<std::uint8_t>(limitChannel(out.b));
            e[1] = static_cast<std::uint8_t>(limitChannel(out.g));
            e[2] = static_cast<std::uint8_t>(limitChannel(out.r));
        }
        for (const std::int64_t target : targets) {
            hwy::SetSupportedTargetsForTest(target);
            ASSERT_EQ(convertPixelBytes(f, colours.data(), converted.data(), kBlock, 3),
                static_cast<std::size_t>(kBlock));
            if (std::memcmp(converted.data(), expected.data(), converted.size()) == 0)
                continue;
            for (int i = 0; i < kBlock; ++i) {
                const std::size_t at = 3 * static_cast<std::size_t>(i);
                if (std::memcmp(&converted[at], &expected[at], 3) != 0) {
                    hwy::SetSupportedTargetsForTest(0);
                    FAIL() << hwy::TargetName(target) << ": colour " << red << "," << (i >> 8) << ","
                           << (i & 0xFF) << " gives " << int{converted[at + 2]} << ","
                           << int{converted[at + 1]} << "," << int{converted[at]} << ", the formula "
                           << int{expected[at + 2]} << "," << int{expected[at + 1]} << ","
                           << int{expected[at]};
                }
            }
        }
    }
    hwy::SetSupportedTargetsForTest(0);
}

// A quotient one ulp away from the division's shows in a byte only where the
// formula's result lies on a half or just beside one, so the settings are
// those that make many: transparent colours of one or two equal channels at
// 50 %, whose denominators (2/3 and 7/3, 1/5 and 14/5, ...) no double holds
// exactly, yet whose quotients are often whole numbers (with the reciprocal
// alone, 26,000 to 87,000 colours of each come out wrong). Then the built-in
// setting, the extremes of the transparency, transparent colours next to
// black and white (denominators of a single 255th, quotients up to 255 times
// their numerators) and one with three different channels.
const Setting kSettings[] = {
    {"BuiltIn", 255, 0, 0, 50},
    {"Thirds", 170, 0, 0, 50},
    {"Fifths", 51, 0, 0, 50},
    {"TwoChannels", 60, 60, 0, 50},
    {"FullyTransparent", 255, 0, 0, 100},
    {"Opaque", 128, 64, 200, 0},
    {"NearWhiteOpposite", 1, 0, 0, 50},
    {"NearBlackOpposite", 255, 255, 254, 37},
    {"ThreeChannels", 77, 151, 29, 63},
};

#ifdef VELMORA_EXHAUSTIVE_FEW
// Under the sanitizers or an emulator every operation costs many times as
// much: the built-in setting and two of those where an error would show.
const Setting kRun[] = {kSettings[0], kSettings[2], kSettings[6]};
#else
const auto &kRun = kSettings;
#endif

INSTANTIATE_TEST_SUITE_P(Settings, EveryColour, ::testing::ValuesIn(kRun),
    [](const ::testing::TestParamInfo<Setting> &info) { return std::string(info.param.name); });

} // namespace
