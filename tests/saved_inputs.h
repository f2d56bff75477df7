// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The inputs kept in folders for replay (seed corpora, crashers), each
// handed over as bytes with its path in the test's trace.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace velmora::test {

// Calls check on every file in the folders but READMEs; returns how many.
template <class Check> int forEachSavedInput(std::initializer_list<const char *> folders, Check check)
{
    namespace fs = std::filesystem;
    int replayed = 0;
    for (const char *folder : folders) {
        for (const auto &entry : fs::directory_iterator(folder)) {
            if (!entry.is_regular_file() || entry.path().extension() == ".md")
                continue;
            SCOPED_TRACE(entry.path().string());
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<std::uint8_t> bytes(
                (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            check(bytes);
            ++replayed;
        }
    }
    return replayed;
}

} // namespace velmora::test
