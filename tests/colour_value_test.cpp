// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "colour/colour_value.h"

#include <gtest/gtest.h>

using namespace velmora;

// Red sits in the low byte, green in the next and blue in the third, so full green and blue make
// 65280 + 16711680 = 16776960.
TEST(ColourValue, ComposesWithoutMaskingAndTakesApartWithMasks)
{
    EXPECT_EQ(composeColour(0, 255, 255), 16776960);
    EXPECT_EQ(composeColour(255, 0, 0), 255);
    // Out-of-range channels spill into their neighbours.
    EXPECT_EQ(composeColour(0, 256, 0), 65536);
    // The channels are added, not or-ed: -1 + 256 gives 255.
    EXPECT_EQ(composeColour(-1, 1, 0), 255);
    EXPECT_EQ(composeColour(-45, 0, 0), -45);

    EXPECT_EQ(redOf(kInvalidColour), 255);
    EXPECT_EQ(greenOf(kInvalidColour), 255);
    EXPECT_EQ(blueOf(kInvalidColour), 255);
    EXPECT_EQ(redOf(0x123456), 0x56);
    EXPECT_EQ(greenOf(0x123456), 0x34);
    EXPECT_EQ(blueOf(0x7F123456), 0x12);
}
