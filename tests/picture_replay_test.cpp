// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Replays the picture fuzzer's seed corpus, the BMP fuzzer's and every
// input that ever broke a reader, through the readers the bytes choose,
// whole and cut short.
#include "picture_input_check.h"
#include "saved_inputs.h"

TEST(PictureReplay, SavedInputsAreRefusedOrReadSafely)
{
    const int replayed
        = velmora::test::forEachSavedInput({VELMORA_PICTURE_CORPUS, VELMORA_FUZZ_CORPUS, VELMORA_CRASHERS},
            [](const std::vector<std::uint8_t> &bytes) {
                EXPECT_TRUE(velmora::test::checkPictureInput(bytes));
                for (const std::size_t cut : {bytes.size() / 3, bytes.size() / 2, bytes.size() - 1})
                    EXPECT_TRUE(velmora::test::checkPictureInput({bytes.data(), cut})) << "cut at " << cut;
            });
    EXPECT_GT(replayed, 10) << "the seed corpus is missing";
}
