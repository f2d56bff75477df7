// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The JPEG codec: files made here in every coding the reader takes
// (baseline and progressive, grey and colour, each chroma sampling, restart
// markers) decode exactly as Qt's reader, built on the same library,
// decodes them; a copy keeps the coding and every marker; a conversion
// keeps them too and turns grey into colour; cut, 12-bit and oriented files.
#include "actions/file_conversion.h"
#include "base/errors.h"
#include "codecs/formats.h"
#include "test_files.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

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
        convertFile(Settings{}, 0, in, path("copy.jpg"));
        EXPECT_EQ(readPictureFile(path("copy.jpg")).metadata().blobs, blobs);

        convertFile(Settings{}, 1, in, path("converted.jpg"));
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
    convertFile(Settings{}, 0, in, path("in.png"));
    for (const int quality : {30, 70}) {
        SCOPED_TRACE(quality);
        const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality,
                  luminance = (16 * scale + 50) / 100, chrominance = (17 * scale + 50) / 100;
        for (const std::string &source : {in, path("in.png")}) {
            convertFile(Settings{}, 0, source, path("out.jpg"), SaveChoice{"jpeg", SaveOptions{quality}});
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
    convertFile(Settings{}, 1, in, path("out.png"));
    const Picture png = readPictureFile(path("out.png"));
    ASSERT_NE(png.metadata().find("eXIf"), nullptr);
    EXPECT_EQ(png.metadata().find("eXIf")->bytes, std::vector<std::uint8_t>(app1.begin() + 6, app1.end()));
    EXPECT_EQ(png.orientation(), 8);
    convertFile(Settings{}, 0, path("out.png"), path("back.jpg"));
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
