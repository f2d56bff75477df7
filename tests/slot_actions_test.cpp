// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "actions/slot_actions.h"
#include "codecs/bmp.h"
#include "picture/builtin_data.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace velmora;

TEST(BuiltInPicture, IsTheDescribedFileAndSavesBackIdentically)
{
    const std::span<const std::uint8_t> file = builtInPictureFile();
    ASSERT_EQ(file.size(), 2654262u);
    const Picture &p = builtInPicture();
    EXPECT_EQ(p.width(), 1152);
    EXPECT_EQ(p.height(), 768);
    EXPECT_EQ(p.bitsPerPixel(), 24);
    EXPECT_EQ(p.xPixelsPerMetre(), 11811);
    EXPECT_EQ(p.yPixelsPerMetre(), 11811);

    const std::vector<std::uint8_t> saved = encodeBmp(p);
    ASSERT_EQ(saved.size(), file.size());
    EXPECT_TRUE(std::equal(saved.begin(), saved.end(), file.begin()));
}

TEST(Slots, StartWithTheBuiltInPictureAndRestoreToTheLoadedOne)
{
    PictureSlots slots = startingSlots();
    EXPECT_TRUE(slots.working.samePixels(builtInPicture()));
    EXPECT_TRUE(slots.source.sharesPixelsWith(slots.loaded));

    slots.working.setPixel(0, 0, 0x123456);
    slots.source = slots.working;
    restoreSlots(slots);
    EXPECT_TRUE(slots.working.samePixels(builtInPicture()));
    EXPECT_TRUE(slots.source.samePixels(builtInPicture()));
}
