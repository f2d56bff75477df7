// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Checks the reader and writer against the public BMP test suite when it is
// on this machine: every good file reads as Qt's own reader sees it and
// survives a save and a second read; no file at all crashes the reader.
#include "base/errors.h"
#include "codecs/bmp.h"

#include <QImage>
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <filesystem>

using namespace velmora;
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> filesIn(const char *kind)
{
    std::vector<fs::path> files;
    const fs::path folder = fs::path(VELMORA_BMPSUITE) / kind;
    if (fs::is_directory(folder))
        for (const auto &entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".bmp")
                files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Qt widens a channel of fewer than 8 bits by shifting it (31 of 31 becomes
// 248), we by scaling it so that full scale stays 255: compare such channels
// at their own precision.
bool sameChannel(int ours, int qt, std::uint32_t mask)
{
    const int width = mask ? std::popcount(mask) : 8;
    if (width >= 8)
        return ours == qt;
    const int max = (1 << width) - 1;
    return (ours * max + 127) / 255 == qt >> (8 - width);
}

} // namespace

TEST(BmpSuite, GoodFilesReadLikeQtAndRoundTrip)
{
    const auto files = filesIn("g");
    if (files.empty())
        GTEST_SKIP() << "no BMP suite at " << VELMORA_BMPSUITE;
    const fs::path saved = fs::temp_directory_path() / ("velmora-suite-" + std::to_string(::getpid()));
    for (const fs::path &file : files) {
        SCOPED_TRACE(file.filename().string());
        const Picture p = readBmpFile(file.string());
        const QImage reference(QString::fromStdString(file.string()));
        ASSERT_FALSE(reference.isNull());
        ASSERT_EQ(p.width(), reference.width());
        ASSERT_EQ(p.height(), reference.height());
        int mismatches = 0;
        for (int y = 0; y < p.height(); ++y) {
            for (int x = 0; x < p.width(); ++x) {
                const QRgb q = reference.pixel(x, y);
                const ColourValue c = p.pixel(x, y);
                const ChannelMasks m = p.bitsPerPixel() == 16 ? p.masks() : ChannelMasks{};
                if (!sameChannel(redOf(c), qRed(q), m.red) || !sameChannel(greenOf(c), qGreen(q), m.green)
                    || !sameChannel(blueOf(c), qBlue(q), m.blue))
                    ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0);

        writeBmpFile(p, saved.string());
        EXPECT_TRUE(readBmpFile(saved.string()).samePixels(p));
    }
    fs::remove(saved);
}

TEST(BmpSuite, NoFileCrashesTheReader)
{
    std::size_t seen = 0;
    for (const char *kind : {"g", "q", "b", "x"}) {
        for (const fs::path &file : filesIn(kind)) {
            SCOPED_TRACE(file.string());
            ++seen;
            try {
                const Picture p = readBmpFile(file.string());
                EXPECT_TRUE(decodeBmp(encodeBmp(p)).samePixels(p));
            } catch (const Error &) {
                // refused with one of the program's own messages
            }
        }
    }
    if (seen == 0)
        GTEST_SKIP() << "no BMP suite at " << VELMORA_BMPSUITE;
}
