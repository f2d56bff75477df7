// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "base/errors.h"
#include "picture/picture.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(Picture, ReadsAndWritesInsideTheGridOnly)
{
    for (int bpp : {1, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE(bpp);
        Picture p(3, 2, bpp);
        for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {3, 0}, {0, 2}}) {
            EXPECT_EQ(p.pixel(x, y), kInvalidColour);
            p.setPixel(x, y, 0x123456); // must not touch memory
        }
        p.setPixel(2, 1, kWhite);
        EXPECT_EQ(p.pixel(2, 1), kWhite);
        EXPECT_EQ(p.pixel(1, 1), 0);
        EXPECT_EQ(p.pixel(2, 0), 0);
    }
    EXPECT_EQ(Picture().pixel(0, 0), kInvalidColour);
}

TEST(Picture, CopiesAreIndependentAndShareUntilWritten)
{
    Picture a(4, 4);
    a.setPixel(1, 1, 0x112233);
    Picture b = a;
    EXPECT_TRUE(b.sharesPixelsWith(a));
    b.setPixel(1, 1, 0x445566);
    EXPECT_FALSE(b.sharesPixelsWith(a));
    EXPECT_EQ(a.pixel(1, 1), 0x112233);
    EXPECT_EQ(b.pixel(1, 1), 0x445566);
    a.setPixel(0, 0, 0x010203);
    EXPECT_EQ(b.pixel(0, 0), 0);
}

TEST(Picture, PaletteWritesStoreTheNearestEntry)
{
    Picture p(2, 1, 8);
    p.setPalette({0x000000, 0x0000FF, 0x00FF00, 0x0000FE});
    p.setPixel(0, 0, 0x0000F0); // red 240: nearest is the red 254 entry
    EXPECT_EQ(p.pixel(0, 0), 0x0000FE);
    p.setPixel(1, 0, 0x00C000);
    EXPECT_EQ(p.pixel(1, 0), 0x00FF00);
    EXPECT_EQ(p.row(0)[1], 2);
    p.mutableRow(0)[0] = 200; // beyond the table: reads as black
    EXPECT_EQ(p.pixel(0, 0), 0);
}

TEST(Picture, MaskedChannelsScaleAndKeepUnmaskedBits)
{
    Picture p(1, 1, 16); // 5-5-5
    p.mutableRow(0)[1] = 0x80; // the unused top bit
    p.setPixel(0, 0, composeColour(255, 0, 132));
    EXPECT_EQ(p.pixel(0, 0), composeColour(255, 0, 132));
    EXPECT_EQ(p.row(0)[1] & 0x80, 0x80);

    Picture q(1, 1, 32);
    q.setMasks({0xFF000000, 0x00FF0000, 0x0000FF00}); // red in the top byte
    q.mutableRow(0)[0] = 0x7F;
    q.setPixel(0, 0, composeColour(1, 2, 3));
    EXPECT_EQ(q.pixel(0, 0), composeColour(1, 2, 3));
    EXPECT_EQ(q.row(0)[0], 0x7F);
    EXPECT_EQ(q.row(0)[3], 1);
}

TEST(Picture, RefusesAbsurdSizesBeforeAllocating)
{
    EXPECT_THROW(Picture(100000, 100000), PictureTooLarge);
    EXPECT_THROW(Picture(-1, 10), PictureTooLarge);
}
