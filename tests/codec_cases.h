// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What the tests of the library-backed codecs share: a fresh folder for
// each test's files, the reason a file is refused for, and the small pieces
// of metadata they carry from format to format.
#pragma once

#include "base/errors.h"
#include "codecs/formats.h"
#include "test_files.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::test {

// A test whose files live in a folder of its own, removed after it.
class FolderTest : public ::testing::Test {
protected:
    explicit FolderTest(const std::string &stem) : dir(freshFolder(stem)) { }
    ~FolderTest() override { std::filesystem::remove_all(dir); }
    std::string path(const std::string &name) const { return textOf(dir / name); }
    std::string write(const std::string &name, const std::vector<std::uint8_t> &bytes) const
    {
        writeFile(dir / name, bytes);
        return path(name);
    }
    std::vector<std::uint8_t> read(const std::string &name) const { return readFile(dir / name); }

    std::filesystem::path dir;
};

// The first (in message order) reason a file is refused for, or "".
inline std::string refusal(const std::string &file, InvalidPicture::Kind kind)
{
    try {
        readPictureFile(file);
    } catch (const InvalidPicture &e) {
        EXPECT_EQ(e.kind(), kind) << e.what();
        return e.what();
    }
    ADD_FAILURE() << "read";
    return "";
}

inline std::vector<std::uint8_t> bytesOf(const std::string &text)
{
    return {text.begin(), text.end()};
}

// Exif with only an orientation tag, big-endian TIFF data.
inline std::vector<std::uint8_t> exifWithOrientation(int orientation)
{
    return {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0,
        static_cast<std::uint8_t>(orientation), 0, 0, 0, 0, 0, 0};
}

// zlib data inflated (a PNG's iCCP profile, say).
inline std::vector<std::uint8_t> inflated(const std::vector<std::uint8_t> &data)
{
    std::vector<std::uint8_t> out(1 << 20);
    uLongf size = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(out.data(), &size, data.data(), static_cast<uLong>(data.size())), Z_OK);
    out.resize(size);
    return out;
}

} // namespace velmora::test
