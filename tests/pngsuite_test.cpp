// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Checks the PNG codec against the public PNG test suite when it is on this
// machine: every valid file reads as Qt's own reader sees it (8-bit values,
// and 16-bit ones at full precision), keeps its layout and chunks through a
// save and a second read; every file of the suite's broken ones is refused
// with a message naming the reason.
#include "actions/conversion_action.h"
#include "actions/file_conversion.h"
#include "actions/slot_actions.h"
#include "base/errors.h"
#include "codecs/formats.h"

#include <QImage>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>

using namespace velmora;
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> suiteFiles(bool broken)
{
    std::vector<fs::path> files;
    const fs::path folder = VELMORA_PNGSUITE;
    if (fs::is_directory(folder))
        for (const auto &entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".png" && (entry.path().filename().string()[0] == 'x') == broken)
                files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Alpha as the file holds it: in the pixel, in the palette's tRNS, or in a
// grey or colour key; opaque otherwise.
int alpha16(const Picture &p, int x, int y)
{
    const std::uint8_t *row = p.row(y);
    if (p.bitsPerChannel() == 16) {
        std::uint16_t c[4];
        p.channels16(row, x, c);
        return c[3];
    }
    if (p.layout() == PixelLayout::GreyAlpha)
        return row[2 * x + 1] * 257;
    if (p.layout() == PixelLayout::Rgba)
        return row[4 * x + 3] * 257;
    const MetadataBlob *trns = p.metadata().find("tRNS");
    if (!trns)
        return 65535;
    if (p.layout() == PixelLayout::Indexed) {
        const auto index = static_cast<std::size_t>(readIndex(row, x, p.bitsPerPixel()));
        return index < trns->bytes.size() ? trns->bytes[index] * 257 : 65535;
    }
    return 65535; // a key: Qt applies it, checked apart below
}

} // namespace

TEST(PngSuite, ValidFilesReadLikeQtAndSaveBackAsTheyWere)
{
    const auto files = suiteFiles(false);
    if (files.empty())
        GTEST_SKIP() << "no PNG suite at " << VELMORA_PNGSUITE;
    const fs::path saved
        = fs::temp_directory_path() / ("velmora-pngsuite-" + std::to_string(::getpid()) + ".png");
    for (const fs::path &file : files) {
        SCOPED_TRACE(file.filename().string());
        const Picture p = readPictureFile(file.string());
        EXPECT_EQ(p.metadata().format, "png");
        const QImage reference(QString::fromStdString(file.string()));
        ASSERT_FALSE(reference.isNull());
        ASSERT_EQ(p.width(), reference.width());
        ASSERT_EQ(p.height(), reference.height());
        const bool keyed = p.metadata().find("tRNS") && p.layout() != PixelLayout::Indexed;
        // Qt shifts the channels of 16-bit colour files with a key: those
        // are checked against known values below instead.
        const bool qtMisreads = keyed && p.bitsPerChannel() == 16 && p.layout() == PixelLayout::Rgb;
        int mismatches = 0;
        for (int y = 0; y < p.height(); ++y) {
            for (int x = 0; x < p.width(); ++x) {
                const QRgba64 q = reference.pixelColor(x, y).rgba64();
                int ours[4];
                if (p.bitsPerChannel() == 16) {
                    std::uint16_t c[4];
                    p.channels16(p.row(y), x, c);
                    std::copy(c, c + 4, ours);
                } else {
                    const ColourValue c = p.pixel(x, y);
                    ours[0] = redOf(c) * 257, ours[1] = greenOf(c) * 257, ours[2] = blueOf(c) * 257;
                    ours[3] = alpha16(p, x, y);
                }
                // Qt folds a transparent key into alpha and may then drop
                // the colour under it; the key itself is checked by the
                // save below, byte for byte.
                const bool hidden = keyed && q.alpha() == 0;
                if (qtMisreads)
                    continue;
                if ((!hidden && (ours[0] != q.red() || ours[1] != q.green() || ours[2] != q.blue()))
                    || (!keyed && ours[3] != q.alpha()))
                    ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0);

        writePictureFile(p, saved.string());
        const Picture back = readPictureFile(saved.string());
        EXPECT_TRUE(back.samePixels(p));
        EXPECT_EQ(back.bitsPerChannel(), p.bitsPerChannel());
        EXPECT_EQ(back.metadata(), p.metadata());
        EXPECT_EQ(back.transparentKey(), p.transparentKey());
    }
    fs::remove(saved);
}

// A palette file converts its table: through the window's action and the
// batch tool alike, every pixel gets exactly the formula's colour, once and
// twice, and keeps its alpha; the file keeps its depth, its table's size and
// its tRNS; restore gives the loaded picture back.
TEST(PngSuite, PaletteFilesConvertEveryPixelByTheFormula)
{
    const fs::path folder = VELMORA_PNGSUITE;
    if (!fs::is_directory(folder))
        GTEST_SKIP() << "no PNG suite at " << VELMORA_PNGSUITE;
    const fs::path out
        = fs::temp_directory_path() / ("velmora-pngsuite-table-" + std::to_string(::getpid()) + ".png");
    for (const char *name : {"basn3p02.png", "basn3p04.png", "tbbn3p08.png", "tp1n3p08.png"}) {
        SCOPED_TRACE(name);
        const std::string file = (folder / name).string();
        const Picture loaded = readPictureFile(file);
        ASSERT_EQ(loaded.layout(), PixelLayout::Indexed);
        PictureSlots held;
        loadIntoSlots(held, loaded);
        Settings s;
        Picture expected = loaded; // as plain colour values, converted by the formula
        for (int times = 1; times <= 2; ++times) {
            colourConversion(s, held);
            const ConversionFactors f = conversionFactors(ConversionChoice{});
            const Picture &got = held.working;
            ASSERT_EQ(got.layout(), PixelLayout::Indexed);
            EXPECT_EQ(got.bitsPerPixel(), loaded.bitsPerPixel());
            EXPECT_EQ(got.palette().size(), loaded.palette().size());
            EXPECT_EQ(got.metadata(), loaded.metadata());
            int wrong = 0;
            for (int y = 0; y < loaded.height(); ++y) {
                for (int x = 0; x < loaded.width(); ++x) {
                    const ColourValue c = expected.pixel(x, y);
                    const ConvertedChannels r = convertChannels(f, redOf(c), greenOf(c), blueOf(c));
                    const ColourValue want
                        = composeColour(limitChannel(r.r), limitChannel(r.g), limitChannel(r.b));
                    wrong += got.pixel(x, y) != want || alpha16(got, x, y) != alpha16(loaded, x, y);
                }
            }
            EXPECT_EQ(wrong, 0) << "after " << times;
            expected = relaid(expected, PixelLayout::Rgb);
            for (int y = 0; y < loaded.height(); ++y)
                for (int x = 0; x < loaded.width(); ++x)
                    expected.setPixel(x, y, got.pixel(x, y));

            convertFile(ConversionChoice{}, times, file, out.string());
            const Picture batch = readPictureFile(out.string());
            EXPECT_TRUE(batch.samePixels(got));
            EXPECT_EQ(batch.metadata(), got.metadata());
        }
        restoreSlots(held);
        EXPECT_TRUE(held.working.samePixels(loaded));
    }
    fs::remove(out);
}

// 16-bit channels at full precision, as an independent decoder gives them.
TEST(PngSuite, SixteenBitChannelsKeepEveryBit)
{
    if (suiteFiles(false).empty())
        GTEST_SKIP() << "no PNG suite at " << VELMORA_PNGSUITE;
    struct Case {
        const char *file;
        int x, y;
        std::array<std::uint16_t, 4> channels; // red, green, blue, alpha
    };
    const Case cases[] = {
        {"basn0g16.png", 18, 10, {46592, 46592, 46592, 65535}},
        {"basn4a16.png", 18, 10, {35746, 35746, 35746, 42281}},
        {"basn6a16.png", 18, 10, {17873, 65535, 0, 42281}},
        {"tbbn2c16.png", 18, 10, {31611, 31611, 31611, 65535}},
        {"tbbn2c16.png", 3, 10, {32639, 33924, 32639, 65535}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const Picture p = readPictureFile((fs::path(VELMORA_PNGSUITE) / c.file).string());
        ASSERT_EQ(p.bitsPerChannel(), 16);
        std::uint16_t got[4];
        p.channels16(p.row(c.y), c.x, got);
        EXPECT_EQ((std::array<std::uint16_t, 4>{got[0], got[1], got[2], got[3]}), c.channels);
        // A click picks the 8-bit colour: each channel v / 257 rounded.
        EXPECT_EQ(p.pixel(c.x, c.y),
            composeColour(narrowChannel(got[0]), narrowChannel(got[1]), narrowChannel(got[2])));
    }
}

TEST(PngSuite, BrokenFilesAreRefusedWithTheirReason)
{
    const auto files = suiteFiles(true);
    if (files.empty())
        GTEST_SKIP() << "no PNG suite at " << VELMORA_PNGSUITE;
    for (const fs::path &file : files) {
        SCOPED_TRACE(file.filename().string());
        try {
            readPictureFile(file.string());
            ADD_FAILURE() << "read";
        } catch (const InvalidPicture &e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("PNG 画像が無効です (", 0), 0u) << message;
            EXPECT_GT(message.size(), std::string("PNG 画像が無効です ()").size() + 3) << message;
        }
    }
}
