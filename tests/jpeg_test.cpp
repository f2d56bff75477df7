// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The JPEG codec: files made here in every coding the reader takes
// (baseline and progressive, grey and colour, each chroma sampling, restart
// markers) decode exactly as Qt's reader, built on the same library,
// decodes them; a copy keeps the coding and every marker; a conversion
// keeps them too and turns grey into colour; cut, 12-bit and oriented files;
// what a read keeps and warns of, and the bounds on its memory and work.
#include "actions/file_conversion.h"
#include "actions/slot_actions.h"
#include "base/errors.h"
#include "base/memory.h"
#include "codecs/formats.h"
#include "test_files.h"

#include <QImage>
#include <gtest/gtest.h>

#ifdef __linux__
#include <sys/resource.h>
#endif

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

using namespace velmora;
namespace fs = std::filesystem;

namespace {

// A smooth picture with some detail, as photographs are.
Picture photo(int width, int height, PixelLayout layout)
{
    Picture p(width, height, layout, 8);
    const int n = channelCount(layout);
    for (int y = 0; y < height; ++y) {
        std::uint8_t *row = p.mutableRow(y);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < n; ++c)
                row[x * n + c] = static_cast<std::uint8_t>(
                    128 + 90 * std::sin(x * 0.05 * (c + 1) + y * 0.03) + ((x * 7 + y * 13 + c) % 17));
    }
    return p;
}

void put16(std::vector<std::uint8_t> &out, int v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// The codec's coding blob, field by field: sampling per component (the
// first component's; the others 1 x 1), progressive or not, a restart
// interval, tables near the standard ones at quality 75.
MetadataBlob coding(int components, int h, int v, bool progressive, int restart)
{
    static const int luminance[64] = {8, 6, 5, 8, 12, 20, 26, 31, 6, 6, 7, 10, 13, 29, 30, 28, 7, 7, 8, 12,
        20, 29, 35, 28, 7, 9, 11, 15, 26, 44, 40, 31, 9, 11, 19, 28, 34, 55, 52, 39, 12, 18, 28, 32, 41, 52,
        57, 46, 25, 32, 39, 44, 52, 61, 60, 51, 36, 46, 48, 49, 56, 50, 52, 50};
    std::vector<std::uint8_t> b = {static_cast<std::uint8_t>(progressive),
        static_cast<std::uint8_t>(components == 1 ? 1 : 3), 1, 1, 1, 0};
    put16(b, 1);
    put16(b, 1);
    b.push_back(static_cast<std::uint8_t>(components));
    for (int c = 0; c < components; ++c) {
        b.push_back(c == 0 ? static_cast<std::uint8_t>(h) : 1);
        b.push_back(c == 0 ? static_cast<std::uint8_t>(v) : 1);
        b.push_back(c == 0 ? 0 : 1);
    }
    // Only the tables the components use are in a file.
    const int tables = components == 1 ? 1 : 2;
    for (int t = 0; t < 4; ++t) {
        b.push_back(t < tables);
        if (t < tables)
            for (int i = 0; i < 64; ++i)
                put16(b, luminance[i] + 3 * t);
    }
    put16(b, restart);
    return {"tables", b};
}

// The differences between our pixels and Qt's.
int mismatchesWithQt(const Picture &p, const std::string &path)
{
    const QImage reference(QString::fromStdString(path));
    if (reference.isNull() || reference.width() != p.width() || reference.height() != p.height())
        return -1;
    int mismatches = 0;
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            const QRgb q = reference.pixel(x, y);
            mismatches += p.pixel(x, y) != composeColour(qRed(q), qGreen(q), qBlue(q));
        }
    return mismatches;
}

std::vector<std::uint8_t> bytesOf(const char *text, std::size_t size)
{
    return {text, text + size};
}

// Exif with only an orientation tag, big-endian.
std::vector<std::uint8_t> exifWithOrientation(int orientation)
{
    return {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0,
        static_cast<std::uint8_t>(orientation), 0, 0, 0, 0, 0, 0};
}

// The offsets of every marker of code in a file.
std::vector<std::size_t> markersOf(const std::vector<std::uint8_t> &bytes, std::uint8_t code)
{
    std::vector<std::size_t> at;
    for (std::size_t i = 2; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == code)
            at.push_back(i);
    return at;
}

std::vector<std::uint8_t> prefix(const std::vector<std::uint8_t> &bytes, std::size_t size)
{
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)};
}

// bytes with a marker of code and data put in at offset.
std::vector<std::uint8_t> withMarker(std::vector<std::uint8_t> bytes, std::size_t at, int code, std::size_t size)
{
    std::vector<std::uint8_t> marker = {0xFF, static_cast<std::uint8_t>(code)};
    put16(marker, static_cast<int>(size + 2));
    marker.resize(marker.size() + size, 'x');
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), marker.begin(), marker.end());
    return bytes;
}

// A file's picture and warnings, read whole from memory, as a stream
// gives the bytes to the reader: in order, once.
Picture readFromMemory(const std::vector<std::uint8_t> &bytes, std::vector<std::string> &warnings)
{
    const std::unique_ptr<PictureReader> reader = openPictureReader(std::span(bytes));
    Picture picture = reader->readWhole();
    warnings = reader->warnings().all();
    return picture;
}

bool samePixels(const Picture &a, const Picture &b)
{
    if (a.width() != b.width() || a.height() != b.height() || a.stride() != b.stride())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.row(y), b.row(y), a.stride()) != 0)
            return false;
    return true;
}

bool rowIsZero(const Picture &p, int y)
{
    const std::uint8_t *row = p.row(y);
    return std::all_of(row, row + p.width() * 3, [](std::uint8_t v) { return v == 0; });
}

class Jpeg : public ::testing::Test {
protected:
    fs::path dir = test::freshFolder("velmora-jpeg");
    ~Jpeg() override { fs::remove_all(dir); }
    std::string path(const std::string &name) const { return (dir / name).string(); }

    // A JPEG file of the picture with the given coding and markers.
    std::string make(const std::string &name, Picture p, std::vector<MetadataBlob> blobs)
    {
        Metadata m;
        m.format = "jpeg";
        m.blobs = std::move(blobs);
        p.setMetadata(m);
        writePictureFile(p, path(name), FileFormat::Jpeg);
        return path(name);
    }
};

} // namespace

TEST_F(Jpeg, EveryCodingDecodesExactlyAsQtDecodesIt)
{
    struct Case {
        const char *name;
        int components, h, v; // h and v: the first component's sampling
        bool progressive;
        int restart;
    };
    const Case cases[] = {
        {"grey", 1, 1, 1, false, 0},
        {"4:4:4", 3, 1, 1, false, 0},
        {"4:2:2", 3, 2, 1, false, 0},
        {"4:2:0", 3, 2, 2, false, 0},
        {"4:4:0", 3, 1, 2, false, 0},
        {"4:1:1", 3, 4, 1, false, 0},
        {"progressive 4:2:0", 3, 2, 2, true, 0},
        {"progressive grey", 1, 1, 1, true, 0},
        {"restart markers", 3, 2, 2, false, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Sizes that are no multiple of a block, so the edges count too.
        const std::string file
            = make("in.jpg", photo(203, 77, c.components == 1 ? PixelLayout::Grey : PixelLayout::Rgb),
                {coding(c.components, c.h, c.v, c.progressive, c.restart)});
        const Picture p = readPictureFile(file);
        EXPECT_EQ(p.layout(), c.components == 1 ? PixelLayout::Grey : PixelLayout::Rgb);
        EXPECT_EQ(mismatchesWithQt(p, file), 0);
        // A copy repeats the coding exactly.
        EXPECT_EQ(*p.metadata().find("tables"), coding(c.components, c.h, c.v, c.progressive, c.restart));
        writePictureFile(p, path("copy.jpg"));
        EXPECT_EQ(readPictureFile(path("copy.jpg")).metadata(), p.metadata());
    }
}

// Every APPn and COM marker comes back byte for byte, in order, in a copy
// and in a conversion, which also keeps the coding; grey turns into colour.
TEST_F(Jpeg, MarkersAndCodingSurviveCopyAndConversion)
{
    const std::vector<MetadataBlob> markers = {
        {"APP1", exifWithOrientation(1)},
        {"APP2", bytesOf("ICC_PROFILE\0\1\1profile bytes", 27)},
        {"APP13", bytesOf("Photoshop 3.0\0\x38\x42\x49\x4D", 18)},
        {"APP15", bytesOf("\0\xFF\x01", 3)},
        {"COM", bytesOf("a comment", 9)},
    };
    for (const bool grey : {false, true}) {
        SCOPED_TRACE(grey ? "grey" : "colour");
        std::vector<MetadataBlob> blobs = markers;
        blobs.push_back(coding(grey ? 1 : 3, 2, 2, true, 0));
        if (grey)
            blobs.back() = coding(1, 1, 1, true, 0);
        const std::string in
            = make("in.jpg", photo(64, 48, grey ? PixelLayout::Grey : PixelLayout::Rgb), blobs);
        convertFile(ConversionChoice{}, 0, in, path("copy.jpg"));
        EXPECT_EQ(readPictureFile(path("copy.jpg")).metadata().blobs, blobs);

        convertFile(ConversionChoice{}, 1, in, path("converted.jpg"));
        const Picture converted = readPictureFile(path("converted.jpg"));
        EXPECT_EQ(converted.layout(), PixelLayout::Rgb);
        const std::vector<MetadataBlob> kept(
            converted.metadata().blobs.begin(), converted.metadata().blobs.end() - 1);
        EXPECT_EQ(kept, markers);
        if (!grey) {
            EXPECT_EQ(converted.metadata().blobs.back(), blobs.back());
        }
    }
}

// A quality asked for replaces the tables with the standard ones of that
// quality (first entries 16 and 17 scaled by 5000 / q or 200 - 2q percent) and keeps the
// sampling, the scan order and the markers; a file from another format gets
// them too.
TEST_F(Jpeg, AQualityReplacesTheTablesAndKeepsTheRest)
{
    const MetadataBlob comment{"COM", bytesOf("kept", 4)};
    const std::string in
        = make("in.jpg", photo(64, 48, PixelLayout::Rgb), {comment, coding(3, 2, 1, true, 0)});
    convertFile(ConversionChoice{}, 0, in, path("in.png"));
    for (const int quality : {30, 70}) {
        SCOPED_TRACE(quality);
        const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality,
                  luminance = (16 * scale + 50) / 100, chrominance = (17 * scale + 50) / 100;
        for (const std::string &source : {in, path("in.png")}) {
            convertFile(ConversionChoice{}, 0, source, path("out.jpg"), SaveChoice{"jpeg", SaveOptions{quality}});
            const Picture out = readPictureFile(path("out.jpg"));
            const MetadataBlob *tables = out.metadata().find("tables");
            ASSERT_NE(tables, nullptr);
            const std::vector<std::uint8_t> &b = tables->bytes;
            ASSERT_GT(b.size(), 21u + 129u + 2u);
            EXPECT_EQ(b[10], 3);
            EXPECT_EQ((b[21] << 8) | b[22], luminance);
            EXPECT_EQ((b[21 + 129] << 8) | b[22 + 129], chrominance);
            if (source == in) {
                EXPECT_EQ(b[0], 1) << "progressive";
                EXPECT_EQ(b[11], 2);
                EXPECT_EQ(b[12], 1);
                EXPECT_EQ(*out.metadata().find("COM"), comment);
            }
        }
    }
}

// Cut inside the pixel data: the rows before the cut as the whole file
// has them, the last ones zero; cut before them, or 12 bits a sample:
// refused, naming the reason.
TEST_F(Jpeg, CutAndUnsupportedFiles)
{
    const std::string whole
        = make("whole.jpg", photo(256, 256, PixelLayout::Rgb), {coding(3, 2, 2, false, 0)});
    const Picture full = readPictureFile(whole);
    std::vector<std::uint8_t> bytes = test::readFile(whole);
    std::vector<std::uint8_t> half(
        bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
    test::writeFile(dir / "cut.jpg", half);
    const Picture cut = readPictureFile(path("cut.jpg"));
    EXPECT_EQ(cut.pixel(10, 0), full.pixel(10, 0));
    EXPECT_EQ(cut.pixel(10, 255), 0);

    // A progressive file cut after its first scans shows every row, coarse.
    const std::string progressive
        = make("progressive.jpg", photo(256, 256, PixelLayout::Rgb), {coding(3, 2, 2, true, 0)});
    const std::vector<std::uint8_t> scans = test::readFile(progressive);
    test::writeFile(dir / "cut-progressive.jpg",
        std::vector<std::uint8_t>(
            scans.begin(), scans.begin() + static_cast<std::ptrdiff_t>(scans.size() / 2)));
    const Picture coarse = readPictureFile(path("cut-progressive.jpg"));
    EXPECT_NE(coarse.pixel(10, 255), 0);

    std::size_t sos = 2;
    while (!(bytes[sos] == 0xFF && bytes[sos + 1] == 0xDA))
        ++sos;
    test::writeFile(dir / "headers.jpg",
        std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(sos)));
    EXPECT_THROW(readPictureFile(path("headers.jpg")), InvalidPicture);

    std::size_t sof = 2;
    while (!(bytes[sof] == 0xFF && (bytes[sof + 1] == 0xC0 || bytes[sof + 1] == 0xC2)))
        ++sof;
    std::vector<std::uint8_t> twelve = bytes;
    twelve[sof + 4] = 12;
    test::writeFile(dir / "twelve.jpg", twelve);
    try {
        readPictureFile(path("twelve.jpg"));
        ADD_FAILURE() << "a 12-bit file was read";
    } catch (const InvalidPicture &e) {
        EXPECT_EQ(e.kind(), InvalidPicture::Kind::Unsupported);
        EXPECT_EQ(std::string(e.what()), "JPEG 画像には対応していません (12-bit samples)");
    }
}

// Exif goes between the formats: a JPEG's APP1 into a PNG's eXIf and back.
TEST_F(Jpeg, ExifTravelsBetweenJpegAndPng)
{
    const std::vector<std::uint8_t> app1 = exifWithOrientation(8);
    const std::string in
        = make("in.jpg", photo(40, 24, PixelLayout::Rgb), {{"APP1", app1}, coding(3, 1, 1, false, 0)});
    convertFile(ConversionChoice{}, 1, in, path("out.png"));
    const Picture png = readPictureFile(path("out.png"));
    ASSERT_NE(png.metadata().find("eXIf"), nullptr);
    EXPECT_EQ(png.metadata().find("eXIf")->bytes, std::vector<std::uint8_t>(app1.begin() + 6, app1.end()));
    EXPECT_EQ(png.orientation(), 8);
    convertFile(ConversionChoice{}, 0, path("out.png"), path("back.jpg"));
    const Picture jpeg = readPictureFile(path("back.jpg"));
    ASSERT_NE(jpeg.metadata().find("APP1"), nullptr);
    EXPECT_EQ(jpeg.metadata().find("APP1")->bytes, app1);
    EXPECT_EQ(jpeg.orientation(), 8);
}

// The Exif orientation is read for the window, and a copy stores the same
// pixels and the same tag: nothing is turned in the file.
TEST_F(Jpeg, OrientationIsReadAndTheStoredPixelsKept)
{
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const std::string in = make("in.jpg", photo(40, 24, PixelLayout::Rgb),
            {{"APP1", exifWithOrientation(orientation)}, coding(3, 1, 1, false, 0)});
        const Picture p = readPictureFile(in);
        EXPECT_EQ(p.orientation(), orientation);
        EXPECT_EQ(p.width(), 40);
        writePictureFile(p, path("copy.jpg"));
        const Picture copy = readPictureFile(path("copy.jpg"));
        EXPECT_EQ(copy.orientation(), orientation);
        EXPECT_EQ(copy.width(), 40);
    }
}

// A file cut within its rows loads the rows before the cut and zero after
// it, and names those rows; one cut within a later scan of a progressive
// file has every row, coarse, and names the scan that broke off. From a
// file and from memory alike.
TEST_F(Jpeg, CutFilesWarnOfWhatTheyLack)
{
    const std::string baseline
        = make("baseline.jpg", photo(256, 256, PixelLayout::Rgb), {coding(3, 2, 2, false, 0)});
    const Picture whole = readPictureFile(baseline);
    const std::vector<std::uint8_t> bytes = test::readFile(baseline);
    const std::size_t scan = markersOf(bytes, 0xDA).front();
    int lastFirst = 0;
    for (const int quarter : {1, 2, 3}) {
        SCOPED_TRACE(quarter);
        const std::vector<std::uint8_t> cut = prefix(bytes, scan + (bytes.size() - scan) * quarter / 4);
        test::writeFile(dir / "cut.jpg", cut);
        Warnings fromFile;
        const Picture p = readPictureFile(path("cut.jpg"), &fromFile);
        int first = 0;
        while (first < 256 && !rowIsZero(p, first))
            ++first;
        EXPECT_GT(first, lastFirst);
        lastFirst = first;
        for (int y = first; y < 256; ++y)
            ASSERT_TRUE(rowIsZero(p, y)) << y;
        // The rows above the cut's macroblock row, whose upsampling reaches
        // no missing row, are the whole file's.
        for (int y = 0; y + 16 < first; ++y)
            ASSERT_EQ(std::memcmp(p.row(y), whole.row(y), 256 * 3), 0) << y;
        EXPECT_EQ(fromFile.all(), std::vector<std::string>{missingRowsWarning(first, 255, 256)});
        std::vector<std::string> fromMemory;
        EXPECT_TRUE(samePixels(readFromMemory(cut, fromMemory), p));
        EXPECT_EQ(fromMemory, fromFile.all());
    }

    const std::string progressive
        = make("progressive.jpg", photo(256, 256, PixelLayout::Rgb), {coding(3, 2, 2, true, 0)});
    const std::vector<std::uint8_t> scans = test::readFile(progressive);
    const std::vector<std::size_t> starts = markersOf(scans, 0xDA);
    ASSERT_EQ(starts.size(), 10u);
    for (const std::size_t n : {2u, 5u, 10u}) {
        SCOPED_TRACE(n);
        // Cut halfway into the scan's data, which ends at the next scan's
        // tables, or at the end of the file.
        const std::size_t begin = starts[n - 1] + 2 + ((scans[starts[n - 1] + 2] << 8) | scans[starts[n - 1] + 3]);
        std::size_t end = begin;
        while (end + 2 < scans.size() && !(scans[end] == 0xFF && (scans[end + 1] == 0xC4 || scans[end + 1] == 0xDA)))
            ++end;
        const std::vector<std::uint8_t> cut = prefix(scans, begin + (end - begin) / 2);
        std::vector<std::string> warnings;
        const Picture p = readFromMemory(cut, warnings);
        EXPECT_FALSE(rowIsZero(p, 255));
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(" " + std::to_string(n) + " 番目のスキャン"), std::string::npos) << warnings[0];
    }
    // A whole file warns of nothing.
    Warnings none;
    readPictureFile(progressive, &none);
    readPictureFile(baseline, &none);
    EXPECT_TRUE(none.empty());
}

// Rows of a progressive file come out top first in bands of any height,
// as a conversion reads them, and are the pixels of a whole read.
TEST_F(Jpeg, ProgressiveBandsAreTheWholePicture)
{
    for (const bool grey : {false, true}) {
        SCOPED_TRACE(grey ? "grey" : "colour");
        const std::string file = make("in.jpg", photo(203, 77, grey ? PixelLayout::Grey : PixelLayout::Rgb),
            {grey ? coding(1, 1, 1, true, 0) : coding(3, 2, 2, true, 0)});
        const Picture whole = readPictureFile(file);
        const std::unique_ptr<PictureReader> reader = openPictureReader(file);
        EXPECT_TRUE(reader->readsRows());
        EXPECT_EQ(reader->compressionName(), "progressive");
        for (int first = 0, rows = 1; first < 77; first += rows, rows = rows % 13 + 5) {
            Picture band = reader->band(std::min(rows, 77 - first));
            reader->read(first, band);
            for (int y = 0; y < band.height(); ++y)
                ASSERT_EQ(std::memcmp(band.row(y), whole.row(first + y), band.stride()), 0) << first + y;
        }
        EXPECT_EQ(readPictureInfo(file).compression, "progressive");
    }
    EXPECT_EQ(readPictureInfo(make("in.jpg", photo(16, 16, PixelLayout::Rgb), {coding(3, 1, 1, false, 0)}))
                  .compression,
        "baseline");
}

// A read keeps the first 1000 APPn and COM markers, of 16 MiB in all, from
// a file and from memory alike; from the first it leaves out on it keeps
// none, nor any among the scans, and says so.
TEST_F(Jpeg, MarkersPastTheBoundsAreLeftOutAndNamed)
{
    const std::vector<std::uint8_t> plain = test::readFile(
        make("plain.jpg", photo(32, 32, PixelLayout::Rgb), {coding(3, 2, 2, true, 0)}));
    struct Case {
        const char *name;
        int markers;
        std::size_t size; // each
        std::size_t kept;
        const char *firstLeftOut; // "" for none
    };
    const Case cases[] = {
        {"1000 comments", 1000, 1, 1000, ""},
        {"1005 comments", 1005, 1, 1000, "1001"},
        {"300 of 65533 bytes", 300, 65533, 256, "257"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = plain;
        for (int n = 0; n < c.markers; ++n)
            bytes = withMarker(std::move(bytes), 2, 0xFE, c.size);
        test::writeFile(dir / "markers.jpg", bytes);
        Warnings fromFile;
        const Picture p = readPictureFile(path("markers.jpg"), &fromFile);
        EXPECT_EQ(p.metadata().blobs.size(), c.kept + 1); // and the coding
        std::vector<std::string> fromMemory;
        EXPECT_EQ(readFromMemory(bytes, fromMemory).metadata(), p.metadata());
        EXPECT_EQ(fromMemory, fromFile.all());
        if (*c.firstLeftOut) {
            ASSERT_EQ(fromFile.all().size(), 1u);
            EXPECT_NE(fromFile.all()[0].find(std::string(c.firstLeftOut) + " 番目から"), std::string::npos);
        } else {
            EXPECT_TRUE(fromFile.empty());
        }
    }
    // A comment between two scans.
    const std::vector<std::uint8_t> among = withMarker(plain, markersOf(plain, 0xDA)[1], 0xFE, 5);
    std::vector<std::string> warnings;
    EXPECT_EQ(readFromMemory(among, warnings).metadata().blobs.size(), 1u);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("スキャンのあいだ"), std::string::npos);
}

// A progressive file's scans are bounded by the work they make: 1000 at
// most, and 2^33 samples in all, which 512 scans of the brightness of
// 4096 x 4096 pixels make, or 341 of every component at 4:2:0; the first
// scan past either bound is refused, named, before the library does it.
TEST_F(Jpeg, ScanWorkIsBounded)
{
    struct Case {
        int side, scans;
        const char *reason; // "" for a file that loads
    };
    const Case cases[] = {
        {64, 1000, ""},
        {64, 1001, "1001 scans over 64 x 64 pixels"},
        {4096, 345, ""}, // 336 of every component and the other 9: 510.5 of those
        {4096, 351, "342 scans over 4096 x 4096 pixels"},
    };
    const std::vector<std::uint8_t> small = test::readFile(
        make("small.jpg", photo(16, 16, PixelLayout::Rgb), {coding(3, 2, 2, true, 0)}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        // The first scan (of every component's DC) repeated, after the
        // frame header claims the size; the ten scans' other nine follow.
        std::vector<std::uint8_t> bytes = small;
        const std::size_t sof = markersOf(bytes, 0xC2).front();
        bytes[sof + 5] = bytes[sof + 7] = static_cast<std::uint8_t>(c.side >> 8);
        bytes[sof + 6] = bytes[sof + 8] = static_cast<std::uint8_t>(c.side);
        const std::vector<std::size_t> starts = markersOf(bytes, 0xDA);
        const std::vector<std::uint8_t> first(bytes.begin() + static_cast<std::ptrdiff_t>(starts[0]),
            bytes.begin() + static_cast<std::ptrdiff_t>(starts[1]));
        for (int n = 10; n < c.scans; ++n)
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(starts[1]), first.begin(), first.end());
        const std::unique_ptr<PictureReader> reader = openPictureReader(std::span(bytes));
        Picture band = reader->band(1);
        if (!*c.reason) {
            EXPECT_NO_THROW(reader->read(0, band));
            continue;
        }
        try {
            reader->read(0, band);
            ADD_FAILURE() << "read";
        } catch (const InvalidPicture &e) {
            EXPECT_EQ(e.kind(), InvalidPicture::Kind::Unsupported);
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

// The library's working memory counts against the ceiling before it is
// taken; and the library running out of memory is no fault of the file.
TEST_F(Jpeg, TheLibrarysMemoryIsNoFaultOfTheFile)
{
    std::vector<std::uint8_t> bytes = test::readFile(
        make("small.jpg", photo(16, 16, PixelLayout::Rgb), {coding(3, 1, 1, true, 0)}));
    const std::size_t sof = markersOf(bytes, 0xC2).front();
    bytes[sof + 5] = bytes[sof + 7] = 0x40; // 16384 x 16384: 1.5 GiB of coefficients at 4:4:4
    bytes[sof + 6] = bytes[sof + 8] = 0;
    const auto readOneRow = [&] {
        const std::unique_ptr<PictureReader> reader = openPictureReader(std::span(bytes));
        Picture band = reader->band(1);
        reader->read(0, band);
    };
    memory::setCeiling(std::uint64_t{1} << 30);
    EXPECT_THROW(readOneRow(), MemoryCeilingExceeded);
    memory::setCeiling(0);
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
    // Within the ceiling, but not within the address space the system gives.
    const auto readWithinTheSystemsMemory = [&] {
        memory::setCeiling(std::uint64_t{1} << 40);
        const rlimit limit{std::uint64_t{1} << 30, std::uint64_t{1} << 30};
        ::setrlimit(RLIMIT_AS, &limit);
        try {
            readOneRow();
        } catch (const OutOfMemory &) {
            std::_Exit(3);
        } catch (...) {
        }
        std::_Exit(4);
    };
    EXPECT_EXIT(readWithinTheSystemsMemory(), ::testing::ExitedWithCode(3), "");
#endif
}

// An Exif orientation outside 1-8 reads as 1, the picture as it is stored.
TEST_F(Jpeg, AnOrientationOutOfRangeReadsAsStored)
{
    for (const int orientation : {0, 9, 255}) {
        SCOPED_TRACE(orientation);
        const std::string in = make("in.jpg", photo(40, 24, PixelLayout::Rgb),
            {{"APP1", exifWithOrientation(orientation)}, coding(3, 1, 1, false, 0)});
        EXPECT_EQ(readPictureFile(in).orientation(), 1);
    }
}
