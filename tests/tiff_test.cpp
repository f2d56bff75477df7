// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The TIFF codec: files made here with libtiff in every combination the
// reader takes (depth, photometric interpretation, strips or tiles, chunky
// or planar, compression, predictor) decode as Qt's reader decodes them; a
// copy keeps the coding, the pixels and the tags; a conversion gives the
// pixels of the same conversion in memory; multi-page, CMYK, LAB and
// floating-point files are refused with their reason; cut files and lying
// directories are refused or read safely.
#include "actions/conversion_action.h"
#include "actions/file_conversion.h"
#include "actions/slot_actions.h"
#include "base/errors.h"
#include "codecs/formats.h"
#include "picture/conversion_pass.h"
#include "test_files.h"

#include <QImage>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace velmora;
namespace fs = std::filesystem;

namespace {

// One file to make: its layout and coding.
struct FileToMake {
    const char *name;
    int photometric;
    int bits;
    int samples;
    int extra; // the ExtraSamples value of the last sample, or -1
    int compression;
    int predictor;
    int planar;
    bool tiled;
};

constexpr int kWidth = 37;
constexpr int kHeight = 45;

// A smooth pattern with detail (JPEG keeps it close), the alpha sample a
// ramp, colour samples of associated alpha never above it.
int sampleValue(const FileToMake &s, int x, int y, int c)
{
    const int top = (1 << s.bits) - 1;
    const bool alpha = s.extra >= 0 && c == s.samples - 1;
    if (alpha)
        return (x * 7 + y * 3) * top / (kWidth * 7 + kHeight * 3);
    const double wave = 0.5 + 0.45 * std::sin(x * 0.21 * (c + 1) + y * 0.13);
    int v = static_cast<int>(wave * top) ^ ((x * 5 + y * 11 + c) % 3);
    if (s.photometric == PHOTOMETRIC_PALETTE)
        v = (x + y * 3 + c) % (1 << s.bits);
    v = std::clamp(v, 0, top);
    if (s.extra == EXTRASAMPLE_ASSOCALPHA)
        v = static_cast<int>(static_cast<long long>(v) * sampleValue(s, x, y, s.samples - 1) / top);
    return v;
}

// The samples of rows as the file holds them, packed, most significant bits
// first; for planar files, of one sample.
std::vector<std::uint8_t> packedRow(const FileToMake &s, int y, int x0, int width, int only)
{
    const int per = only >= 0 ? 1 : s.samples;
    std::vector<std::uint8_t> out((static_cast<std::size_t>(width) * per * s.bits + 7) / 8, 0);
    std::size_t bit = 0;
    for (int x = x0; x < x0 + width; ++x)
        for (int c = 0; c < s.samples; ++c) {
            if (only >= 0 && c != only)
                continue;
            const int v = x < kWidth ? sampleValue(s, x, y, c) : 0;
            if (s.bits == 16) {
                const auto v16 = static_cast<std::uint16_t>(v);
                std::memcpy(&out[bit / 8], &v16, 2); // the library swaps native samples
            } else {
                for (int b = s.bits - 1; b >= 0; --b, ++bit)
                    if ((v >> b) & 1)
                        out[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
                continue;
            }
            bit += 16;
        }
    return out;
}

void setLayout(TIFF *tif, const FileToMake &s)
{
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, s.planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
    if (s.predictor != PREDICTOR_NONE)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, s.predictor);
    if (s.extra >= 0) {
        const std::uint16_t kind = static_cast<std::uint16_t>(s.extra);
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    if (s.photometric == PHOTOMETRIC_PALETTE) {
        std::vector<std::uint16_t> r(256), g(256), b(256);
        for (int i = 0; i < 256; ++i) {
            r[i] = static_cast<std::uint16_t>(((i * 53) % 256) * 257);
            g[i] = static_cast<std::uint16_t>(((i * 101 + 40) % 256) * 257);
            b[i] = static_cast<std::uint16_t>(((255 - i * 7) & 255) * 257);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    if (s.photometric == PHOTOMETRIC_YCBCR) {
        TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (s.compression == COMPRESSION_JPEG)
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 90); // not the library's default
    if (s.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    }
}

void writePixels(TIFF *tif, const FileToMake &s)
{
    const int planes = s.planar == PLANARCONFIG_SEPARATE ? s.samples : 1;
    for (int p = 0; p < planes; ++p) {
        const int only = planes > 1 ? p : -1;
        if (!s.tiled) {
            for (int y = 0; y < kHeight; ++y) {
                std::vector<std::uint8_t> row = packedRow(s, y, 0, kWidth, only);
                ASSERT_EQ(TIFFWriteScanline(
                              tif, row.data(), static_cast<std::uint32_t>(y), static_cast<std::uint16_t>(p)),
                    1);
            }
            continue;
        }
        for (int ty = 0; ty < kHeight; ty += 16)
            for (int tx = 0; tx < kWidth; tx += 16) {
                std::vector<std::uint8_t> tile;
                for (int y = ty; y < ty + 16; ++y) {
                    const std::vector<std::uint8_t> row = y < kHeight
                        ? packedRow(s, y, tx, 16, only)
                        : std::vector<std::uint8_t>(packedRow(s, 0, tx, 16, only).size(), 0);
                    tile.insert(tile.end(), row.begin(), row.end());
                }
                ASSERT_GE(TIFFWriteTile(tif, tile.data(), static_cast<std::uint32_t>(tx),
                              static_cast<std::uint32_t>(ty), 0, static_cast<std::uint16_t>(p)),
                    0);
            }
    }
}

void makeFile(const fs::path &path, const FileToMake &s)
{
    TIFF *tif = TIFFOpen(path.string().c_str(), "w");
    ASSERT_NE(tif, nullptr);
    setLayout(tif, s);
    writePixels(tif, s);
    TIFFClose(tif);
}

// The coding fields a save must keep.
struct FileCoding {
    int compression = 0, predictor = 0, planar = 0, bits = 0, samples = 0, photometric = 0, extra = -1;
    bool operator==(const FileCoding &) const = default;
};

std::ostream &operator<<(std::ostream &out, const FileCoding &c)
{
    return out << "compression " << c.compression << " predictor " << c.predictor << " planar " << c.planar
               << " bits " << c.bits << " samples " << c.samples << " photometric " << c.photometric
               << " extra " << c.extra;
}

FileCoding codingOf(const fs::path &path)
{
    FileCoding c;
    TIFF *tif = TIFFOpen(path.string().c_str(), "r");
    if (!tif)
        return c;
    std::uint16_t v = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &v);
    c.compression = v;
    if (c.compression == COMPRESSION_LZW || c.compression == COMPRESSION_ADOBE_DEFLATE) {
        TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &v);
        c.predictor = v;
    }
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &v);
    c.planar = v;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &v);
    c.bits = v;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &v);
    c.samples = v;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &v);
    c.photometric = v;
    std::uint16_t count = 0;
    std::uint16_t *kinds = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) && count == 1)
        c.extra = kinds[0];
    TIFFClose(tif);
    return c;
}

// A JPEG-compressed file's shared tables, empty for none.
std::vector<std::uint8_t> jpegTables(const fs::path &path)
{
    TIFF *tif = TIFFOpen(path.string().c_str(), "r");
    std::uint32_t count = 0;
    const std::uint8_t *tables = nullptr;
    std::vector<std::uint8_t> bytes;
    if (tif && TIFFGetField(tif, TIFFTAG_JPEGTABLES, &count, &tables))
        bytes.assign(tables, tables + count);
    if (tif)
        TIFFClose(tif);
    return bytes;
}

// The picture's pixel at 16 bits a channel (8-bit ones times 257), alpha
// last, full where there is none.
std::array<int, 4> ours(const Picture &p, int x, int y)
{
    if (p.bitsPerChannel() == 16) {
        std::uint16_t c[4] = {0, 0, 0, 65535};
        p.channels16(p.row(y), x, c);
        if (!hasAlpha(p.layout()))
            c[3] = 65535;
        return {c[0], c[1], c[2], c[3]};
    }
    const ColourValue v = p.pixel(x, y);
    int alpha = 255;
    if (hasAlpha(p.layout()))
        alpha
            = p.row(y)[static_cast<std::size_t>(x) * channelCount(p.layout()) + channelCount(p.layout()) - 1];
    return {redOf(v) * 257, greenOf(v) * 257, blueOf(v) * 257, alpha * 257};
}

std::array<int, 4> qts(const QImage &q, int x, int y)
{
    const QRgba64 c = q.pixelColor(x, y).rgba64();
    return {c.red(), c.green(), c.blue(), c.alpha()};
}

class Tiff : public ::testing::Test {
protected:
    fs::path dir = test::freshFolder("velmora-tiff");
    ~Tiff() override { fs::remove_all(dir); }
    std::string path(const std::string &name) const { return (dir / name).string(); }
};

constexpr int kNone = COMPRESSION_NONE, kLzw = COMPRESSION_LZW, kDeflate = COMPRESSION_ADOBE_DEFLATE,
              kPackBits = COMPRESSION_PACKBITS, kJpeg = COMPRESSION_JPEG, kG3 = COMPRESSION_CCITTFAX3,
              kG4 = COMPRESSION_CCITTFAX4, kRle = COMPRESSION_CCITTRLE;
constexpr int kMinBlack = PHOTOMETRIC_MINISBLACK, kMinWhite = PHOTOMETRIC_MINISWHITE,
              kPalette = PHOTOMETRIC_PALETTE, kRgb = PHOTOMETRIC_RGB, kYcbcr = PHOTOMETRIC_YCBCR;
constexpr int kChunky = PLANARCONFIG_CONTIG, kPlanar = PLANARCONFIG_SEPARATE;
constexpr int kAssoc = EXTRASAMPLE_ASSOCALPHA, kUnassoc = EXTRASAMPLE_UNASSALPHA;
constexpr int kDiff = PREDICTOR_HORIZONTAL, kNoDiff = PREDICTOR_NONE;

const FileToMake kFilesToMake[] = {
    {"bilevel-none", kMinBlack, 1, 1, -1, kNone, kNoDiff, kChunky, false},
    {"bilevel-white-g4", kMinWhite, 1, 1, -1, kG4, kNoDiff, kChunky, false},
    {"bilevel-white-g3", kMinWhite, 1, 1, -1, kG3, kNoDiff, kChunky, false},
    {"bilevel-rle", kMinWhite, 1, 1, -1, kRle, kNoDiff, kChunky, false},
    {"bilevel-packbits-tiled", kMinBlack, 1, 1, -1, kPackBits, kNoDiff, kChunky, true},
    {"grey2-lzw", kMinBlack, 2, 1, -1, kLzw, kNoDiff, kChunky, false},
    {"grey4-white-deflate", kMinWhite, 4, 1, -1, kDeflate, kNoDiff, kChunky, false},
    {"grey8-lzw-diff", kMinBlack, 8, 1, -1, kLzw, kDiff, kChunky, false},
    {"grey8-white-none-tiled", kMinWhite, 8, 1, -1, kNone, kNoDiff, kChunky, true},
    {"grey8-jpeg", kMinBlack, 8, 1, -1, kJpeg, kNoDiff, kChunky, false},
    {"grey16-deflate-diff", kMinBlack, 16, 1, -1, kDeflate, kDiff, kChunky, false},
    {"grey16-white-packbits", kMinWhite, 16, 1, -1, kPackBits, kNoDiff, kChunky, false},
    {"greyalpha8-lzw-planar", kMinBlack, 8, 2, kUnassoc, kLzw, kDiff, kPlanar, false},
    {"greyalpha16-assoc-deflate", kMinBlack, 16, 2, kAssoc, kDeflate, kNoDiff, kChunky, false},
    {"palette1-packbits", kPalette, 1, 1, -1, kPackBits, kNoDiff, kChunky, false},
    {"palette2-none", kPalette, 2, 1, -1, kNone, kNoDiff, kChunky, false},
    {"palette4-lzw-tiled", kPalette, 4, 1, -1, kLzw, kNoDiff, kChunky, true},
    {"palette8-deflate", kPalette, 8, 1, -1, kDeflate, kNoDiff, kChunky, false},
    {"rgb8-none-planar", kRgb, 8, 3, -1, kNone, kNoDiff, kPlanar, false},
    {"rgb8-lzw-diff", kRgb, 8, 3, -1, kLzw, kDiff, kChunky, false},
    {"rgb8-deflate-diff-tiled-planar", kRgb, 8, 3, -1, kDeflate, kDiff, kPlanar, true},
    {"rgb8-packbits", kRgb, 8, 3, -1, kPackBits, kNoDiff, kChunky, false},
    {"rgb8-jpeg-ycbcr", kYcbcr, 8, 3, -1, kJpeg, kNoDiff, kChunky, false},
    {"rgb8-jpeg-ycbcr-tiled", kYcbcr, 8, 3, -1, kJpeg, kNoDiff, kChunky, true},
    {"rgb16-lzw-diff-planar", kRgb, 16, 3, -1, kLzw, kDiff, kPlanar, false},
    {"rgb16-none-tiled", kRgb, 16, 3, -1, kNone, kNoDiff, kChunky, true},
    {"rgba8-unassoc-lzw", kRgb, 8, 4, kUnassoc, kLzw, kDiff, kChunky, false},
    {"rgba8-assoc-deflate-planar", kRgb, 8, 4, kAssoc, kDeflate, kDiff, kPlanar, false},
    {"rgba8-assoc-none-tiled", kRgb, 8, 4, kAssoc, kNone, kNoDiff, kChunky, true},
    {"rgba16-unassoc-packbits-planar", kRgb, 16, 4, kUnassoc, kPackBits, kNoDiff, kPlanar, false},
    {"rgba16-assoc-lzw-diff", kRgb, 16, 4, kAssoc, kLzw, kDiff, kChunky, false},
};

} // namespace

// Each combination decodes as Qt decodes it (within a step where the two
// make associated alpha straight with their own rounding, or decode JPEG);
// rows come the same in bands as whole.
TEST_F(Tiff, EveryCombinationDecodesAsQtDecodesIt)
{
    for (const FileToMake &s : kFilesToMake) {
        SCOPED_TRACE(s.name);
        const fs::path file = dir / (std::string(s.name) + ".tif");
        makeFile(file, s);
        const Picture picture = readPictureFile(file.string());
        ASSERT_EQ(picture.width(), kWidth);
        ASSERT_EQ(picture.height(), kHeight);
        EXPECT_EQ(picture.layout() == PixelLayout::Indexed, s.bits == 1 || s.photometric == kPalette);
        const QImage qt(QString::fromStdString(file.string()));
        ASSERT_FALSE(qt.isNull());
        // Qt may hold a picture with alpha associated (so colours are
        // compared associated, each with its own rounding), decodes JPEG
        // through its own calls, and reads 16-bit grey with its minimum
        // white at 8 bits.
        int tolerance = 0;
        if (s.compression == kJpeg)
            tolerance = 3 * 257;
        else if (s.extra >= 0 || (s.photometric == kMinWhite && s.bits == 16))
            tolerance = 257;
        const auto associated = [&](std::array<int, 4> v) {
            if (s.extra >= 0)
                for (std::size_t c = 0; c < 3; ++c)
                    v[c] = static_cast<int>((static_cast<long long>(v[c]) * v[3] + 32767) / 65535);
            return v;
        };
        // Qt reads grey with alpha as grey: there libtiff's own reader of
        // 8-bit associated samples is the witness (of the grey alone at 16
        // bits, where it leaves the stored samples as they are).
        std::vector<std::uint32_t> witness;
        if (s.extra >= 0 && !qt.hasAlphaChannel()) {
            witness.resize(kWidth * kHeight);
            TIFF *tif = TIFFOpen(file.string().c_str(), "r");
            ASSERT_TRUE(
                TIFFReadRGBAImageOriented(tif, kWidth, kHeight, witness.data(), ORIENTATION_TOPLEFT, 0));
            TIFFClose(tif);
        }
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                auto b = associated(qts(qt, x, y));
                // Nor does it read 16-bit planes as stored: the samples made
                // are the witness.
                if (s.bits == 16 && s.planar == kPlanar) {
                    for (int c = 0; c < 4; ++c)
                        b[static_cast<std::size_t>(c)] = c < s.samples ? sampleValue(s, x, y, c) : 65535;
                    b = associated(b);
                }
                if (!witness.empty()) {
                    const std::uint32_t v = witness[static_cast<std::size_t>(y * kWidth + x)];
                    b = {static_cast<int>(TIFFGetR(v)) * 257, static_cast<int>(TIFFGetG(v)) * 257,
                        static_cast<int>(TIFFGetB(v)) * 257, static_cast<int>(TIFFGetA(v)) * 257};
                }
                const auto a = associated(ours(picture, x, y));
                const int channels = !witness.empty() && s.bits == 16 ? 3 : 4;
                for (int c = 0; c < channels; ++c)
                    ASSERT_NEAR(a[static_cast<std::size_t>(c)], b[static_cast<std::size_t>(c)], tolerance)
                        << x << "," << y << " channel " << c;
            }

        // In bands of a few rows, as the batch tool reads.
        const std::unique_ptr<PictureReader> reader = openPictureReader(file.string());
        EXPECT_EQ(reader->readsRows(), !s.tiled);
        Picture band = reader->band(7);
        for (int first = 0; first < kHeight; first += 7) {
            if (kHeight - first < 7)
                band = reader->band(kHeight - first);
            reader->read(first, band);
            for (int j = 0; j < band.height(); ++j)
                ASSERT_EQ(std::memcmp(band.row(j), picture.row(first + j),
                              (picture.width() * picture.bitsPerPixel() + 7) / 8),
                    0)
                    << "row " << first + j;
        }
    }
}

// A copy keeps the compression, the predictor, the planar configuration,
// the depth and the alpha's kind, and the file's samples exactly (JPEG's
// within a step: they are coded again); associated alpha made straight
// and then associated again gives back the very samples.
TEST_F(Tiff, ACopyKeepsTheCodingAndThePixels)
{
    for (const FileToMake &s : kFilesToMake) {
        SCOPED_TRACE(s.name);
        const fs::path file = dir / (std::string(s.name) + ".tif");
        const fs::path copy = dir / (std::string(s.name) + "-copy.tif");
        makeFile(file, s);
        const Picture picture = readPictureFile(file.string());
        savePicture(picture, copy.string());
        EXPECT_EQ(codingOf(copy), codingOf(file));
        // JPEG again at the tables' own quality.
        EXPECT_EQ(jpegTables(copy), jpegTables(file));
        if (s.compression != kJpeg) {
            EXPECT_TRUE(readPictureFile(copy.string()).samePixels(picture));
        }
        const QImage before(QString::fromStdString(file.string()));
        const QImage after(QString::fromStdString(copy.string()));
        ASSERT_EQ(after.size(), before.size());
        // Qt's reader gives other samples than the copy holds for 16-bit
        // planes in a strip of all rows; for those the codec's own reading
        // above vouches.
        if (s.bits == 16 && s.planar == kPlanar)
            continue;
        if (s.compression != kJpeg) {
            EXPECT_EQ(after.format(), before.format());
            EXPECT_TRUE(after == before);
        }
        // JPEG coded a second time at the same quality: a small mean
        // difference, which a wrong colour space or sampling would pass.
        double difference = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const auto a = qts(after, x, y), b = qts(before, x, y);
                for (int c = 0; c < 4; ++c)
                    difference
                        += std::abs(a[static_cast<std::size_t>(c)] - b[static_cast<std::size_t>(c)]) / 257.0;
            }
        EXPECT_LT(difference / (kWidth * kHeight * 4), s.compression == kJpeg ? 6.0 : 1e-9);
    }
}

// A conversion band by band writes the file a conversion of the whole
// picture in memory writes; grey becomes colour, a table stays a table,
// and the coding stays where the new layout takes it.
TEST_F(Tiff, AConversionIsTheConversionInMemory)
{
    for (const FileToMake &s : kFilesToMake) {
        SCOPED_TRACE(s.name);
        const fs::path file = dir / (std::string(s.name) + ".tif");
        makeFile(file, s);
        const std::string banded = path("banded.tif"), whole = path("whole.tif");
        convertFile(ConversionChoice{}, 1, file.string(), banded);

        PictureSlots slots;
        loadIntoSlots(slots, file.string());
        Picture picture = slots.working;
        convertPixels(picture, ConversionFactors{}, paletteRuleOf(picture));
        writePictureFile(picture, whole);
        EXPECT_EQ(test::readFile(banded), test::readFile(whole));

        // A bilevel picture's table converts into two colours, which the
        // fax codings cannot hold: it is saved with LZW.
        const FileCoding in = codingOf(file), out = codingOf(banded);
        const bool fax = in.compression == kRle || in.compression == kG3 || in.compression == kG4;
        EXPECT_EQ(out.compression, fax ? kLzw : in.compression);
        if (!fax) {
            EXPECT_EQ(out.predictor, in.predictor);
        }
        EXPECT_EQ(out.planar, in.planar);
        const Picture back = readPictureFile(banded);
        EXPECT_FALSE(back.isGrey());
        // Lossless files read back as converted; associated alpha, which
        // rounds the colours it is multiplied with, and JPEG only nearly.
        if (s.compression != kJpeg && s.extra != kAssoc) {
            EXPECT_TRUE(back.samePixels(picture));
        }
    }
}

namespace {

// A picture with every kept tag, an orientation, and Exif and GPS
// directories written by the library's own Exif interface.
void makeTaggedFile(const fs::path &path, const std::vector<std::uint8_t> &icc, const std::string &xmp)
{
    TIFF *tif = TIFFOpen(path.string().c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFCreateEXIFDirectory(tif);
    TIFFSetField(tif, EXIFTAG_EXPOSURETIME, 1.0 / 125);
    TIFFSetField(tif, EXIFTAG_FNUMBER, 2.8);
    TIFFSetField(tif, EXIFTAG_DATETIMEORIGINAL, "2026:01:02 03:04:05");
    std::uint64_t exif = 0;
    ASSERT_TRUE(TIFFWriteCustomDirectory(tif, &exif));
    TIFFFreeDirectory(tif);
    TIFFCreateDirectory(tif);
    const FileToMake s{"tagged", kRgb, 8, 3, -1, kDeflate, kDiff, kChunky, false};
    setLayout(tif, s);
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(icc.size()), icc.data());
    TIFFSetField(tif, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(xmp.size()), xmp.data());
    TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, "a description");
    TIFFSetField(tif, TIFFTAG_ARTIST, "an artist");
    TIFFSetField(tif, TIFFTAG_COPYRIGHT, "a copyright");
    TIFFSetField(tif, TIFFTAG_SOFTWARE, "a program");
    TIFFSetField(tif, TIFFTAG_DATETIME, "2026:01:02 03:04:05");
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 150.0);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_RIGHTTOP);
    TIFFSetField(tif, TIFFTAG_EXIFIFD, exif);
    writePixels(tif, s);
    TIFFClose(tif);
}

} // namespace

// The kept tags come back byte for byte in a copy and in a conversion, the
// Exif directory with its rationals exact; the orientation shows the
// picture upright and is saved as it was.
TEST_F(Tiff, TagsComeBackByteForByte)
{
    std::vector<std::uint8_t> icc(700);
    for (std::size_t i = 0; i < icc.size(); ++i)
        icc[i] = static_cast<std::uint8_t>(i * 31 + 7);
    const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>";
    makeTaggedFile(dir / "tagged.tif", icc, xmp);
    const Picture picture = readPictureFile(path("tagged.tif"));
    EXPECT_EQ(picture.orientation(), 6);
    EXPECT_EQ(picture.uprightWidth(), kHeight);
    EXPECT_EQ(picture.xPixelsPerMetre(), 11811);
    const Metadata &m = picture.metadata();
    ASSERT_NE(m.find("ICCProfile"), nullptr);
    EXPECT_EQ(m.find("ICCProfile")->bytes, icc);
    ASSERT_NE(m.find("XMP"), nullptr);
    EXPECT_EQ(std::string(m.find("XMP")->bytes.begin(), m.find("XMP")->bytes.end()), xmp);
    ASSERT_NE(m.find("Artist"), nullptr);
    EXPECT_EQ(std::string(m.find("Artist")->bytes.begin(), m.find("Artist")->bytes.end()), "an artist");
    ASSERT_NE(m.find("Exif"), nullptr);

    savePicture(picture, path("copy.tif"));
    convertFile(ConversionChoice{}, 1, path("tagged.tif"), path("converted.tif"));
    for (const char *name : {"copy.tif", "converted.tif"}) {
        SCOPED_TRACE(name);
        const Picture back = readPictureFile(path(name));
        EXPECT_EQ(back.metadata(), m);
        EXPECT_EQ(back.orientation(), 6);

        TIFF *tif = TIFFOpen(path(name).c_str(), "r");
        ASSERT_NE(tif, nullptr);
        std::uint32_t count = 0;
        void *data = nullptr;
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_ICCPROFILE, &count, &data));
        EXPECT_EQ(std::vector<std::uint8_t>(
                      static_cast<std::uint8_t *>(data), static_cast<std::uint8_t *>(data) + count),
            icc);
        float resolution = 0;
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &resolution);
        EXPECT_EQ(resolution, 300.0f);
        char *text = nullptr;
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_SOFTWARE, &text));
        EXPECT_STREQ(text, "a program");
        std::uint64_t exif = 0;
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_EXIFIFD, &exif));
        ASSERT_TRUE(TIFFReadEXIFDirectory(tif, exif));
        float exposure = 0; // the library gives Exif rationals as float
        ASSERT_TRUE(TIFFGetField(tif, EXIFTAG_EXPOSURETIME, &exposure));
        EXPECT_FLOAT_EQ(exposure, 1.0f / 125);
        ASSERT_TRUE(TIFFGetField(tif, EXIFTAG_DATETIMEORIGINAL, &text));
        EXPECT_STREQ(text, "2026:01:02 03:04:05");
        TIFFClose(tif);
    }
}

// What the program does not hold is refused with its reason, not as a
// damaged file.
TEST_F(Tiff, UnsupportedFilesAreRefusedWithTheirReason)
{
    struct Case {
        const char *name;
        std::function<void(TIFF *)> write;
        const char *reason;
    };
    const auto plain = [](TIFF *tif, int photometric, int samples, int bits, int format) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, format);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
        std::vector<std::uint8_t> row(static_cast<std::size_t>(4 * samples * bits / 8), 9);
        for (std::uint32_t y = 0; y < 2; ++y)
            TIFFWriteScanline(tif, row.data(), y, 0);
    };
    const Case cases[] = {
        {"pages",
            [&](TIFF *tif) {
                plain(tif, kMinBlack, 1, 8, SAMPLEFORMAT_UINT);
                TIFFWriteDirectory(tif);
                plain(tif, kMinBlack, 1, 8, SAMPLEFORMAT_UINT);
            },
            "several pages"},
        {"cmyk", [&](TIFF *tif) { plain(tif, PHOTOMETRIC_SEPARATED, 4, 8, SAMPLEFORMAT_UINT); }, "CMYK"},
        {"lab", [&](TIFF *tif) { plain(tif, PHOTOMETRIC_CIELAB, 3, 8, SAMPLEFORMAT_UINT); }, "LAB"},
        {"float", [&](TIFF *tif) { plain(tif, kRgb, 3, 32, SAMPLEFORMAT_IEEEFP); }, "floating-point"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TIFF *tif = TIFFOpen(path("refused.tif").c_str(), "w");
        ASSERT_NE(tif, nullptr);
        c.write(tif);
        TIFFClose(tif);
        try {
            readPictureFile(path("refused.tif"));
            ADD_FAILURE() << "read";
        } catch (const InvalidPicture &e) {
            EXPECT_EQ(e.kind(), InvalidPicture::Kind::Unsupported);
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("TIFF"), std::string::npos) << e.what();
        }
    }
}

// A file cut anywhere is refused with one of the program's errors or gives
// its rows, the missing ones zero; the headers alone give the size.
TEST_F(Tiff, CutFilesAreRefusedOrGiveTheirRows)
{
    for (const FileToMake &s : {kFilesToMake[7], kFilesToMake[19], kFilesToMake[22], kFilesToMake[28]}) {
        SCOPED_TRACE(s.name);
        makeFile(dir / "whole.tif", s);
        const std::vector<std::uint8_t> whole = test::readFile(dir / "whole.tif");
        for (const std::size_t cut : {std::size_t{4}, std::size_t{9}, whole.size() / 4, whole.size() / 2,
                 whole.size() * 3 / 4, whole.size() - 1}) {
            const std::vector<std::uint8_t> bytes(
                whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
            try {
                const Picture p = decodePicture(bytes);
                EXPECT_EQ(p.width(), kWidth) << cut;
            } catch (const Error &) {
            }
        }
    }
}

namespace {

using HandEntry = std::array<std::uint32_t, 4>;

// Writes a little-endian directory of the given entries at offset.
void putDirectoryAt(std::vector<std::uint8_t> &bytes, std::size_t offset, const std::vector<HandEntry> &entries,
    std::uint32_t next = 0)
{
    std::vector<std::uint8_t> out;
    const auto put = [&](std::uint32_t v, int size) {
        for (int i = 0; i < size; ++i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put(static_cast<std::uint32_t>(entries.size()), 2);
    for (const auto &[tag, type, count, value] : entries) {
        put(tag, 2);
        put(type, 2);
        put(count, 4);
        put(value, 4);
    }
    put(next, 4);
    bytes.resize(std::max(bytes.size(), offset + out.size()), 0);
    std::copy(out.begin(), out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

// A little-endian file of one directory of the given entries (tag, type,
// count, value or offset) and nothing else but padding to size bytes.
std::vector<std::uint8_t> handMade(const std::vector<HandEntry> &entries, std::size_t size)
{
    std::vector<std::uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    putDirectoryAt(out, 8, entries);
    out.resize(std::max(out.size(), size), 0);
    return out;
}

} // namespace

// A directory that claims a million strips, or a tag of a gigabyte, in a
// file of a few hundred bytes is refused before anything of that size is
// set aside.
TEST_F(Tiff, LyingDirectoriesAreRefusedBeforeAllocation)
{
    const std::vector<std::uint8_t> strips
        = handMade({{256, 4, 1, 1}, {257, 4, 1, 1000000}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1},
                       {273, 4, 1000000, 200}, {278, 4, 1, 1}, {279, 4, 1000000, 300}},
            400);
    EXPECT_THROW(decodePicture(strips), InvalidPicture);

    const std::vector<std::uint8_t> tag
        = handMade({{256, 4, 1, 4}, {257, 4, 1, 4}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1},
                       {273, 4, 1, 200}, {278, 4, 1, 4}, {279, 4, 1, 16}, {34675, 7, 1u << 30, 300}},
            400);
    EXPECT_THROW(decodePicture(tag), InvalidPicture);
}

// A large picture is coded a strip a core: every strip holds the very bytes
// the library codes for it alone, in one handle, strip after strip, and
// the picture comes back as it was.
TEST_F(Tiff, StripsCodedApartAreTheLibrarysOwnStrips)
{
    struct Case {
        int compression, predictor, planar;
    };
    for (const Case &c :
        {Case{kLzw, kDiff, kChunky}, Case{kDeflate, kDiff, kPlanar}, Case{kDeflate, kNoDiff, kChunky}}) {
        SCOPED_TRACE(c.compression);
        // Smooth with noise, 18 MB: several batches of strips.
        Picture p(2000, 1500, PixelLayout::Rgb, 16);
        std::mt19937 random(3);
        for (int y = 0; y < p.height(); ++y) {
            auto *row = reinterpret_cast<std::uint16_t *>(p.mutableRow(y));
            for (int i = 0; i < p.width() * 3; ++i)
                row[i] = static_cast<std::uint16_t>(i * 40 + y * 30 + random() % 512);
        }
        Metadata m;
        m.format = "tiff";
        m.blobs = {{"coding", [&] {
                        const std::string text = "compression=" + std::to_string(c.compression)
                            + " predictor=" + std::to_string(c.predictor)
                            + " planar=" + std::to_string(c.planar);
                        return std::vector<std::uint8_t>(text.begin(), text.end());
                    }()}};
        p.setMetadata(m);
        savePicture(p, path("large.tif"));
        EXPECT_TRUE(readPictureFile(path("large.tif")).samePixels(p));

        TIFF *ours = TIFFOpen(path("large.tif").c_str(), "r");
        ASSERT_NE(ours, nullptr);
        std::uint32_t rowsPerStrip = 0;
        TIFFGetField(ours, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        const std::uint32_t strips = TIFFNumberOfStrips(ours);
        const int planes = c.planar == kPlanar ? 3 : 1;
        ASSERT_GE(strips, 8u * static_cast<std::uint32_t>(planes));

        TIFF *theirs = TIFFOpen(path("serial.tif").c_str(), "wl");
        ASSERT_NE(theirs, nullptr);
        TIFFSetField(theirs, TIFFTAG_IMAGEWIDTH, p.width());
        TIFFSetField(theirs, TIFFTAG_IMAGELENGTH, p.height());
        TIFFSetField(theirs, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(theirs, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(theirs, TIFFTAG_PHOTOMETRIC, kRgb);
        TIFFSetField(theirs, TIFFTAG_PLANARCONFIG, c.planar);
        TIFFSetField(theirs, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
        TIFFSetField(theirs, TIFFTAG_COMPRESSION, c.compression);
        if (c.predictor != kNoDiff)
            TIFFSetField(theirs, TIFFTAG_PREDICTOR, c.predictor);
        if (c.compression == kDeflate) {
            TIFFSetField(theirs, TIFFTAG_DEFLATE_SUBCODEC, DEFLATE_SUBCODEC_ZLIB);
            TIFFSetField(theirs, TIFFTAG_ZIPQUALITY, 6);
        }
        const std::size_t rowBytes
            = static_cast<std::size_t>(p.width()) * 6 / static_cast<std::size_t>(planes);
        for (std::uint32_t strip = 0; strip < strips; ++strip) {
            const std::uint32_t perPlane = strips / static_cast<std::uint32_t>(planes);
            const std::uint32_t plane = strip / perPlane, top = strip % perPlane * rowsPerStrip;
            const std::uint32_t rows
                = std::min<std::uint32_t>(rowsPerStrip, static_cast<std::uint32_t>(p.height()) - top);
            std::vector<std::uint8_t> data(rowBytes * rows);
            for (std::uint32_t r = 0; r < rows; ++r) {
                const std::uint8_t *row = p.row(static_cast<int>(top + r));
                if (planes == 1)
                    std::memcpy(&data[r * rowBytes], row, rowBytes);
                else
                    for (int x = 0; x < p.width(); ++x)
                        std::memcpy(&data[r * rowBytes + static_cast<std::size_t>(x) * 2],
                            row + (static_cast<std::size_t>(x) * 3 + plane) * 2, 2);
            }
            ASSERT_GE(
                TIFFWriteEncodedStrip(theirs, strip, data.data(), static_cast<tmsize_t>(data.size())), 0);
        }
        TIFFClose(theirs);
        theirs = TIFFOpen(path("serial.tif").c_str(), "r");
        for (std::uint32_t strip = 0; strip < strips; ++strip) {
            const auto raw = [strip](TIFF *tif) {
                std::vector<std::uint8_t> bytes(static_cast<std::size_t>(TIFFGetStrileByteCount(tif, strip)));
                TIFFReadRawStrip(tif, strip, bytes.data(), static_cast<tmsize_t>(bytes.size()));
                return bytes;
            };
            ASSERT_EQ(raw(ours), raw(theirs)) << "strip " << strip;
        }
        TIFFClose(ours);
        TIFFClose(theirs);
    }
}

// A TIFF's Exif block and ICC profile go into a PNG's eXIf and iCCP and a
// JPEG's APP1 and APP2, and from there into a TIFF again unchanged.
TEST_F(Tiff, ExifAndProfileTravelToPngAndJpegAndBack)
{
    std::vector<std::uint8_t> icc(70000);
    for (std::size_t i = 0; i < icc.size(); ++i)
        icc[i] = static_cast<std::uint8_t>(i * 7 / 3);
    makeTaggedFile(dir / "tagged.tif", icc, "<x/>");
    const Picture tiff = readPictureFile(path("tagged.tif"));
    const std::vector<std::uint8_t> exif = tiff.metadata().find("Exif")->bytes;

    savePicture(tiff, path("tagged.png"));
    const Picture png = readPictureFile(path("tagged.png"));
    ASSERT_NE(png.metadata().find("eXIf"), nullptr);
    EXPECT_EQ(png.metadata().find("eXIf")->bytes, exif);
    EXPECT_NE(png.metadata().find("iCCP"), nullptr);

    savePicture(tiff, path("tagged.jpg"));
    const Picture jpeg = readPictureFile(path("tagged.jpg"));
    std::vector<std::uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0}, profile;
    app1.insert(app1.end(), exif.begin(), exif.end());
    EXPECT_EQ(jpeg.metadata().find("APP1")->bytes, app1);
    int markers = 0;
    for (const MetadataBlob &blob : jpeg.metadata().blobs)
        if (blob.name == "APP2") {
            ASSERT_GT(blob.bytes.size(), 14u);
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(blob.bytes.data()), 12),
                std::string("ICC_PROFILE\0", 12));
            EXPECT_EQ(blob.bytes[12], ++markers);
            EXPECT_EQ(blob.bytes[13], 2); // 70000 bytes: two markers
            profile.insert(profile.end(), blob.bytes.begin() + 14, blob.bytes.end());
        }
    EXPECT_EQ(profile, icc);

    for (const char *from : {"tagged.png", "tagged.jpg"}) {
        SCOPED_TRACE(from);
        savePicture(readPictureFile(path(from)), path("back.tif"));
        const Picture back = readPictureFile(path("back.tif"));
        ASSERT_NE(back.metadata().find("Exif"), nullptr);
        EXPECT_EQ(back.metadata().find("Exif")->bytes, exif);
        ASSERT_NE(back.metadata().find("ICCProfile"), nullptr);
        EXPECT_EQ(back.metadata().find("ICCProfile")->bytes, icc);
    }
}

// A TIFF file holds at least one strip: a picture of no rows or no columns
// is refused before the file is made.
TEST_F(Tiff, AnEmptyPictureIsNotSavedAsTiff)
{
    for (const auto &[width, height] : {std::pair{0, 4}, std::pair{4, 0}}) {
        const Picture empty(width, height, PixelLayout::Rgb, 8);
        try {
            savePicture(empty, path("empty.tif"));
            ADD_FAILURE() << "saved";
        } catch (const InvalidPicture &e) {
            EXPECT_EQ(e.kind(), InvalidPicture::Kind::Unsupported);
        }
        EXPECT_FALSE(fs::exists(dir / "empty.tif"));
    }
}

namespace {

// A 4 × 4 grey picture, its samples 0, 10, 20... at offset 200, with extra
// entries in the first directory (whose next pointer is next) and further
// directories at the offsets given.
std::vector<std::uint8_t> smallGreyFile(std::vector<HandEntry> extra,
    const std::vector<std::pair<std::size_t, std::vector<HandEntry>>> &directories = {}, std::uint32_t next = 0)
{
    std::vector<HandEntry> entries = {{256, 4, 1, 4}, {257, 4, 1, 4}, {258, 3, 1, 8}, {259, 3, 1, 1},
        {262, 3, 1, 1}, {273, 4, 1, 200}, {277, 3, 1, 1}, {278, 4, 1, 4}, {279, 4, 1, 16}};
    entries.insert(entries.end(), extra.begin(), extra.end());
    std::sort(entries.begin(), entries.end());
    std::vector<std::uint8_t> bytes = {'I', 'I', 42, 0, 8, 0, 0, 0};
    putDirectoryAt(bytes, 8, entries, next);
    bytes.resize(600, 0);
    for (std::size_t i = 0; i < 16; ++i)
        bytes[200 + i] = static_cast<std::uint8_t>(i * 10);
    for (const auto &[offset, directory] : directories)
        putDirectoryAt(bytes, offset, directory);
    return bytes;
}

// The picture in bytes and what its reader warned of.
std::pair<Picture, std::vector<std::string>> readWithWarnings(std::span<const std::uint8_t> bytes)
{
    const std::unique_ptr<PictureReader> reader = openPictureReader(bytes);
    Picture picture = reader->readWhole();
    return {std::move(picture), reader->warnings().all()};
}

bool holds(const std::vector<std::string> &texts, const std::string &part)
{
    return std::any_of(texts.begin(), texts.end(), [&](const std::string &t) { return t.find(part) != std::string::npos; });
}

// The tags of an Exif block's directory that its first directory's first
// pointer names, and of the directory that directory's entry of tag points
// to.
std::vector<std::uint32_t> exifTags(const std::vector<std::uint8_t> &block, std::uint32_t inner = 0)
{
    const auto u16 = [&](std::size_t at) { return std::uint32_t{block[at]} | std::uint32_t{block[at + 1]} << 8; };
    const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    std::size_t directory = u32(8 + 2 + 8);
    std::vector<std::uint32_t> tags;
    for (int pass = 0; pass < 2; ++pass) {
        tags.clear();
        std::size_t next = 0;
        for (std::uint32_t i = 0; i < u16(directory); ++i) {
            tags.push_back(u16(directory + 2 + 12 * i));
            if (tags.back() == inner)
                next = u32(directory + 2 + 12 * i + 8);
        }
        if (inner == 0 || next == 0)
            break;
        directory = next;
    }
    return tags;
}

constexpr std::uint32_t kExifIfd = 34665, kGpsIfd = 34853, kInteropIfd = 40965, kExifVersion = 36864;

} // namespace

// A directory that points back to one already read is read once, left out
// with a warning that names it, and the picture loads; directories that
// point at each other cost no more than their bytes.
TEST_F(Tiff, DirectoryLoopsAreLeftOutAndWarnedOf)
{
    const HandEntry version = {kExifVersion, 7, 4, 0x30333230};
    struct Case {
        const char *name;
        std::vector<std::uint8_t> bytes;
        const char *directory; // the one the warning names
        std::vector<std::uint32_t> exifTags; // of the Exif directory kept; empty for none
        std::vector<std::uint32_t> interopTags;
    };
    const Case cases[] = {
        {"Exif pointing to itself as its interoperability directory",
            smallGreyFile({{kExifIfd, 4, 1, 300}}, {{300, {version, {kInteropIfd, 4, 1, 300}}}}), "Interoperability",
            {kExifVersion}, {}},
        {"GPS pointing to the Exif directory",
            smallGreyFile({{kExifIfd, 4, 1, 300}, {kGpsIfd, 4, 1, 300}}, {{300, {version}}}), "GPS", {kExifVersion}, {}},
        {"interoperability pointing back to Exif",
            smallGreyFile({{kExifIfd, 4, 1, 300}},
                {{300, {version, {kInteropIfd, 4, 1, 340}}}, {340, {{1, 2, 4, 0x00383952}, {kInteropIfd, 4, 1, 300}}}}),
            "Interoperability", {kExifVersion, kInteropIfd}, {1}},
        {"Exif whose 300 entries all point to itself",
            smallGreyFile({{kExifIfd, 4, 1, 300}}, {{300, std::vector<HandEntry>(300, {kExifIfd, 4, 1, 300})}}),
            "Exif", {}, {}},
        {"the directory chain back to the first", smallGreyFile({}, {}, 8), "IFD1", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [picture, warnings] = readWithWarnings(c.bytes);
        ASSERT_EQ(picture.width(), 4);
        EXPECT_EQ(picture.row(3)[3], 150);
        EXPECT_TRUE(holds(warnings, std::string(c.directory) + " ディレクトリは既に読んだ")) << testing::PrintToString(warnings);
        const MetadataBlob *exif = picture.metadata().find("Exif");
        if (c.exifTags.empty()) {
            EXPECT_EQ(exif, nullptr);
            continue;
        }
        ASSERT_NE(exif, nullptr);
        EXPECT_EQ(exifTags(exif->bytes), c.exifTags);
        if (!c.interopTags.empty()) {
            EXPECT_EQ(exifTags(exif->bytes, kInteropIfd), c.interopTags);
        }
    }

    // A chain that loops after a second page holds several pages and a
    // loop: refused as the loop it is.
    std::vector<std::uint8_t> twoPages = smallGreyFile({}, {}, 300);
    putDirectoryAt(twoPages, 300,
        {{256, 4, 1, 4}, {257, 4, 1, 4}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1}, {273, 4, 1, 200},
            {277, 3, 1, 1}, {278, 4, 1, 4}, {279, 4, 1, 16}},
        8);
    try {
        decodePicture(twoPages);
        ADD_FAILURE() << "read";
    } catch (const InvalidPicture &e) {
        EXPECT_NE(std::string(e.what()).find("a directory loop"), std::string::npos) << e.what();
    }
}

// The entries of all the Exif, GPS and interoperability directories of a
// file count against one bound, and what passes it is warned of.
TEST_F(Tiff, DirectoryEntriesShareOneBound)
{
    std::vector<HandEntry> many;
    for (std::uint32_t i = 0; i < 700; ++i)
        many.push_back({40000 + i, 3, 1, i});
    const std::vector<std::uint8_t> bytes
        = smallGreyFile({{kExifIfd, 4, 1, 600}, {kGpsIfd, 4, 1, 10000}}, {{600, many}, {10000, many}});
    const auto [picture, warnings] = readWithWarnings(bytes);
    EXPECT_TRUE(holds(warnings, "1000 個目より後の項目")) << testing::PrintToString(warnings);
    const MetadataBlob *exif = picture.metadata().find("Exif");
    ASSERT_NE(exif, nullptr);
    EXPECT_EQ(exifTags(exif->bytes).size(), 700u);
}

// A save as TIFF of another format's Exif block whose directories loop
// leaves the loop out and says so; the rest of the Exif comes along.
TEST_F(Tiff, ASaveLeavesAnExifLoopOutAndWarns)
{
    struct Case {
        const char *name;
        std::vector<std::uint8_t> block;
        std::vector<std::uint32_t> exifTags;
    };
    const auto block = [](const std::vector<std::pair<std::size_t, std::vector<HandEntry>>> &directories) {
        std::vector<std::uint8_t> bytes = {'I', 'I', 42, 0, 8, 0, 0, 0};
        for (const auto &[offset, directory] : directories)
            putDirectoryAt(bytes, offset, directory);
        return bytes;
    };
    const Case cases[] = {
        {"the first directory as its own Exif directory", block({{8, std::vector<HandEntry>(200, {kExifIfd, 4, 1, 8})}}),
            {}},
        {"interoperability back to Exif",
            block({{8, {{kExifIfd, 4, 1, 100}}}, {100, {{kExifVersion, 7, 4, 0x30333230}, {kInteropIfd, 4, 1, 100}}}}),
            {kExifVersion}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Picture picture(4, 4, PixelLayout::Rgb, 8);
        Metadata m;
        m.format = "png";
        m.blobs = {{"eXIf", c.block}};
        picture.setMetadata(m);
        Warnings warnings;
        savePicture(picture, path("saved.tif"), &warnings);
        EXPECT_TRUE(holds(warnings.all(), "ディレクトリは既に読んだ")) << testing::PrintToString(warnings.all());
        const Picture back = readPictureFile(path("saved.tif"));
        const MetadataBlob *exif = back.metadata().find("Exif");
        if (c.exifTags.empty()) {
            EXPECT_EQ(exif, nullptr);
        } else {
            ASSERT_NE(exif, nullptr);
            EXPECT_EQ(exifTags(exif->bytes), c.exifTags);
        }
    }
}

// A tile may be the picture rounded up to whole tiles of 16, no more: a
// larger one is refused before anything is set aside for it.
TEST_F(Tiff, TilesNoLargerThanThePicture)
{
    struct Case {
        std::uint32_t width, height, tileWidth, tileLength;
        bool refused;
    };
    for (const Case &c : {Case{16, 16, 32768, 32768, true}, Case{17, 17, 32, 32, false}, Case{17, 16, 48, 16, true},
             Case{16, 16, 16, 32, true}, Case{40, 40, 16, 48, false}}) {
        SCOPED_TRACE(std::to_string(c.tileWidth) + " × " + std::to_string(c.tileLength) + " on "
            + std::to_string(c.width) + " × " + std::to_string(c.height));
        const std::uint32_t across = (c.width + c.tileWidth - 1) / c.tileWidth;
        const std::uint32_t tiles = across * ((c.height + c.tileLength - 1) / c.tileLength);
        // Every tile's offset and count at 400 and 800, the tiles' bytes
        // (uncompressed zeros, all the same) at 2000.
        std::vector<HandEntry> entries = {{256, 4, 1, c.width}, {257, 4, 1, c.height}, {258, 3, 1, 8},
            {259, 3, 1, 1}, {262, 3, 1, 1}, {277, 3, 1, 1}, {322, 4, 1, c.tileWidth}, {323, 4, 1, c.tileLength},
            {324, 4, tiles, tiles == 1 ? 2000u : 400u}, {325, 4, tiles, 0}};
        const std::uint64_t tileBytes = std::uint64_t{c.tileWidth} * c.tileLength;
        const std::uint32_t count = static_cast<std::uint32_t>(std::min<std::uint64_t>(tileBytes, 4000));
        entries[9][3] = tiles == 1 ? count : 800;
        std::vector<std::uint8_t> bytes = {'I', 'I', 42, 0, 8, 0, 0, 0};
        putDirectoryAt(bytes, 8, entries);
        bytes.resize(6000, 0);
        for (std::uint32_t t = 0; tiles > 1 && t < tiles; ++t)
            for (int i = 0; i < 4; ++i) {
                bytes[400 + 4 * t + static_cast<std::uint32_t>(i)] = static_cast<std::uint8_t>(2000 >> (8 * i));
                bytes[800 + 4 * t + static_cast<std::uint32_t>(i)] = static_cast<std::uint8_t>(count >> (8 * i));
            }
        if (c.refused) {
            try {
                decodePicture(bytes);
                ADD_FAILURE() << "read";
            } catch (const InvalidPicture &e) {
                EXPECT_NE(std::string(e.what()).find("a tile larger than its picture"), std::string::npos) << e.what();
            }
        } else {
            const Picture p = decodePicture(bytes);
            EXPECT_EQ(p.width(), static_cast<int>(c.width));
        }
    }
}

// An orientation outside 1 to 8 reads as upright, as in a JPEG file's
// Exif, and the picture loads.
TEST_F(Tiff, AnOddOrientationReadsAsUpright)
{
    for (const auto &[stored, read] : {std::pair{0u, 1}, std::pair{9u, 1}, std::pair{65535u, 1}, std::pair{6u, 6}}) {
        SCOPED_TRACE(stored);
        const auto [picture, warnings] = readWithWarnings(smallGreyFile({{274, 3, 1, stored}}));
        EXPECT_EQ(picture.orientation(), read);
        EXPECT_EQ(picture.row(1)[0], 40);
        EXPECT_TRUE(warnings.empty());
    }
}

// info names the compression the file uses.
TEST_F(Tiff, InfoNamesTheCompression)
{
    const std::pair<int, const char *> names[] = {{kNone, "none"}, {kLzw, "lzw"}, {kDeflate, "deflate"},
        {COMPRESSION_DEFLATE, "deflate"}, {kJpeg, "jpeg"}, {kPackBits, "packbits"}, {kRle, "ccitt-rle"},
        {kG3, "ccitt-g3"}, {kG4, "ccitt-g4"}};
    for (const auto &[compression, name] : names) {
        SCOPED_TRACE(name);
        const bool bilevel = compression == kRle || compression == kG3 || compression == kG4;
        const FileToMake s{"named", kMinBlack, bilevel ? 1 : 8, 1, -1, compression, kNoDiff, kChunky, false};
        makeFile(dir / "named.tif", s);
        EXPECT_EQ(openPictureReader(path("named.tif"))->compressionName(), name);
    }
}

namespace {

// A grey picture of one LZW strip, its directory first, its strip's bytes
// (claiming all of them) cut to keep bytes; and the picture whole.
std::pair<std::vector<std::uint8_t>, Picture> cutStripFile(const fs::path &dir, std::size_t keepPercent)
{
    constexpr int kSide = 64;
    const fs::path made = dir / "strip.tif";
    TIFF *tif = TIFFOpen(made.string().c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kSide);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kSide);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kSide);
    std::vector<std::uint8_t> samples(kSide * kSide);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint8_t>((i * 7) ^ (i / kSide * 13));
    TIFFWriteEncodedStrip(tif, 0, samples.data(), static_cast<tmsize_t>(samples.size()));
    TIFFClose(tif);
    tif = TIFFOpen(made.string().c_str(), "r");
    std::vector<std::uint8_t> strip(static_cast<std::size_t>(TIFFGetStrileByteCount(tif, 0)));
    TIFFReadRawStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
    TIFFClose(tif);
    const Picture whole = readPictureFile(made.string());

    std::vector<std::uint8_t> bytes = {'I', 'I', 42, 0, 8, 0, 0, 0};
    putDirectoryAt(bytes, 8,
        {{256, 4, 1, kSide}, {257, 4, 1, kSide}, {258, 3, 1, 8}, {259, 3, 1, 5}, {262, 3, 1, 1}, {273, 4, 1, 200},
            {277, 3, 1, 1}, {278, 4, 1, kSide}, {279, 4, 1, static_cast<std::uint32_t>(strip.size())}});
    bytes.resize(200, 0);
    bytes.insert(bytes.end(), strip.begin(), strip.begin() + static_cast<std::ptrdiff_t>(strip.size() * keepPercent / 100));
    return {bytes, whole};
}

} // namespace

// A strip cut short gives the rows its bytes hold, the rest zero, and a
// warning that names the missing rows: the same from a file as from
// memory (where a stream is held), whole or in bands.
TEST_F(Tiff, ACutStripKeepsItsRowsAndWarns)
{
    for (const std::size_t keep : {std::size_t{10}, std::size_t{50}, std::size_t{90}}) {
        SCOPED_TRACE(keep);
        const auto [bytes, whole] = cutStripFile(dir, keep);
        test::writeFile(dir / "cut.tif", bytes);
        const auto [fromMemory, warnings] = readWithWarnings(bytes);
        Warnings fileWarnings;
        const Picture fromFile = readPictureFile(path("cut.tif"), &fileWarnings);
        EXPECT_TRUE(fromFile.samePixels(fromMemory));
        EXPECT_EQ(fileWarnings.all(), warnings);
        ASSERT_EQ(warnings.size(), 1u);
        int held = 0;
        while (held < 64 && std::memcmp(fromMemory.row(held), whole.row(held), 64) == 0)
            ++held;
        EXPECT_GT(held, static_cast<int>(keep) * 64 / 100 - 12);
        EXPECT_LT(held, 64);
        EXPECT_EQ(warnings[0], missingRowsWarning(held, 63, 64));
        for (int y = held; y < 64; ++y)
            ASSERT_TRUE(std::all_of(fromMemory.row(y), fromMemory.row(y) + 64, [](std::uint8_t v) { return v == 0; }))
                << "row " << y;

        const std::unique_ptr<PictureReader> reader = openPictureReader(std::span<const std::uint8_t>(bytes));
        Picture band = reader->band(7);
        for (int first = 0; first < 64; first += 7) {
            if (64 - first < 7)
                band = reader->band(64 - first);
            reader->read(first, band);
            for (int j = 0; j < band.height(); ++j)
                ASSERT_EQ(std::memcmp(band.row(j), fromMemory.row(first + j), 64), 0) << "row " << first + j;
        }
        EXPECT_EQ(reader->warnings().all(), warnings);
    }
}

// A tag past the bound on one tag is left out, and the warning names it,
// the same from a file as from memory.
TEST_F(Tiff, ATagPastTheBoundIsLeftOutWithAWarning)
{
    const std::string xmp(std::size_t{1} << 24 | 1, 'x');
    TIFF *tif = TIFFOpen(path("xmp.tif").c_str(), "w");
    const FileToMake s{"xmp", kMinBlack, 8, 1, -1, kNone, kNoDiff, kChunky, false};
    setLayout(tif, s);
    TIFFSetField(tif, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(xmp.size()), xmp.data());
    writePixels(tif, s);
    TIFFClose(tif);
    Warnings fromFile;
    const Picture picture = readPictureFile(path("xmp.tif"), &fromFile);
    EXPECT_EQ(picture.metadata().find("XMP"), nullptr);
    EXPECT_TRUE(holds(fromFile.all(), "XMP (16777217 バイト)")) << testing::PrintToString(fromFile.all());
    const std::vector<std::uint8_t> bytes = test::readFile(dir / "xmp.tif");
    EXPECT_EQ(readWithWarnings(bytes).second, fromFile.all());
}

// A picture of one tile decodes whole: in place where the tile is as wide
// as the picture, through a tile's buffer where it is wider.
TEST_F(Tiff, APictureOfOneTileDecodesWhole)
{
    for (const int compression : {kNone, kDeflate})
        for (const int width : {48, kWidth}) {
            SCOPED_TRACE(std::to_string(compression) + " " + std::to_string(width));
            const FileToMake s{"one-tile", kRgb, 8, 3, -1, compression, kNoDiff, kChunky, true};
            TIFF *tif = TIFFOpen(path("tile.tif").c_str(), "w");
            setLayout(tif, s);
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, 48);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, 48);
            std::vector<std::uint8_t> tile;
            for (int y = 0; y < 48; ++y) {
                const std::vector<std::uint8_t> row
                    = y < kHeight ? packedRow(s, y, 0, 48, -1) : std::vector<std::uint8_t>(48 * 3, 0);
                tile.insert(tile.end(), row.begin(), row.end());
            }
            ASSERT_GE(TIFFWriteTile(tif, tile.data(), 0, 0, 0, 0), 0);
            TIFFClose(tif);
            const Picture p = readPictureFile(path("tile.tif"));
            ASSERT_EQ(p.width(), width);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < width; ++x) {
                    const bool inside = x < kWidth;
                    ASSERT_EQ(p.pixel(x, y),
                        composeColour(inside ? sampleValue(s, x, y, 0) : 0, inside ? sampleValue(s, x, y, 1) : 0,
                            inside ? sampleValue(s, x, y, 2) : 0))
                        << x << "," << y;
                }
        }
}
