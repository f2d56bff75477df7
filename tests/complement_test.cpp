// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "actions/complement.h"
#include "base/errors.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

Settings withOpposite(const char *r, const char *g, const char *b)
{
    Settings s;
    s.oppositeRed = r;
    s.oppositeGreen = g;
    s.oppositeBlue = b;
    return s;
}

} // namespace

// Each transparent channel is 255 minus the opposite one, written back as decimal text, while both
// swatches are composed from the unlimited numbers.
TEST(Complement, DerivesTransparentColourAndSwatches)
{
    struct Case {
        const char *r, *g, *b;
        const char *rt, *gt, *bt;
        ColourValue oppositeSwatch, transparentSwatch;
    };
    // Entries outside 0-255 are kept: 300 gives 255 - 300 = -45. Hexadecimal with $ or 0x and a
    // leading blank are read too, so 0x10 is 16 and gives 239. The lowest 32-bit integer wraps:
    // 255 + 2147483648 = 2147483903, which is -2147483393 in 32 bits.
    const Case cases[] = {
        {"0", "255", "255", "255", "0", "0", 16776960, 255},
        {"255", "255", "255", "0", "0", "0", 0xFFFFFF, 0},
        {"0", "0", "0", "255", "255", "255", 0, 0xFFFFFF},
        {"300", "0", "0", "-45", "255", "255", 300, composeColour(-45, 255, 255)},
        {"$FF", " 0", "0x10", "0", "255", "239", composeColour(255, 0, 16), composeColour(0, 255, 239)},
        {"-2147483648", "0", "0", "-2147483393", "255", "255", composeColour(-2147483647 - 1, 0, 0),
            composeColour(-2147483393, 255, 255)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.r) + "," + c.g + "," + c.b);
        Settings s = withOpposite(c.r, c.g, c.b);
        complementCalculation(s);
        EXPECT_EQ(s.transparentRed, c.rt);
        EXPECT_EQ(s.transparentGreen, c.gt);
        EXPECT_EQ(s.transparentBlue, c.bt);
        EXPECT_EQ(s.oppositeSwatch, c.oppositeSwatch);
        EXPECT_EQ(s.transparentSwatch, c.transparentSwatch);
        // The opposite colour's own texts are read, never rewritten.
        EXPECT_EQ(s.oppositeRed, c.r);
    }
}

TEST(Complement, ABadTextAnywhereChangesNothing)
{
    // Each of the three fields is bad in turn, so a calculation that wrote one channel before
    // reading the next would be caught.
    for (std::string Settings::*bad : {&Settings::oppositeRed, &Settings::oppositeGreen, &Settings::oppositeBlue}) {
        Settings s = withOpposite("10", "20", "30");
        // Values that 10, 20, 30 would not produce (red would become 245), so that even a partial
        // write shows in the comparison.
        s.transparentRed = "typed";
        s.transparentSwatch = 123;
        s.oppositeSwatch = 456;
        s.*bad = "abc";
        const Settings before = s;
        try {
            complementCalculation(s);
            FAIL() << "no exception";
        } catch (const InvalidInteger &e) {
            EXPECT_STREQ(e.what(), "''abc'' は整数ではありません");
        }
        EXPECT_EQ(s, before);
    }
}
