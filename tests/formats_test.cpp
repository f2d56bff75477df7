// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Pictures in the layouts of PNG and JPEG files, and the table of formats:
// the conversion on every channel layout against the plain formula, grey
// into colour, alpha untouched; which format a save writes; PNG files made
// here in memory that keep their chunks, or are cut, broken or too large.
#include "actions/conversion_action.h"
#include "actions/file_conversion.h"
#include "actions/slot_actions.h"
#include "base/errors.h"
#include "base/memory.h"
#include "codecs/bmp.h"
#include "codecs/codec.h"
#include "codecs/formats.h"
#include "codecs/sample_depth.h"
#include "deflated.h"
#include "picture/conversion_pass.h"
#include "streamed_bytes.h"
#include "test_files.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

using namespace velmora;
using velmora::test::deflated;
namespace fs = std::filesystem;

namespace {

// A picture of the layout whose every channel byte is random.
Picture randomPicture(int width, int height, PixelLayout layout, int bits, unsigned seed = 1)
{
    Picture p(width, height, layout, bits);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        std::uint8_t *row = p.mutableRow(y);
        for (std::size_t i = 0; i < p.stride(); ++i)
            row[i] = static_cast<std::uint8_t>(random());
    }
    return p;
}

std::uint16_t sample16(const Picture &p, int x, int y, int channel)
{
    std::uint16_t v;
    std::memcpy(&v, p.row(y) + (static_cast<std::size_t>(x) * channelCount(p.layout()) + channel) * 2, 2);
    return v;
}

int sample8(const Picture &p, int x, int y, int channel)
{
    return p.row(y)[static_cast<std::size_t>(x) * channelCount(p.layout()) + channel];
}

std::vector<std::uint8_t> bytesOf(const std::string &text)
{
    return {text.begin(), text.end()};
}

std::vector<std::uint8_t> joined(std::vector<std::uint8_t> a, const std::vector<std::uint8_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Where each chunk of a PNG file begins, by type.
std::size_t chunkOffset(const std::vector<std::uint8_t> &png, const char *type)
{
    std::size_t at = 8;
    while (at + 8 <= png.size()) {
        const std::uint32_t length = (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
        if (std::memcmp(&png[at + 4], type, 4) == 0)
            return at;
        at += 12 + length;
    }
    return std::string::npos;
}

std::uint32_t be32At(const std::vector<std::uint8_t> &bytes, std::size_t at)
{
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16)
        | (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

// One PNG chunk: length, type, data and checksum.
std::vector<std::uint8_t> pngChunk(const char *type, const std::vector<std::uint8_t> &data)
{
    std::vector<std::uint8_t> out(8);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(data.size() >> (24 - 8 * i));
    std::memcpy(&out[4], type, 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0, out.data() + 4, static_cast<uInt>(4 + data.size()));
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(crc >> (24 - 8 * i)));
    return out;
}

// The file with chunks put right after its header.
std::vector<std::uint8_t> withChunksAfterHeader(
    std::vector<std::uint8_t> png, const std::vector<std::uint8_t> &chunks)
{
    png.insert(png.begin() + 33, chunks.begin(), chunks.end());
    return png;
}

// The rows a PNG file cut at cut holds, worked out apart from the reader:
// its pixel data up to the cut inflated as far as it goes, over the bytes
// of a row and its filter byte.
int rowsHeld(const std::vector<std::uint8_t> &png, std::size_t cut, std::size_t rowBytes)
{
    std::vector<std::uint8_t> data;
    for (std::size_t at = 8; at + 8 <= cut;) {
        const std::uint32_t length = be32At(png, at);
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
            data.insert(data.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                png.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(at + 8 + length, cut)));
        at += 12 + length;
    }
    std::vector<std::uint8_t> out(1 << 22);
    z_stream z{};
    inflateInit(&z);
    z.next_in = data.data();
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_SYNC_FLUSH);
    const auto rows = static_cast<int>(z.total_out / (rowBytes + 1));
    inflateEnd(&z);
    return rows;
}

// A picture and its warnings read from bytes as a stream gives them, whole
// or (where the file reads rows) in bands of a few rows.
Picture readAsStream(
    const std::vector<std::uint8_t> &bytes, std::vector<std::string> &warnings, bool inBands = false)
{
    const std::unique_ptr<PictureReader> reader
        = codecForContent(bytes)->openReader(std::make_unique<test::StreamedBytes>(bytes));
    Picture picture;
    if (!inBands) {
        picture = reader->readWhole();
    } else {
        picture = reader->band(reader->height());
        constexpr int kRows = 5;
        const bool topFirst = reader->topDown();
        const int bands = (reader->height() + kRows - 1) / kRows;
        for (int n = 0; n < bands; ++n) {
            const int first = (topFirst ? n : bands - 1 - n) * kRows;
            Picture band = reader->band(std::min(kRows, reader->height() - first));
            reader->read(first, band);
            for (int j = 0; j < band.height(); ++j)
                std::memcpy(picture.mutableRow(first + j), band.row(j), band.stride());
        }
    }
    warnings = reader->warnings().all();
    return picture;
}

class Formats : public ::testing::Test {
protected:
    fs::path dir = test::freshFolder("velmora-formats");
    ~Formats() override { fs::remove_all(dir); }
    std::string path(const std::string &name) const { return (dir / name).string(); }
    // The picture saved as a PNG file of that name, and the file's bytes.
    std::vector<std::uint8_t> savedAsPng(Picture picture, const std::string &name) const
    {
        Metadata m;
        m.format = "png";
        picture.setMetadata(m);
        savePicture(picture, path(name));
        return test::readFile(dir / name);
    }
};

} // namespace

// Every channel layout converts exactly as the formula says, channel by
// channel: 8-bit ones limited to 0-255, 16-bit ones evaluated on 0-65535 and
// limited to 0-65535; alpha is never changed and grey comes out in colour.
TEST(ChannelLayouts, ConvertExactlyByTheFormulaAndKeepAlpha)
{
    struct Case {
        PixelLayout layout;
        int bits;
        PixelLayout result;
    };
    const Case cases[] = {
        {PixelLayout::Rgb, 8, PixelLayout::Rgb},
        {PixelLayout::Rgba, 8, PixelLayout::Rgba},
        {PixelLayout::Rgb, 16, PixelLayout::Rgb},
        {PixelLayout::Rgba, 16, PixelLayout::Rgba},
        {PixelLayout::Grey, 8, PixelLayout::Rgb},
        {PixelLayout::GreyAlpha, 8, PixelLayout::Rgba},
        {PixelLayout::Grey, 16, PixelLayout::Rgb},
        {PixelLayout::GreyAlpha, 16, PixelLayout::Rgba},
        {PixelLayout::Grey, 1, PixelLayout::Rgb},
        {PixelLayout::Grey, 2, PixelLayout::Rgb},
        {PixelLayout::Grey, 4, PixelLayout::Rgb},
    };
    ConversionFactors strong;
    strong.TR = 0.2, strong.TG = 0.9, strong.TB = 0.4, strong.t = 0.3;
    for (const ConversionFactors &f : {ConversionFactors{}, strong}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(c.layout) << " at " << c.bits << " bits");
            // Wider than a span of the pass, so its pieces meet.
            const Picture before = randomPicture(1100, 3, c.layout, c.bits);
            Picture after = before;
            convertPixels(after, f);
            ASSERT_EQ(after.layout(), c.result);
            ASSERT_EQ(after.bitsPerChannel(), std::max(8, c.bits));
            const int channelsBefore = channelCount(c.layout);
            for (int y = 0; y < before.height(); ++y) {
                for (int x = 0; x < before.width(); ++x) {
                    int in[4] = {0, 0, 0, 0}, alpha = -1;
                    if (c.bits == 16) {
                        for (int k = 0; k < 3; ++k)
                            in[k] = sample16(before, x, y, channelsBefore <= 2 ? 0 : k);
                        if (hasAlpha(c.layout))
                            alpha = sample16(before, x, y, channelsBefore - 1);
                    }
                    if (c.bits != 16) {
                        const ColourValue v = before.pixel(x, y);
                        in[0] = redOf(v), in[1] = greenOf(v), in[2] = blueOf(v);
                        if (hasAlpha(c.layout))
                            alpha = sample8(before, x, y, channelsBefore - 1);
                    }
                    const ConvertedChannels expected = convertChannels(f, in[0], in[1], in[2]);
                    const int top = c.bits == 16 ? 65535 : 255;
                    const auto limit = [top](int v) { return std::clamp(v, 0, top); };
                    const auto got = [&](int k) {
                        return c.bits == 16 ? sample16(after, x, y, k) : sample8(after, x, y, k);
                    };
                    ASSERT_EQ(got(0), limit(expected.r)) << x << "," << y;
                    ASSERT_EQ(got(1), limit(expected.g)) << x << "," << y;
                    ASSERT_EQ(got(2), limit(expected.b)) << x << "," << y;
                    if (alpha >= 0) {
                        ASSERT_EQ(got(3), alpha) << x << "," << y;
                    }
                }
            }
        }
    }
}

// A 2-bit table picture takes the nearest entry and keeps its table; a
// click on a 16-bit picture reads each channel as v / 257 rounded.
TEST(ChannelLayouts, SmallTablesAndSixteenBitClicks)
{
    Picture table(5, 1, 2);
    const std::vector<ColourValue> entries = {composeColour(0, 0, 0), composeColour(255, 0, 0),
        composeColour(128, 128, 128), composeColour(255, 255, 255)};
    table.setPalette(entries);
    for (int x = 0; x < 4; ++x)
        writeIndex(table.mutableRow(0), x, 2, x);
    convertPixels(table, ConversionFactors{});
    EXPECT_EQ(table.palette(), entries);
    for (int x = 0; x < 4; ++x) {
        const ColourValue v = entries[static_cast<std::size_t>(x)];
        const ConvertedChannels c = convertChannels(ConversionFactors{}, redOf(v), greenOf(v), blueOf(v));
        EXPECT_EQ(readIndex(table.row(0), x, 2),
            nearestPaletteIndex(
                entries, composeColour(limitChannel(c.r), limitChannel(c.g), limitChannel(c.b))));
    }

    Picture wide(4, 1, PixelLayout::Rgb, 16);
    const std::uint16_t values[12] = {0, 128, 129, 385, 386, 65535, 65406, 65407, 257, 32767, 32768, 1000};
    std::memcpy(wide.mutableRow(0), values, sizeof values);
    EXPECT_EQ(wide.pixel(0, 0), composeColour(0, 0, 1)); // 128 / 257 rounds down, 129 up
    EXPECT_EQ(wide.pixel(1, 0), composeColour(1, 2, 255));
    EXPECT_EQ(wide.pixel(2, 0), composeColour(254, 255, 1));
    EXPECT_EQ(wide.pixel(3, 0), composeColour(127, 128, 4));
}

// A palette picture read from PNG or TIFF converts its table and keeps every
// index, so each pixel gets the formula's colour; one read from BMP (or made
// in memory) takes the nearest entry of its table as it was, by design. The
// window's action and the batch tool agree, and restore gives back the
// loaded picture.
TEST_F(Formats, PaletteTablesConvertInEveryFormatButBmp)
{
    struct Case {
        const char *format;
        bool tableConverts;
    };
    const Case cases[] = {{"png", true}, {"tiff", true}, {"bmp", false}, {"", false}};
    const std::vector<ColourValue> entries = {composeColour(0, 0, 0), composeColour(255, 0, 0),
        composeColour(40, 200, 90), composeColour(255, 255, 255)};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        Picture made(9, 3, 2);
        made.setPalette(entries);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 9; ++x)
                writeIndex(made.mutableRow(y), x, 2, (x + y) % 4);
        Metadata m;
        m.format = c.format;
        made.setMetadata(m);
        const std::string name = std::string("palette.") + (*c.format ? c.format : "bmp");
        savePicture(made, path(name));
        const Picture loaded = *c.format ? readPictureFile(path(name)) : made;
        ASSERT_EQ(loaded.layout(), PixelLayout::Indexed);
        ASSERT_EQ(loaded.palette(), entries);

        PictureSlots slots;
        loadIntoSlots(slots, loaded);
        Settings s;
        colourConversion(s, slots);
        colourConversion(s, slots);
        const ConversionFactors f = conversionFactors(ConversionChoice{});
        const auto converted = [&](ColourValue v) {
            const ConvertedChannels r = convertChannels(f, redOf(v), greenOf(v), blueOf(v));
            return composeColour(limitChannel(r.r), limitChannel(r.g), limitChannel(r.b));
        };
        const Picture &got = slots.working;
        ASSERT_EQ(got.layout(), PixelLayout::Indexed);
        // BMP holds 2-bit tables at 4 bits.
        const int bpp = loaded.bitsPerPixel();
        ASSERT_EQ(got.bitsPerPixel(), bpp);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 9; ++x) {
                const int index = readIndex(loaded.row(y), x, bpp);
                const ColourValue twice = converted(converted(entries[static_cast<std::size_t>(index)]));
                if (c.tableConverts) {
                    ASSERT_EQ(readIndex(got.row(y), x, bpp), index);
                    ASSERT_EQ(got.pixel(x, y), twice);
                } else {
                    const int once
                        = nearestPaletteIndex(entries, converted(entries[static_cast<std::size_t>(index)]));
                    ASSERT_EQ(readIndex(got.row(y), x, bpp),
                        nearestPaletteIndex(entries, converted(entries[static_cast<std::size_t>(once)])));
                }
            }
        }
        EXPECT_EQ(got.palette() == entries, !c.tableConverts);

        if (*c.format) {
            convertFile(ConversionChoice{}, 2, path(name), path("batch-" + name));
            const Picture batch = readPictureFile(path("batch-" + name));
            EXPECT_TRUE(batch.samePixels(got));
        }
        restoreSlots(slots);
        EXPECT_TRUE(slots.working.samePixels(loaded));
        EXPECT_EQ(slots.working.palette(), entries);
    }
}

// A transparent key cannot stay the key of converted pixels: the picture
// converts with alpha made from it, so what was transparent stays so, and a
// copy keeps the key itself.
TEST_F(Formats, AKeyColourBecomesAlphaInAConversion)
{
    struct Case {
        PixelLayout layout;
        int bits;
        std::vector<std::uint16_t> key;
        PixelLayout result;
    };
    const Case cases[] = {
        {PixelLayout::Rgb, 8, {10, 20, 30}, PixelLayout::Rgba},
        {PixelLayout::Rgb, 16, {1000, 2000, 3000}, PixelLayout::Rgba},
        {PixelLayout::Grey, 4, {5}, PixelLayout::Rgba},
        {PixelLayout::Grey, 16, {777}, PixelLayout::Rgba},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.layout) << " at " << c.bits << " bits");
        Picture p = randomPicture(6, 2, c.layout, c.bits, 5);
        // The key at (1, 0) and (4, 1).
        for (const auto &[x, y] : {std::pair{1, 0}, std::pair{4, 1}}) {
            std::uint8_t *row = p.mutableRow(y);
            for (std::size_t k = 0; k < c.key.size(); ++k) {
                if (c.bits < 8)
                    writeIndex(row, x, c.bits, c.key[k]);
                else if (c.bits == 8)
                    row[static_cast<std::size_t>(x) * c.key.size() + k] = static_cast<std::uint8_t>(c.key[k]);
                else
                    std::memcpy(row + (static_cast<std::size_t>(x) * c.key.size() + k) * 2, &c.key[k], 2);
            }
        }
        p.setTransparentKey(c.key);
        Metadata m;
        m.format = "png";
        p.setMetadata(m);
        savePicture(p, path("keyed.png"));
        const Picture copy = readPictureFile(path("keyed.png"));
        EXPECT_EQ(copy.layout(), c.layout);
        EXPECT_EQ(copy.transparentKey(), c.key);
        EXPECT_TRUE(copy.samePixels(p));

        convertFile(ConversionChoice{}, 1, path("keyed.png"), path("converted.png"));
        const Picture converted = readPictureFile(path("converted.png"));
        ASSERT_EQ(converted.layout(), c.result);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 6; ++x) {
                const bool keyed = (x == 1 && y == 0) || (x == 4 && y == 1);
                const int alpha = converted.bitsPerChannel() == 16 ? sample16(converted, x, y, 3)
                                                                   : sample8(converted, x, y, 3);
                EXPECT_EQ(alpha, keyed ? 0 : (converted.bitsPerChannel() == 16 ? 65535 : 255))
                    << x << "," << y;
            }
        EXPECT_EQ(converted.metadata().find("tRNS"), nullptr);
    }
}

// A fault at the first pixel (an opposite colour of white) leaves a 16-bit
// or grey picture exactly as it was.
TEST(ChannelLayouts, AFaultAtTheFirstPixelChangesNothing)
{
    ConversionFactors white;
    white.TR = white.TG = white.TB = 0;
    for (const auto &[layout, bits] : {std::pair{PixelLayout::Rgba, 16}, std::pair{PixelLayout::Grey, 8}}) {
        Picture p = randomPicture(7, 5, layout, bits);
        const Picture before = p;
        EXPECT_THROW(convertPixels(p, white), InvalidOperation);
        EXPECT_TRUE(p.samePixels(before));
    }
}

// The name decides when it names a format, any case; otherwise the
// picture's own format is kept, and a BMP picture saved under any other name
// is today's BMP file byte for byte.
TEST_F(Formats, TheSaveNameDecidesWhenItNamesAFormat)
{
    Picture bmp(6, 4, 24);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            bmp.setPixel(x, y, composeColour(40 * x, 60 * y, 200));
    bmp.setResolution(3780, 3780);
    writeBmpFile(bmp, path("source.bmp"));
    const Picture loadedBmp = readPictureFile(path("source.bmp"));
    Picture png = randomPicture(6, 4, PixelLayout::Rgba, 16);
    Metadata pngMetadata;
    pngMetadata.format = "png";
    png.setMetadata(pngMetadata);

    struct Case {
        const char *name;
        const Picture *picture;
        const char *format; // of the file written
    };
    const Case cases[] = {
        {"a.png", &loadedBmp, "png"},
        {"a.PnG", &loadedBmp, "png"},
        {"a.bmp", &png, "bmp"},
        {"a.BMP", &png, "bmp"},
        {"a.dat", &loadedBmp, "bmp"},
        {"no-extension", &png, "png"},
        {"a.png.txt", &png, "png"},
        {"a.bmp.txt", &loadedBmp, "bmp"},
        {"a.tif", &loadedBmp, "tiff"},
        {"a.TIFF", &png, "tiff"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        savePicture(*c.picture, path(c.name));
        const PictureFileInfo info = readPictureInfo(path(c.name));
        EXPECT_EQ(info.format, c.format);
        const Picture back = readPictureFile(path(c.name));
        // Only 16-bit channels saved as BMP lose bits: v / 257 rounded.
        const bool narrowed = c.picture->bitsPerChannel() == 16 && std::string(c.format) == "bmp";
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                ASSERT_EQ(back.pixel(x, y), c.picture->pixel(x, y)) << narrowed;
    }
    EXPECT_EQ(test::readFile(dir / "a.dat"), test::readFile(dir / "source.bmp"));
    EXPECT_EQ(test::readFile(dir / "a.bmp.txt"), test::readFile(dir / "source.bmp"));
    // RGBA keeps its alpha in a 32-bit BMP.
    const Picture asBmp = readPictureFile(path("a.bmp"));
    EXPECT_EQ(asBmp.bitsPerPixel(), 32);
    EXPECT_EQ(asBmp.row(1)[4 * 2 + 3], narrowChannel(sample16(png, 2, 1, 3)));
    // And the BMP's resolution travels into the PNG.
    EXPECT_EQ(readPictureFile(path("a.png")).xPixelsPerMetre(), 3780);
}

// The first bytes decide the reader: a file no format claims is refused as
// such, naming every format read, while one that begins as a BMP file does
// and is broken keeps the BMP reader's own refusal, and one too short to
// tell is a file cut short.
TEST(FormatTable, AFileOfNoKnownFormatIsToldFromABrokenBmp)
{
    enum class Refusal { UnknownFormat, InvalidBitmap, CutShort };
    struct Case {
        std::string bytes;
        Refusal refusal;
    };
    std::string brokenBmp(64, '\0');
    brokenBmp[0] = 'B';
    brokenBmp[1] = 'M';
    brokenBmp[14] = 7; // an information header of no known size
    const Case cases[] = {
        {"not a picture at all", Refusal::UnknownFormat},
        {"BA", Refusal::UnknownFormat},
        {"RIFF\x10\0\0\0WAVE", Refusal::UnknownFormat}, // RIFF, but not WebP
        {std::string("\xFF\xD8", 2), Refusal::UnknownFormat}, // too short for the JPEG signature
        {brokenBmp, Refusal::InvalidBitmap},
        {"BM", Refusal::CutShort},
        {"B", Refusal::CutShort},
        {"x", Refusal::CutShort},
        {"", Refusal::CutShort},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
        try {
            decodePicture(bytes);
            ADD_FAILURE() << "read";
        } catch (const UnknownFormat &e) {
            EXPECT_EQ(c.refusal, Refusal::UnknownFormat);
            EXPECT_STREQ(e.what(), "Velmora が読める形式 (BMP・PNG・JPEG・WebP・TIFF・HEIC・AVIF・GIF・JPEG XL) のファイルではありません");
        } catch (const InvalidBitmap &e) {
            EXPECT_EQ(c.refusal, Refusal::InvalidBitmap);
            EXPECT_STREQ(e.what(), "ビットマップ画像が無効です");
        } catch (const StreamReadError &) {
            EXPECT_EQ(c.refusal, Refusal::CutShort);
        }
    }
}

// The names the refusal lists are those of the formats in the table, one
// for each, so that a new format joins the list by its line there.
TEST(FormatTable, TheReadableFormatsAreTheTablesFormats)
{
    const std::vector<std::string> names = readableFormats();
    std::vector<FileFormat> formats;
    for (const std::string &name : names) {
        const Codec *codec = codecNamed(name);
        ASSERT_NE(codec, nullptr) << name;
        formats.push_back(codec->format);
    }
    std::sort(formats.begin(), formats.end());
    EXPECT_EQ(formats,
        (std::vector<FileFormat>{FileFormat::Bmp, FileFormat::Png, FileFormat::Jpeg, FileFormat::Webp,
            FileFormat::Tiff, FileFormat::Heic, FileFormat::Avif, FileFormat::Gif, FileFormat::Jxl}));
}

// Every kept chunk comes back byte for byte, in a copy and in a conversion,
// which turns grey into colour and widens sBIT to match.
TEST_F(Formats, PngChunksComeBackByteForByte)
{
    Picture grey = randomPicture(9, 7, PixelLayout::Grey, 8);
    Metadata m;
    m.format = "png";
    const std::vector<MetadataBlob> kept = {
        {"iCCP", joined(bytesOf(std::string("profile\0\0", 9)), deflated(bytesOf(std::string(300, 'p'))))},
        {"gAMA", {0, 0, 0xB1, 0x8F}},
        {"cHRM", std::vector<std::uint8_t>(32, 7)},
        {"pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1}},
        {"tEXt", bytesOf(std::string("Comment\0a few words", 19))},
        {"zTXt", joined(bytesOf(std::string("Title\0\0", 7)), deflated(bytesOf("compressed words")))},
        {"iTXt", bytesOf(std::string("Author\0\0\0ja\0著者\0名前", 26))},
        // Exif whose one tag turns the picture a quarter clockwise.
        {"eXIf", {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0}},
    };
    m.blobs = kept;
    m.blobs.push_back({"sBIT", {5}});
    grey.setMetadata(m);
    savePicture(grey, path("grey.png"));
    const Picture copy = readPictureFile(path("grey.png"));
    EXPECT_EQ(copy.metadata(), grey.metadata());
    EXPECT_TRUE(copy.samePixels(grey));
    EXPECT_EQ(copy.orientation(), 6);
    EXPECT_EQ(copy.uprightWidth(), 7);

    convertFile(ConversionChoice{}, 1, path("grey.png"), path("colour.png"));
    const Picture colour = readPictureFile(path("colour.png"));
    EXPECT_EQ(colour.layout(), PixelLayout::Rgb);
    std::vector<MetadataBlob> expected = kept;
    expected.push_back({"sBIT", {5, 5, 5}});
    EXPECT_EQ(colour.metadata().blobs, expected);
}

// Bands of rows give the very file a whole picture gives, for every layout
// and across many bands; the file is PNG unless the name or --format asks.
TEST_F(Formats, BandByBandConversionIsTheWholePicturesConversion)
{
    struct Case {
        PixelLayout layout;
        int bits;
        const char *out;
        const char *format;
    };
    const Case cases[] = {
        {PixelLayout::Rgb, 16, "out.png", ""},
        {PixelLayout::Rgba, 8, "out.png", ""},
        {PixelLayout::Grey, 8, "out.png", ""},
        {PixelLayout::GreyAlpha, 16, "out.png", ""},
        {PixelLayout::Rgb, 16, "out.bmp", ""},
        {PixelLayout::Rgba, 8, "out.dat", "bmp"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.out);
        // 6.6 MB at 16-bit colour, 4.4 MB at 8-bit colour and alpha: bands.
        Picture p = randomPicture(1000, 1100, c.layout, c.bits, 7);
        Metadata m;
        m.format = "png";
        p.setMetadata(m);
        savePicture(p, path("in.png"));
        convertFile(ConversionChoice{}, 2, path("in.png"), path(c.out), SaveChoice{c.format, {}});

        PictureSlots slots;
        loadIntoSlots(slots, path("in.png"));
        Picture whole = slots.working;
        ConversionFactors f;
        convertPixels(whole, f);
        convertPixels(whole, f);
        writePictureFile(whole, path(std::string("whole-") + c.out),
            *c.format ? std::optional(FileFormat::Bmp) : std::nullopt);
        EXPECT_EQ(test::readFile(dir / c.out), test::readFile(dir / (std::string("whole-") + c.out)));
    }
}

// A PNG file cut inside its pixel data keeps the rows it holds, the rest
// zero; one cut before them, or one with a bad checksum on a chunk the pixels
// need, is refused; a bad checksum on a text chunk drops that chunk alone.
TEST_F(Formats, CutAndBrokenPngFiles)
{
    Picture p = randomPicture(256, 256, PixelLayout::Rgb, 8, 3);
    Metadata m;
    m.format = "png";
    m.blobs = {{"tEXt", bytesOf(std::string("Comment\0kept", 12))}};
    p.setMetadata(m);
    savePicture(p, path("whole.png"));
    const std::vector<std::uint8_t> whole = test::readFile(dir / "whole.png");
    const std::size_t idat = chunkOffset(whole, "IDAT");
    ASSERT_NE(idat, std::string::npos);

    test::writeFile(
        dir / "cut.png", std::vector<std::uint8_t>(whole.begin(), whole.begin() + (idat + whole.size()) / 2));
    const Picture cut = readPictureFile(path("cut.png"));
    EXPECT_EQ(cut.pixel(5, 0), p.pixel(5, 0));
    EXPECT_EQ(cut.pixel(5, 255), 0);

    const auto refused = [&](const std::vector<std::uint8_t> &bytes) {
        test::writeFile(dir / "broken.png", bytes);
        EXPECT_THROW(readPictureFile(path("broken.png")), InvalidPicture);
    };
    refused(std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(idat) + 4));
    for (const char *critical : {"IHDR", "IDAT"}) {
        SCOPED_TRACE(critical);
        std::vector<std::uint8_t> bad = whole;
        const std::size_t at = chunkOffset(bad, critical);
        const std::uint32_t length = (bad[at] << 24) | (bad[at + 1] << 16) | (bad[at + 2] << 8) | bad[at + 3];
        bad[at + 8 + length] ^= 1;
        refused(bad);
    }
    std::vector<std::uint8_t> badText = whole;
    badText[chunkOffset(badText, "tEXt") + 8 + 12] ^= 1;
    test::writeFile(dir / "bad-text.png", badText);
    const Picture withoutText = readPictureFile(path("bad-text.png"));
    EXPECT_TRUE(withoutText.samePixels(p));
    EXPECT_EQ(withoutText.metadata().find("tEXt"), nullptr);
}

// A few bytes can claim a huge picture or gigabytes of text: the picture is
// refused before anything is allocated, and the text costs no more than
// the bound on what a file's chunks may hold.
TEST_F(Formats, PngLimitsHoldBeforeAllocation)
{
    Picture small = randomPicture(4, 4, PixelLayout::Grey, 8);
    Metadata m;
    m.format = "png";
    small.setMetadata(m);
    savePicture(small, path("small.png"));
    std::vector<std::uint8_t> huge = test::readFile(dir / "small.png");
    // 100000 x 100000 in the header, with its checksum made right.
    const std::uint8_t size[8] = {0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0};
    std::memcpy(&huge[16], size, 8);
    const uLong crc = crc32(0, &huge[12], 17);
    for (int i = 0; i < 4; ++i)
        huge[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    test::writeFile(dir / "huge.png", huge);
    EXPECT_THROW(readPictureFile(path("huge.png")), PictureTooLarge);

    // 200 MB of text in a zTXt chunk of a few hundred kilobytes.
    m.blobs = {{"zTXt",
        joined(bytesOf(std::string("Bomb\0\0", 6)), deflated(std::vector<std::uint8_t>(200 << 20, 'a')))}};
    small.setMetadata(m);
    savePicture(small, path("bomb.png"));
    EXPECT_THROW(readPictureFile(path("bomb.png")), InvalidPicture);
}

// A PNG file cut anywhere inside its pixel data loads every row the bytes
// before the cut hold, within the library's first 8 KiB too, and zero for
// the rest, with a warning that names them: from a file, and from a stream
// read whole or in bands. A cut after the pixel data loses nothing.
TEST_F(Formats, CutPngFilesLoadTheRowsTheyHoldFromFilesAndStreams)
{
    constexpr int kWidth = 96;
    constexpr int kHeight = 128;
    const Picture p = randomPicture(kWidth, kHeight, PixelLayout::Rgb, 8, 5);
    const std::vector<std::uint8_t> whole = savedAsPng(p, "whole.png");
    const std::size_t pixels = chunkOffset(whole, "IDAT") + 8;
    const std::size_t end = chunkOffset(whole, "IEND");
    const std::size_t cuts[] = {pixels, pixels + 1, pixels + 300, pixels + 3000, pixels + 8191, pixels + 8193,
        pixels + 20000, end - 4, end - 2, whole.size() - 1};
    for (const std::size_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(whole.size()));
        const std::vector<std::uint8_t> bytes(
            whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        const int held = rowsHeld(bytes, cut, kWidth * 3);
        const std::vector<std::string> expected = held < kHeight
            ? std::vector<std::string>{missingRowsWarning(held, kHeight - 1, kHeight)}
            : std::vector<std::string>{};
        test::writeFile(dir / "cut.png", bytes);
        Warnings fromFile;
        std::vector<std::string> fromStream;
        std::vector<std::string> fromBands;
        const Picture read[] = {readPictureFile(path("cut.png"), &fromFile), readAsStream(bytes, fromStream),
            readAsStream(bytes, fromBands, true)};
        EXPECT_EQ(fromFile.all(), expected);
        EXPECT_EQ(fromStream, expected);
        EXPECT_EQ(fromBands, expected);
        for (const Picture &picture : read) {
            for (int y = 0; y < kHeight; ++y) {
                const bool same = std::memcmp(picture.row(y), p.row(y), p.stride()) == 0;
                const bool zero = std::all_of(
                    picture.row(y), picture.row(y) + p.stride(), [](std::uint8_t b) { return b == 0; });
                ASSERT_TRUE(y < held ? same : zero) << "row " << y << " of " << held << " held";
            }
        }
    }
}

// Each refusal names its cause, from a file and from a stream: the chunk
// whose checksum is wrong (before any size its header claims), the
// library's limits on chunks.
TEST_F(Formats, PngRefusalsNameTheirCause)
{
    const std::vector<std::uint8_t> rgb = savedAsPng(randomPicture(4, 4, PixelLayout::Rgb, 8), "small.png");
    Picture indexed(4, 4, 8);
    indexed.setPalette({0x102030, 0x405060});
    const std::vector<std::uint8_t> paletted = savedAsPng(indexed, "indexed.png");

    const auto badChecksum = [](std::vector<std::uint8_t> png, const char *type) {
        const std::size_t at = chunkOffset(png, type);
        png[at + 8 + be32At(png, at)] ^= 1;
        return png;
    };
    std::vector<std::uint8_t> hugeClaim = rgb;
    hugeClaim[16] = 0x7F; // a width of two billion, under a checksum that no longer fits
    std::vector<std::uint8_t> texts;
    for (int i = 0; i < 1001; ++i) {
        const std::vector<std::uint8_t> chunk = pngChunk("tEXt", {'k', 0, 'v'});
        texts.insert(texts.end(), chunk.begin(), chunk.end());
    }
    const struct {
        const char *name;
        std::vector<std::uint8_t> bytes;
        const char *cause;
    } cases[] = {
        {"a bad header checksum", badChecksum(rgb, "IHDR"), "a bad checksum on chunk IHDR"},
        {"a huge size under a bad header checksum", hugeClaim, "a bad checksum on chunk IHDR"},
        {"a bad palette checksum", badChecksum(paletted, "PLTE"), "a bad checksum on chunk PLTE"},
        {"a bad pixel data checksum", badChecksum(rgb, "IDAT"), "a bad checksum on chunk IDAT"},
        {"1001 text chunks", withChunksAfterHeader(rgb, texts), "limits"},
        {"text of 65 MiB in a zTXt chunk",
            withChunksAfterHeader(rgb,
                pngChunk("zTXt",
                    joined(bytesOf(std::string("Bomb\0\0", 6)),
                        deflated(std::vector<std::uint8_t>(65 << 20, 'a'))))),
            "limits"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(dir / "refused.png", c.bytes);
        std::vector<std::string> warnings;
        for (const std::function<void()> &read : std::vector<std::function<void()>>{
                 [&] { readPictureFile(path("refused.png")); }, [&] { readAsStream(c.bytes, warnings); }}) {
            try {
                read();
                ADD_FAILURE() << "loaded";
            } catch (const InvalidPicture &refusal) {
                EXPECT_NE(std::string(refusal.what()).find(c.cause), std::string::npos) << refusal.what();
            }
        }
    }
}

// What the bounds on kept chunks leave out is warned of, and the same is
// kept from a file and from a stream: a text chunk after thousands of
// others, none of a chunk over 16 MiB or of one whose checksum is wrong.
TEST_F(Formats, PngKeptChunksAreBoundAlikeFromFilesAndStreams)
{
    const Picture small = randomPicture(4, 4, PixelLayout::Rgb, 8);
    const std::vector<std::uint8_t> plain = savedAsPng(small, "small.png");
    std::vector<std::uint8_t> many;
    for (int i = 0; i < 5000; ++i) {
        const std::vector<std::uint8_t> chunk = pngChunk("prIv", {});
        many.insert(many.end(), chunk.begin(), chunk.end());
    }
    const std::vector<std::uint8_t> text = pngChunk("tEXt", {'k', 0, 'v'});
    many.insert(many.end(), text.begin(), text.end());
    std::vector<std::uint8_t> badText = text;
    badText.back() ^= 1;
    std::vector<std::uint8_t> hugeText = {'k', 0};
    hugeText.resize((17 << 20) + 1, 'a');
    const struct {
        const char *name;
        std::vector<std::uint8_t> chunks;
        std::vector<std::string> kept;
        const char *warning; // "" for none
    } cases[] = {
        {"text after 5000 private chunks", many, {"tEXt"}, ""},
        {"text of 17 MiB", pngChunk("tEXt", hugeText), {}, "tEXt chunk of 18 MiB"},
        {"text with a bad checksum", badText, {}, "tEXt chunk with a bad checksum"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bytes = withChunksAfterHeader(plain, c.chunks);
        test::writeFile(dir / "kept.png", bytes);
        Warnings fromFile;
        std::vector<std::string> fromStream;
        const Picture read[]
            = {readPictureFile(path("kept.png"), &fromFile), readAsStream(bytes, fromStream)};
        EXPECT_EQ(fromFile.all(), fromStream);
        for (const Picture &picture : read) {
            EXPECT_TRUE(picture.samePixels(small));
            std::vector<std::string> kept;
            for (const MetadataBlob &blob : picture.metadata().blobs)
                kept.push_back(blob.name);
            EXPECT_EQ(kept, c.kept);
        }
        ASSERT_EQ(fromStream.size(), *c.warning ? 1u : 0u);
        if (*c.warning) {
            EXPECT_NE(fromStream[0].find(c.warning), std::string::npos) << fromStream[0];
        }
    }
}

// Memory the ceiling does not leave is refused as memory, never blamed on
// the file.
TEST_F(Formats, PngMemoryBeyondTheCeilingIsRefusedAsMemory)
{
    const Picture p = randomPicture(1024, 1024, PixelLayout::Rgba, 8);
    savedAsPng(p, "big.png");
    // Less than the picture alone, whatever else is held.
    memory::setCeiling(std::uint64_t{2} << 20);
    EXPECT_THROW(readPictureFile(path("big.png")), MemoryCeilingExceeded);
    memory::setCeiling(0);
    EXPECT_TRUE(readPictureFile(path("big.png")).samePixels(p));
}

// info names PNG's compression, and leaves BMP's to the file's layout; an
// orientation outside 1-8 in an eXIf chunk reads as 1, as in every format.
TEST_F(Formats, InfoNamesPngsCompressionAndOddOrientationsReadAsOne)
{
    Picture p = randomPicture(4, 4, PixelLayout::Rgb, 8);
    Metadata m;
    m.format = "png";
    p.setMetadata(m);
    savePicture(p, path("a.png"));
    EXPECT_EQ(readPictureInfo(path("a.png")).compression, "deflate");
    savePicture(p, path("a.bmp"));
    EXPECT_EQ(readPictureInfo(path("a.bmp")).compression, "");
    const struct {
        int tag;
        int orientation;
    } cases[] = {{6, 6}, {8, 8}, {0, 1}, {9, 1}, {255, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tag);
        m.blobs = {{"eXIf",
            {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0,
                static_cast<std::uint8_t>(c.tag), 0, 0, 0, 0, 0, 0}}};
        p.setMetadata(m);
        savePicture(p, path("turned.png"));
        EXPECT_EQ(readPictureFile(path("turned.png")).orientation(), c.orientation);
    }
}

namespace velmora {
namespace {

// Every sample of every depth goes to 16 bits and back unchanged, the ends
// of its range to the ends of 16 bits, and a 16-bit value narrows to the
// nearest sample.
TEST(SampleDepth, WideningIsExactAndNarrowingGivesItBack)
{
    for (int bits = 1; bits <= 16; ++bits) {
        const std::uint32_t largest = (std::uint32_t{1} << bits) - 1;
        EXPECT_EQ(widenedSample(0, bits), 0) << bits;
        EXPECT_EQ(widenedSample(largest, bits), 65535) << bits;
        for (std::uint32_t v = 0; v <= largest; ++v)
            ASSERT_EQ(narrowedSample(widenedSample(v, bits), bits), v) << bits << " bits, " << v;
    }
    EXPECT_EQ(widenedSample(512, 10), 32800); // 512 * 65535 / 1023 = 32799.6
    EXPECT_EQ(narrowedSample(32831, 10), 512); // 512.49
    EXPECT_EQ(narrowedSample(32832, 10), 513); // 512.51
}

} // namespace
} // namespace velmora
