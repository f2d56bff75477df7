// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Long work reports its rows and stops when asked: every format's reading
// and writing and the conversion on every thread count each row once, and a
// stop mid-way throws Cancelled, writes nothing and leaves no temporary file.
#include "actions/slot_actions.h"
#include "base/errors.h"
#include "base/progress.h"
#include "codecs/formats.h"
#include "picture/conversion_pass.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace velmora;
using namespace velmora::test;
namespace fs = std::filesystem;

namespace {

// Tall enough to be stopped between the BMP writer's batches of rows, and
// noisy enough that a lossless WebP file comes to several of the steps its
// reader takes.
constexpr int kWidth = 128;
constexpr int kHeight = 1024;

Picture noise(int width, int height)
{
    Picture picture(width, height, PixelLayout::Rgb, 8);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        std::uint8_t *row = picture.mutableRow(y);
        for (int i = 0; i < 3 * width; ++i)
            row[i] = static_cast<std::uint8_t>(random());
    }
    return picture;
}

const Picture &sample()
{
    static const Picture picture = noise(kWidth, kHeight);
    return picture;
}

const char *const kExtensions[] = {".bmp", ".png", ".jpg", ".webp", ".tif", ".jxl"};

struct Folder {
    fs::path path = freshFolder("velmora-progress");
    ~Folder() { fs::remove_all(path); }
    std::string file(const std::string &name) const { return textOf(path / name); }
    std::vector<fs::path> entries() const { return {fs::directory_iterator(path), fs::directory_iterator()}; }
};

} // namespace

TEST(Progress, EveryFormatCountsEachRowItWritesAndReadsToTheEnd)
{
    const Folder folder;
    for (const char *extension : kExtensions) {
        SCOPED_TRACE(extension);
        const std::string path = folder.file(std::string("whole") + extension);
        Progress saved;
        {
            const CurrentWork current(&saved);
            savePicture(sample(), path);
        }
        EXPECT_GE(saved.total(), kHeight);
        EXPECT_EQ(saved.done(), saved.total());

        // Read as work that reports, the pixels are those of a plain read
        // (a WebP file is then decoded a part at a time).
        PictureSlots plain;
        loadIntoSlots(plain, path);
        Progress read;
        {
            const CurrentWork current(&read);
            PictureSlots slots;
            loadIntoSlots(slots, path);
            EXPECT_TRUE(slots.working.samePixels(plain.working));
        }
        EXPECT_EQ(read.total(), kHeight);
        EXPECT_EQ(read.done(), kHeight);
    }
}

TEST(Progress, AReadStoppedMidwayThrowsCancelled)
{
    const Folder folder;
    for (const char *extension : kExtensions) {
        SCOPED_TRACE(extension);
        const std::string path = folder.file(std::string("read") + extension);
        savePicture(sample(), path);
        PictureSlots slots = startingSlots();
        Progress progress;
        progress.cancelAt(kHeight / 2);
        {
            const CurrentWork current(&progress);
            EXPECT_THROW(loadIntoSlots(slots, path), Cancelled);
        }
        EXPECT_LT(progress.done(), kHeight);
        EXPECT_TRUE(slots.working.samePixels(builtInPicture()));
    }
}

TEST(Progress, ASaveStoppedMidwayLeavesTheOldFileAndNoTemporary)
{
    struct Case {
        const char *extension;
        long long stopAt; // units done when the stop comes
    };
    const Case cases[] = {
        {".bmp", kHeight / 2}, {".png", kHeight / 2}, {".jpg", kHeight / 2}, {".tif", kHeight / 2},
        {".webp", kHeight / 2}, // while the rows are taken
        {".webp", kHeight + 1}, // while the library codes them
        {".jxl", kHeight / 2}, // while the rows are taken
        {".jxl", kHeight + 1}, // as the library's coding ends
        {".png", 0}, // before the first row
    };
    const std::vector<std::uint8_t> old{'o', 'l', 'd'};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.extension) + " at " + std::to_string(c.stopAt));
        const Folder folder;
        const std::string path = folder.file(std::string("saved") + c.extension);
        writeFile(pathOf(path), old);
        Progress progress;
        if (c.stopAt == 0)
            progress.cancel();
        else
            progress.cancelAt(c.stopAt);
        const CurrentWork current(&progress);
        EXPECT_THROW(savePicture(sample(), path), Cancelled);
        EXPECT_EQ(readFile(pathOf(path)), old);
        EXPECT_EQ(folder.entries().size(), 1u);
    }
}

TEST(Progress, TheConversionCountsRowsOnEveryThreadAndStopsWithoutTouchingTheSource)
{
    struct Case {
        const char *name;
        ConversionFactors factors;
        int passes; // settings that may fault first look for where to stop
    };
    ConversionFactors mayFault;
    mayFault.TR = 2.0;
    const Case cases[] = {{"in range", ConversionFactors{}, 1}, {"may fault", mayFault, 2}};
    // Enough pixels for the pass to split over the pool's threads.
    const Picture source = noise(512, 512);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Progress whole;
        {
            const CurrentWork current(&whole);
            Picture converted = source;
            convertPixels(converted, c.factors);
        }
        EXPECT_EQ(whole.total(), c.passes * source.height());
        EXPECT_EQ(whole.done(), whole.total());

        const Picture before = source.sameFormat(source.width(), source.height());
        Picture copy = before;
        for (int y = 0; y < source.height(); ++y)
            std::copy_n(source.row(y), source.stride(), copy.mutableRow(y));
        Picture working = copy;
        Progress stopped;
        stopped.cancelAt(source.height() / 2);
        const CurrentWork current(&stopped);
        EXPECT_THROW(convertPixels(working, c.factors), Cancelled);
        EXPECT_TRUE(copy.samePixels(source));
    }
}

TEST(Progress, WithoutCurrentWorkNothingIsCountedOrStopped)
{
    Progress progress;
    progress.cancel();
    {
        const CurrentWork current(&progress);
        const CurrentWork none(nullptr);
        EXPECT_NO_THROW(workDone(1));
        expectWork(5);
        EXPECT_EQ(CurrentWork::get(), nullptr);
    }
    EXPECT_EQ(progress.total(), 0);
    EXPECT_EQ(progress.done(), 0);
    EXPECT_EQ(CurrentWork::get(), nullptr);
}
