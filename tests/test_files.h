// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Names, folders for tests that touch files, and messages that end in the
// system's reason.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace velmora::test {

// Paths to and from UTF-8 text, as the program takes names. A path built
// from a plain std::string reads its bytes in the system's narrow encoding,
// which on Windows is not UTF-8.
inline std::filesystem::path pathOf(const std::string &utf8)
{
    return std::u8string(utf8.begin(), utf8.end());
}

inline std::string textOf(const std::filesystem::path &path)
{
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// The bytes of a file, and a file of the given bytes.
inline std::vector<std::uint8_t> readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::filesystem::path &path, const std::vector<std::uint8_t> &bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A new, empty folder of its own under the system's temporary folder.
inline std::filesystem::path freshFolder(const std::string &stem)
{
    namespace fs = std::filesystem;
    std::random_device entropy;
    for (;;) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "-%08x", static_cast<unsigned>(entropy()));
        const fs::path folder = fs::temp_directory_path() / (stem + suffix);
        if (fs::create_directory(folder))
            return folder;
    }
}

// A message made of our own words around the system's reason for a
// failure. POSIX systems word the reason as strerror does; Windows words it
// in the user's language, so there only our own words are compared.
inline void expectMessage(const std::string &message, const std::string &before,
    [[maybe_unused]] int posixError, const std::string &after = "")
{
#ifdef _WIN32
    ASSERT_GT(message.size(), before.size() + after.size()) << message;
    EXPECT_EQ(message.substr(0, before.size()), before) << message;
    EXPECT_EQ(message.substr(message.size() - after.size()), after) << message;
#else
    EXPECT_EQ(message, before + std::strerror(posixError) + after);
#endif
}

} // namespace velmora::test
