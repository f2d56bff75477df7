// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Replays the fuzzer's seed corpus and every input that ever broke the reader.
#include "bmp_input_check.h"
#include "saved_inputs.h"

TEST(BmpReplay, SavedInputsAreRefusedOrReadSafely)
{
    const int replayed = velmora::test::forEachSavedInput({VELMORA_FUZZ_CORPUS, VELMORA_CRASHERS},
        [](const std::vector<std::uint8_t> &bytes) { EXPECT_TRUE(velmora::test::checkBmpInput(bytes)); });
    EXPECT_GT(replayed, 0) << "the seed corpus is missing";
}
