// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "base/errors.h"
#include "bmp_builder.h"
#include "codecs/bmp.h"
#include "codecs/formats.h"
#include "streamed_bytes.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#ifndef _WIN32
#include <sys/resource.h>
#endif

using namespace velmora;
using velmora::test::BmpBuilder;
namespace fs = std::filesystem;

namespace {

std::vector<ColourValue> pixelsOf(const Picture &p)
{
    std::vector<ColourValue> out;
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x)
            out.push_back(p.pixel(x, y));
    return out;
}

// A palette whose entry i reads as the colour value i, so pixels show indices.
std::vector<std::uint32_t> indexPalette(int entries)
{
    std::vector<std::uint32_t> palette;
    for (int i = 0; i < entries; ++i)
        palette.push_back(static_cast<std::uint32_t>(i));
    return palette;
}

void makePaletted(BmpBuilder &b)
{
    b.bitsPerPixel = 8;
    b.palette = indexPalette(256);
}

enum class Failure { InvalidBitmap, StreamRead, TooLarge };
using Reason = InvalidBitmap::Reason;

// What decoding threw; the reason only for an invalid bitmap.
struct Outcome {
    Failure failure;
    Reason reason = Reason::NotBitmap;
    bool operator==(const Outcome &) const = default;
};

Outcome invalid(Reason reason)
{
    return {Failure::InvalidBitmap, reason};
}

Outcome failureOf(const std::vector<std::uint8_t> &bytes)
{
    try {
        decodeBmp(bytes);
    } catch (const InvalidBitmap &e) {
        EXPECT_STREQ(e.what(), "ビットマップ画像が無効です");
        return invalid(e.reason());
    } catch (const StreamReadError &) {
        return {Failure::StreamRead};
    } catch (const PictureTooLarge &) {
        return {Failure::TooLarge};
    }
    ADD_FAILURE() << "decoded without an error";
    return {Failure::StreamRead};
}

using test::readFile;
using test::writeFile;

Picture randomPicture(int width, int height, int bits, std::uint32_t seed)
{
    Picture p(width, height, bits);
    if (bits <= 8) {
        std::vector<ColourValue> palette;
        for (int i = 0; i < (1 << bits) - 1; ++i) // one short of full, as files often are
            palette.push_back(composeColour(i * 7 % 256, i * 13 % 256, i * 29 % 256));
        p.setPalette(palette);
    }
    if (bits == 16)
        p.setMasks({0xF800, 0x07E0, 0x001F});
    p.setResolution(3780, 2835);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.setPixel(x, y, static_cast<ColourValue>(random() & 0xFFFFFF));
    return p;
}

} // namespace

TEST(BmpReading, HeaderFaultsAreRefusedWithTheirOwnError)
{
    struct Case {
        const char *name;
        std::function<std::vector<std::uint8_t>()> file;
        Outcome expected;
    };
    auto with = [](std::function<void(BmpBuilder &)> change) {
        return [change] {
            BmpBuilder b;
            b.pixels.assign(16, 0);
            change(b);
            return b.build();
        };
    };
    auto cut = [](
                   std::size_t size, std::function<void(BmpBuilder &)> change = [](BmpBuilder &) {}) {
        return [size, change] {
            BmpBuilder b;
            change(b);
            auto bytes = b.build();
            bytes.resize(size);
            return bytes;
        };
    };
    const Case cases[] = {
        {"PNG named .bmp",
            [] {
                return std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 13, 10, 26, 10};
            },
            invalid(Reason::NotBitmap)},
        {"empty file", [] { return std::vector<std::uint8_t>{}; }, {Failure::StreamRead}},
        {"inside the file header", cut(10), {Failure::StreamRead}},
        {"inside the information header", cut(30), {Failure::StreamRead}},
        {"inside the masks",
            cut(60,
                [](BmpBuilder &b) {
                    b.bitsPerPixel = 16;
                    b.compression = 3;
                    b.masks = {0xF800, 0x07E0, 0x001F};
                }),
            {Failure::StreamRead}},
        {"inside the colour table", cut(54 + 1000, makePaletted), {Failure::StreamRead}},
        {"colours used beyond the file", with([](BmpBuilder &b) { b.coloursUsed = 0xFFFFFFFF; }),
            {Failure::StreamRead}},
        {"64-byte header", with([](BmpBuilder &b) { b.headerSize = 64; }), invalid(Reason::HeaderSize)},
        {"two planes", with([](BmpBuilder &b) { b.planes = 2; }), invalid(Reason::Planes)},
        {"2 bits per pixel", with([](BmpBuilder &b) { b.bitsPerPixel = 2; }), invalid(Reason::BitDepth)},
        {"JPEG compression", with([](BmpBuilder &b) { b.compression = 4; }), invalid(Reason::Compression)},
        {"RLE8 at 24 bits", with([](BmpBuilder &b) { b.compression = 1; }),
            invalid(Reason::CompressionForDepth)},
        {"bit fields at 8 bits", with([](BmpBuilder &b) {
             makePaletted(b);
             b.compression = 3;
         }),
            invalid(Reason::CompressionForDepth)},
        {"broken mask", with([](BmpBuilder &b) {
             b.bitsPerPixel = 32;
             b.compression = 3;
             b.masks = {0xF0F00000, 0xFF00, 0xFF};
         }),
            invalid(Reason::Masks)},
        {"negative width", with([](BmpBuilder &b) { b.width = -2; }), invalid(Reason::NegativeWidth)},
        {"top-down run-length", with([](BmpBuilder &b) {
             makePaletted(b);
             b.compression = 1;
             b.height = -2;
         }),
            invalid(Reason::TopDownRunLength)},
        {"100000 x 100000", with([](BmpBuilder &b) { b.width = b.height = 100000; }), {Failure::TooLarge}},
        // No count of rows turns -2147483648 top-down, whatever the width.
        {"most negative height", with([](BmpBuilder &b) { b.height = INT_MIN; }),
            invalid(Reason::HeightOutOfRange)},
        {"no width, most negative height", with([](BmpBuilder &b) {
             b.width = 0;
             b.height = INT_MIN;
         }),
            invalid(Reason::HeightOutOfRange)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(c.file()), c.expected);
    }
}

TEST(BmpReading, EveryDepthAndHeaderReadsTopLeftFirst)
{
    struct Case {
        const char *name;
        BmpBuilder file;
        std::vector<ColourValue> expected; // row by row from the top
    };
    auto builder
        = [](std::uint32_t header, int width, int height, int bits, std::vector<std::uint8_t> pixels) {
              BmpBuilder b;
              b.headerSize = header;
              b.width = width;
              b.height = height;
              b.bitsPerPixel = static_cast<std::uint16_t>(bits);
              b.pixels = std::move(pixels);
              return b;
          };
    const std::vector<std::uint8_t> rows24 = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    std::vector<Case> cases = {
        {"24 bits bottom-up", builder(40, 2, 2, 24, rows24),
            {composeColour(9, 8, 7), composeColour(12, 11, 10), composeColour(3, 2, 1),
                composeColour(6, 5, 4)}},
        {"24 bits top-down", builder(40, 2, -2, 24, rows24),
            {composeColour(3, 2, 1), composeColour(6, 5, 4), composeColour(9, 8, 7),
                composeColour(12, 11, 10)}},
        {"24 bits, 124-byte header", builder(124, 1, 1, 24, {1, 2, 3, 0}), {composeColour(3, 2, 1)}},
        {"32 bits without masks", builder(40, 1, 1, 32, {1, 2, 3, 4}), {composeColour(3, 2, 1)}},
        {"16 bits without masks is 5-5-5", builder(40, 1, 1, 16, {0x00, 0x7C, 0, 0}),
            {composeColour(255, 0, 0)}},
    };
    {
        Case c{"16 bits with 5-6-5 masks after the header", builder(40, 1, 1, 16, {0xE0, 0x07, 0, 0}),
            {composeColour(0, 255, 0)}};
        c.file.compression = 3;
        c.file.masks = {0xF800, 0x07E0, 0x001F};
        cases.push_back(c);
    }
    {
        Case c{"32 bits with masks and alpha in a 56-byte header",
            builder(56, 1, 1, 32, {0xAA, 0x10, 0x20, 0x30}), {composeColour(0x10, 0x20, 0x30)}};
        c.file.compression = 3;
        c.file.masks = {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF};
        cases.push_back(c);
    }
    {
        Case c{"1 bit", builder(40, 3, 1, 1, {0xA0, 0, 0, 0}), {0x405060, 0x102030, 0x405060}};
        c.file.palette = {0x102030, 0x405060};
        cases.push_back(c);
    }
    {
        Case c{"4 bits, index beyond a short table reads black", builder(40, 3, 1, 4, {0x21, 0xF0, 0, 0}),
            {2, 1, 0}};
        c.file.palette = {0x777777, 1, 2};
        c.file.coloursUsed = 3;
        cases.push_back(c);
    }
    {
        Case c{"8 bits, 12-byte header with 3-byte entries", builder(12, 2, 1, 8, {5, 250, 0, 0}),
            {5 * 0x010101, 250 * 0x010101}};
        for (int i = 0; i < 256; ++i)
            c.file.palette.push_back(static_cast<std::uint32_t>(i * 0x010101));
        cases.push_back(c);
    }
    {
        Case c{"8 bits, 108-byte header, pixels at a later offset", builder(108, 2, 1, 8, {1, 0, 0, 0}),
            {0x00FF00, 0x0000FF}};
        c.file.palette = {0x0000FF, 0x00FF00};
        c.file.coloursUsed = 2;
        c.file.pixelOffset = 14 + 108 + 8 + 20;
        cases.push_back(c);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Picture p = decodeBmp(c.file.build());
        EXPECT_EQ(p.width(), c.file.width);
        EXPECT_EQ(p.height(), std::abs(c.file.height));
        EXPECT_EQ(p.bitsPerPixel(), c.file.bitsPerPixel);
        EXPECT_EQ(pixelsOf(p), c.expected);
    }
}

TEST(BmpReading, RowsMissingFromAShortFileAreZero)
{
    BmpBuilder b;
    b.width = 2;
    b.height = 3;
    b.pixels = {1, 1, 1, 2, 2, 2, 0, 0, 3, 3, 3}; // bottom row, then half the middle one
    const Picture p = decodeBmp(b.build());
    EXPECT_EQ(pixelsOf(p), (std::vector<ColourValue>{0, 0, 0x030303, 0, 0x010101, 0x020202}));
    EXPECT_EQ(p.xPixelsPerMetre(), 2835);
}

// A few bytes may claim a picture of a gigabyte: it is allocated, but the
// rows the file does not reach must stay untouched zero pages.
// A file may end before its pixels start: every row is then missing, as
// rows are in any file cut short. A header of no width or no height is an
// empty picture, which saves again as a file with no rows.
TEST(BmpReading, EmptyPicturesAndFilesCutBeforeTheirPixelsLoad)
{
    struct Case {
        const char *name;
        BmpBuilder file;
        int width, height;
        std::vector<ColourValue> expected;
    };
    auto builder = [](int width, int height, int bits) {
        BmpBuilder b;
        b.width = width;
        b.height = height;
        b.bitsPerPixel = static_cast<std::uint16_t>(bits);
        if (bits <= 8) {
            b.palette = {0x336699, 0xFFFFFF};
            b.coloursUsed = 2;
        }
        return b;
    };
    std::vector<Case> cases = {
        {"no width", builder(0, 3, 24), 0, 3, {}},
        {"no height", builder(3, 0, 24), 3, 0, {}},
        {"no height, 8 bits", builder(3, 0, 8), 3, 0, {}},
        {"no width, run-length encoded", builder(0, 2, 8), 0, 2, {}},
    };
    cases.back().file.compression = 1;
    cases.back().file.pixels = {0, 0, 0, 1};
    {
        Case c{"pixels beyond the end of the file", builder(2, 2, 24), 2, 2, {0, 0, 0, 0}};
        c.file.pixelOffset = 1000;
        cases.push_back(c);
    }
    {
        Case c{"pixels beyond the end of a palette file", builder(3, 1, 8), 3, 1,
            {0x336699, 0x336699, 0x336699}};
        c.file.pixelOffset = 1000;
        cases.push_back(c);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = c.file.build();
        if (c.file.pixelOffset)
            bytes.resize(*c.file.pixelOffset - 500); // after the colour table, before the pixels
        const Picture p = decodeBmp(bytes);
        EXPECT_EQ(p.width(), c.width);
        EXPECT_EQ(p.height(), c.height);
        EXPECT_EQ(pixelsOf(p), c.expected);
        const Picture again = decodeBmp(encodeBmp(p));
        EXPECT_TRUE(again.samePixels(p));
    }
    const std::vector<std::uint8_t> noRows = encodeBmp(decodeBmp(builder(5, 0, 24).build()));
    EXPECT_EQ(noRows.size(), 54u);
    EXPECT_EQ(noRows[2], 54); // file size
    EXPECT_EQ(noRows[34], 0); // image size
}

TEST(BmpReading, AShortFileClaimingAHugePictureTouchesLittleMemory)
{
#ifdef _WIN32
    GTEST_SKIP() << "measures the memory touched with getrusage, which is POSIX";
#else
    BmpBuilder b;
    b.width = 20000;
    b.height = 20000; // 1.2 GB at 24 bits
    b.pixels.assign(9, 7);
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const Picture p = decodeBmp(b.build());
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(p.pixel(2, 19999), 0x070707); // the file's first row is the bottom one
    EXPECT_EQ(p.pixel(3, 19999), 0);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024); // KiB
#endif
}

TEST(BmpReading, RunLengthCodesDecodeAndStayInsideThePicture)
{
    struct Case {
        const char *name;
        int bits, width, height;
        std::vector<std::uint8_t> data;
        std::vector<ColourValue> expected; // indices, row by row from the top
    };
    const Case cases[] = {
        {"RLE8: run, absolute with padding, end of line, delta, end of picture", 8, 4, 3,
            {3, 1, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 1, 1, 2, 3, 0, 1, 9, 9},
            {0, 3, 3, 0, /**/ 0, 0, 0, 0, /**/ 1, 1, 1, 2}},
        {"RLE4: alternating run, absolute run", 4, 5, 2, {5, 0x12, 0, 0, 0, 3, 0x34, 0x50, 2, 0x67, 0, 1},
            {3, 4, 5, 6, 7, /**/ 1, 2, 1, 2, 1}},
        {"runs past the right edge are dropped, a delta below the picture ends it", 8, 2, 2,
            [] {
                std::vector<std::uint8_t> d{255, 1, 0, 255};
                d.insert(d.end(), 256, 2); // 255 pixels and the padding byte
                d.insert(d.end(), {0, 2, 0, 200, 3, 9});
                return d;
            }(),
            {0, 0, 1, 1}},
        {"data cut inside an absolute run", 8, 3, 1, {0, 5, 7, 8}, {7, 8, 0}},
        {"no end of picture", 8, 2, 2, {2, 4}, {0, 0, 4, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BmpBuilder b;
        b.bitsPerPixel = static_cast<std::uint16_t>(c.bits);
        b.compression = c.bits == 8 ? 1 : 2;
        b.width = c.width;
        b.height = c.height;
        b.palette = indexPalette(1 << c.bits);
        b.pixels = c.data;
        const Picture p = decodeBmp(b.build());
        EXPECT_EQ(p.compression(), c.bits == 8 ? Compression::Rle8 : Compression::Rle4);
        EXPECT_EQ(pixelsOf(p), c.expected);
    }
}

TEST(BmpWriting, HeadersFollowThePicturesFormat)
{
    Picture masked(3, 2, 16);
    masked.setMasks({0xF800, 0x07E0, 0x001F});
    masked.setResolution(100, 200);
    const auto m = encodeBmp(masked);
    auto u32 = [](const std::vector<std::uint8_t> &f, std::size_t at) {
        return static_cast<std::uint32_t>(f[at] | f[at + 1] << 8 | f[at + 2] << 16 | f[at + 3] << 24);
    };
    EXPECT_EQ(m.size(), 14u + 40 + 12 + 8 * 2);
    EXPECT_EQ(u32(m, 2), m.size());
    EXPECT_EQ(u32(m, 10), 66u); // after the masks
    EXPECT_EQ(u32(m, 14), 40u);
    EXPECT_EQ(u32(m, 30), 3u); // bit fields
    EXPECT_EQ(u32(m, 34), 16u);
    EXPECT_EQ(u32(m, 38), 100u);
    EXPECT_EQ(u32(m, 42), 200u);
    EXPECT_EQ(u32(m, 54), 0xF800u);
    EXPECT_EQ(u32(m, 62), 0x001Fu);

    Picture paletted(5, 1, 4);
    paletted.setPalette({0x102030, 0x405060, 0x708090});
    const auto p = encodeBmp(paletted);
    EXPECT_EQ(u32(p, 10), 14u + 40 + 3 * 4);
    EXPECT_EQ(u32(p, 30), 0u);
    EXPECT_EQ(u32(p, 46), 3u); // colours used
    EXPECT_EQ(u32(p, 54), 0x302010u); // blue, green, red, zero
}

TEST(BmpWriting, RoundTripsEveryDepthWithZeroPadding)
{
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        Picture p = randomPicture(7, 5, bits, static_cast<std::uint32_t>(bits));
        // Stray bits after the last pixel and in the padding must not reach
        // the file; at 32 bits the rows have neither.
        const bool padded = p.stride() * 8 > static_cast<std::size_t>(p.width() * bits);
        for (int y = 0; padded && y < p.height(); ++y)
            p.mutableRow(y)[p.stride() - 1] |= 0x01;
        const auto bytes = encodeBmp(p);
        const Picture back = decodeBmp(bytes);
        EXPECT_TRUE(back.samePixels(p));
        EXPECT_EQ(back.xPixelsPerMetre(), 3780);
        EXPECT_EQ(back.yPixelsPerMetre(), 2835);
        const std::size_t offset = bytes[10] | bytes[11] << 8;
        for (int y = 0; padded && y < p.height(); ++y)
            EXPECT_EQ(bytes[offset + (y + 1) * p.stride() - 1] & 0x01, 0);
    }
}

class BmpFiles : public ::testing::Test {
protected:
    void SetUp() override { folder = test::freshFolder("velmora-bmp"); }
    void TearDown() override { fs::remove_all(folder); }
    std::vector<fs::path> listing() const
    {
        std::vector<fs::path> names;
        for (const auto &e : fs::directory_iterator(folder))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path folder;
};

TEST_F(BmpFiles, SavesAndReadsBackTheSameBytes)
{
    const Picture p = randomPicture(301, 97, 24, 1);
    const fs::path path = folder / "result"; // no extension needed
    writeBmpFile(p, path.string());
    EXPECT_EQ(readFile(path), encodeBmp(p));
    EXPECT_TRUE(readBmpFile(path.string()).samePixels(p));
    EXPECT_EQ(listing(), std::vector<fs::path>{"result"});
}

TEST_F(BmpFiles, ReplacingKeepsPermissionsAndLinks)
{
#ifdef _WIN32
    GTEST_SKIP() << "checks POSIX permission bits, which Windows files do not have";
#endif
    const fs::path real = folder / "real.bmp";
    const fs::path link = folder / "link.bmp";
    writeFile(real, {1, 2, 3});
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(real.filename(), link);

    const Picture p = randomPicture(4, 4, 8, 2);
    writeBmpFile(p, link.string());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(real), encodeBmp(p));
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(BmpFiles, AFailedSaveLeavesTheOldFileAndNoLeftovers)
{
    const fs::path existing = folder / "existing.bmp";
    writeFile(existing, {9, 9, 9});
    fs::create_directory(folder / "in the way");
    const Picture big = randomPicture(200, 200, 24, 3);

    struct Case {
        const char *name;
        fs::path target;
        int error;
    };
    const Case cases[] = {
        {"a folder in the way", folder / "in the way", EISDIR},
        {"a missing folder", folder / "missing" / "x.bmp", ENOENT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            writeBmpFile(big, c.target.string());
            ADD_FAILURE() << "saved";
        } catch (const FileCreateError &e) {
            test::expectMessage(
                e.what(), "ファイル \"" + c.target.string() + "\" を作成できません。", c.error);
        }
    }

#ifndef _WIN32
    // The disk filling up halfway through: a file size limit stands in for
    // it. Going over the limit must not end the program (SIGXFSZ).
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(writeBmpFile(big, existing.string()), FileCreateError);
    ::setrlimit(RLIMIT_FSIZE, &old);
#endif

    EXPECT_EQ(readFile(existing), (std::vector<std::uint8_t>{9, 9, 9}));
    EXPECT_EQ(listing(), (std::vector<fs::path>{"existing.bmp", "in the way"}));
}

TEST_F(BmpFiles, OpenFailuresNameThePathAndTheReason)
{
    const std::string missing = (folder / "none.bmp").string();
    try {
        readBmpFile(missing);
        ADD_FAILURE() << "read";
    } catch (const FileOpenError &e) {
        test::expectMessage(e.what(), "ファイル " + missing + " は開けません。 ", ENOENT, " ");
    }
    EXPECT_THROW(readBmpFile(folder.string()), FileOpenError);
#ifdef _WIN32
    // Windows names are UTF-16: bytes that are not UTF-8 name nothing.
    const std::string notUtf8 = test::textOf(folder) + "\\caf\xe9.bmp";
    try {
        readBmpFile(notUtf8);
        ADD_FAILURE() << "read";
    } catch (const FileOpenError &e) {
        test::expectMessage(e.what(), "ファイル " + notUtf8 + " は開けません。 ", 0, " ");
    }
    try {
        writeBmpFile(Picture(1, 1, 24), notUtf8);
        ADD_FAILURE() << "saved";
    } catch (const FileCreateError &e) {
        test::expectMessage(e.what(), "ファイル \"" + notUtf8 + "\" を作成できません。", 0);
    }
#endif
}

// A file that ends inside its rows loads them with the missing ones zero,
// as it always has, and warns which rows it lacks, counted from the top:
// from memory, from a file read whole or in bands on several threads, and
// from a stream read whole or band after band.
TEST(BmpReading, FilesCutInsideTheirRowsWarnOfTheRowsTheyLack)
{
    constexpr int kWidth = 5;
    constexpr int kHeight = 6;
    constexpr std::size_t kStride = 16; // 15 bytes of pixels and one of padding
    struct Case {
        const char *name;
        bool topDown;
        std::size_t pixelBytes; // of the file's rows that remain
        long long first, last; // the rows warned of, from the top; -1 for none
    };
    const Case cases[] = {
        {"whole, bottom-up", false, kStride * kHeight, -1, -1},
        {"two rows, bottom-up", false, 2 * kStride, 0, 3},
        {"inside the third row, bottom-up", false, 2 * kStride + 7, 0, 3},
        {"inside the third row, top-down", true, 2 * kStride + 7, 2, 5},
        {"no row at all", true, 0, 0, 5},
        {"all but the padding of the last row", false, kStride * kHeight - 1, -1, -1},
        {"all but the last pixel byte", false, kStride * kHeight - 2, 0, 0},
    };
    const fs::path dir = test::freshFolder("velmora-bmp-cut");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BmpBuilder b;
        b.width = kWidth;
        b.height = c.topDown ? -kHeight : kHeight;
        for (std::size_t i = 0; i < kStride * kHeight; ++i)
            b.pixels.push_back(static_cast<std::uint8_t>(i % kStride < 15 ? i + 1 : 0));
        const std::vector<std::uint8_t> whole = b.build();
        const std::vector<std::uint8_t> bytes(
            whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(kStride * kHeight - c.pixelBytes));
        const std::vector<std::string> expected = c.first < 0
            ? std::vector<std::string>{}
            : std::vector<std::string>{missingRowsWarning(c.first, c.last, kHeight)};
        const Picture reference = decodeBmp(bytes);
        test::writeFile(dir / "cut.bmp", bytes);
        const std::function<std::unique_ptr<PictureReader>()> opened[] = {
            [&] { return openPictureReader(bytes); },
            [&] { return openPictureReader(test::textOf(dir / "cut.bmp")); },
            [&] { return kBmpCodec.openReader(std::make_unique<test::StreamedBytes>(bytes)); },
        };
        for (const auto &open : opened) {
            const std::unique_ptr<PictureReader> whole = open();
            EXPECT_TRUE(whole->readWhole().samePixels(reference));
            EXPECT_EQ(whole->warnings().all(), expected);
            // A band at a time, in the file's order, on one thread for a
            // stream and on several for the rest.
            const std::unique_ptr<PictureReader> inBands = open();
            Picture picture = inBands->band(kHeight);
            const auto readBand = [&](int n) {
                const int first = (inBands->topDown() ? n : kHeight / 2 - 1 - n) * 2;
                Picture band = inBands->band(2);
                inBands->read(first, band);
                for (int j = 0; j < 2; ++j)
                    std::memcpy(picture.mutableRow(first + j), band.row(j), band.stride());
            };
            if (inBands->streamed()) {
                for (int n = 0; n < kHeight / 2; ++n)
                    readBand(n);
            } else {
                std::vector<std::thread> threads;
                for (int n = 0; n < kHeight / 2; ++n)
                    threads.emplace_back(readBand, n);
                for (std::thread &thread : threads)
                    thread.join();
            }
            EXPECT_TRUE(picture.samePixels(reference));
            EXPECT_EQ(inBands->warnings().all(), expected);
        }
    }
    fs::remove_all(dir);
}

// Run-length data that ends before the code that ends the picture warns
// from the row it ends in; data that ends the picture early with that
// code leaves the rest zero by design, without a warning.
TEST(BmpReading, RunLengthDataCutShortWarns)
{
    const struct {
        const char *name;
        std::vector<std::uint8_t> data;
        std::vector<std::string> expected;
    } cases[] = {
        {"cut inside the second row", {2, 1, 0, 0, 1}, {missingRowsWarning(0, 1, 3)}},
        {"cut inside an absolute run", {0, 4, 1}, {missingRowsWarning(0, 2, 3)}},
        {"ended by its code", {2, 1, 0, 1}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BmpBuilder b;
        b.bitsPerPixel = 8;
        b.compression = 1;
        b.width = 2;
        b.height = 3;
        b.palette = {0, 0xFFFFFF};
        b.coloursUsed = 2;
        b.pixels = c.data;
        const std::vector<std::uint8_t> bytes = b.build();
        for (const bool streamed : {false, true}) {
            const std::unique_ptr<PictureReader> reader = streamed
                ? kBmpCodec.openReader(std::make_unique<test::StreamedBytes>(bytes))
                : openPictureReader(bytes);
            reader->readWhole();
            EXPECT_EQ(reader->warnings().all(), c.expected);
        }
    }
}
