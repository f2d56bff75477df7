// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Replays the fuzzer's seed corpus and every input that ever broke the reader.
#include "bmp_input_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

TEST(BmpReplay, SavedInputsAreRefusedOrReadSafely)
{
    int replayed = 0;
    for (const char *folder : {VELMORA_FUZZ_CORPUS, VELMORA_CRASHERS}) {
        for (const auto &entry : fs::directory_iterator(folder)) {
            if (!entry.is_regular_file() || entry.path().extension() == ".md")
                continue;
            SCOPED_TRACE(entry.path().string());
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<std::uint8_t> bytes(
                (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_TRUE(velmora::test::checkBmpInput(bytes));
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0) << "the seed corpus is missing";
}
