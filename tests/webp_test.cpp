// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The WebP codec: files made here with libwebp's own encoder, lossy and
// lossless, with and without alpha, decode as Qt's reader decodes them; a
// lossless file converts to exactly the formula's pixels, the colour under
// transparent pixels included; lossy stays lossy, at the quality asked for;
// ICCP, EXIF and XMP come back byte for byte and travel to PNG and JPEG and
// back; animated, cut and lying files are refused.
#include "actions/file_conversion.h"
#include "actions/slot_actions.h"
#include "base/errors.h"
#include "base/memory.h"
#include "codec_cases.h"
#include "codecs/formats.h"
#include "picture/conversion_pass.h"

#include <QImage>
#include <gtest/gtest.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>

using namespace velmora;
using namespace velmora::test;

namespace {

// A smooth picture with some detail, as photographs are; with alpha, a
// band of fully transparent pixels whose colours still differ, and a
// band of partial alpha.
Picture photo(int width, int height, bool alpha)
{
    Picture p(width, height, alpha ? PixelLayout::Rgba : PixelLayout::Rgb, 8);
    const int n = alpha ? 4 : 3;
    for (int y = 0; y < height; ++y) {
        std::uint8_t *row = p.mutableRow(y);
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c)
                row[x * n + c] = static_cast<std::uint8_t>(
                    128 + 90 * std::sin(x * 0.05 * (c + 1) + y * 0.03) + ((x * 7 + y * 13 + c) % 17));
            if (alpha)
                row[x * n + 3] = static_cast<std::uint8_t>(y < height / 3 ? 0
                        : y < 2 * height / 3                              ? x * 3
                                                                          : 255);
        }
    }
    return p;
}

// A picture of random bytes, alpha included: what lossless must keep.
Picture noise(int width, int height, bool alpha, unsigned seed = 1)
{
    Picture p(width, height, alpha ? PixelLayout::Rgba : PixelLayout::Rgb, 8);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        std::uint8_t *row = p.mutableRow(y);
        for (std::size_t i = 0; i < static_cast<std::size_t>(width) * (alpha ? 4 : 3); ++i)
            row[i] = static_cast<std::uint8_t>(random());
        // Every fourth pixel fully transparent, its colour still there.
        for (int x = 0; alpha && x < width; x += 4)
            row[x * 4 + 3] = 0;
    }
    return p;
}

// The picture encoded by libwebp itself, lossless in its exact mode or
// lossy at a quality.
std::vector<std::uint8_t> encodeWithLibwebp(const Picture &p, bool lossless, int quality = 75)
{
    WebPConfig config;
    WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, static_cast<float>(quality));
    config.lossless = lossless;
    config.exact = 1;
    WebPPicture picture;
    WebPPictureInit(&picture);
    picture.width = p.width();
    picture.height = p.height();
    picture.use_argb = lossless;
    const bool alpha = p.layout() == PixelLayout::Rgba;
    const int stride = static_cast<int>(p.stride());
    EXPECT_TRUE(alpha ? WebPPictureImportRGBA(&picture, p.bits(), stride)
                      : WebPPictureImportRGB(&picture, p.bits(), stride));
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    EXPECT_TRUE(WebPEncode(&config, &picture));
    std::vector<std::uint8_t> out(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    WebPPictureFree(&picture);
    return out;
}

// The file with chunks added by libwebp's muxer, which writes the
// extended header.
std::vector<std::uint8_t> withChunks(
    const std::vector<std::uint8_t> &file, const std::map<std::string, std::vector<std::uint8_t>> &chunks)
{
    const WebPData image{file.data(), file.size()};
    WebPMux *mux = WebPMuxCreate(&image, 0);
    for (const auto &[name, bytes] : chunks) {
        const WebPData data{bytes.data(), bytes.size()};
        EXPECT_EQ(WebPMuxSetChunk(mux, name.c_str(), &data, 1), WEBP_MUX_OK);
    }
    WebPData assembled{};
    EXPECT_EQ(WebPMuxAssemble(mux, &assembled), WEBP_MUX_OK);
    std::vector<std::uint8_t> out(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return out;
}

// The chunks of a WebP file by name, as libwebp's demuxer finds them.
std::map<std::string, std::vector<std::uint8_t>> chunksOf(const std::vector<std::uint8_t> &file)
{
    std::map<std::string, std::vector<std::uint8_t>> chunks;
    const WebPData data{file.data(), file.size()};
    WebPDemuxer *demux = WebPDemux(&data);
    EXPECT_NE(demux, nullptr);
    for (const char *name : {"ICCP", "EXIF", "XMP "}) {
        WebPChunkIterator chunk;
        if (demux && WebPDemuxGetChunk(demux, name, 1, &chunk)) {
            chunks[name] = {chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size};
            WebPDemuxReleaseChunkIterator(&chunk);
        }
    }
    WebPDemuxDelete(demux);
    return chunks;
}

// "lossless" or "lossy", as libwebp tells a file's bitstream.
std::string codingOf(const std::vector<std::uint8_t> &file)
{
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(file.data(), file.size(), &features) != VP8_STATUS_OK)
        return "not WebP";
    return features.format == 2 ? "lossless" : "lossy";
}

// Two frames, made by libwebp's animation encoder.
std::vector<std::uint8_t> animation()
{
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    WebPAnimEncoder *encoder = WebPAnimEncoderNew(16, 16, &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    for (int frame = 0; frame < 2; ++frame) {
        const Picture p = noise(16, 16, true, static_cast<unsigned>(frame + 1));
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.width = 16;
        picture.height = 16;
        picture.use_argb = 1;
        WebPPictureImportRGBA(&picture, p.bits(), static_cast<int>(p.stride()));
        EXPECT_TRUE(WebPAnimEncoderAdd(encoder, &picture, frame * 100, &config));
        WebPPictureFree(&picture);
    }
    WebPAnimEncoderAdd(encoder, nullptr, 200, nullptr);
    WebPData data{};
    EXPECT_TRUE(WebPAnimEncoderAssemble(encoder, &data));
    std::vector<std::uint8_t> out(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(encoder);
    return out;
}

class Webp : public test::FolderTest {
protected:
    Webp() : FolderTest("velmora-webp") { }
};

} // namespace

// Lossy and lossless, with and without alpha: every channel as Qt's reader,
// on the same library, gives it; the layout follows the alpha, and the
// coding is remembered.
TEST_F(Webp, DecodesAsQtDecodes)
{
    for (const bool lossless : {false, true})
        for (const bool alpha : {false, true}) {
            SCOPED_TRACE(
                testing::Message() << (lossless ? "lossless" : "lossy") << (alpha ? " with alpha" : ""));
            // Sizes that are no multiple of a macroblock, so the edges count.
            const std::string file = write("in.webp", encodeWithLibwebp(photo(203, 77, alpha), lossless));
            const Picture p = readPictureFile(file);
            ASSERT_EQ(p.layout(), alpha ? PixelLayout::Rgba : PixelLayout::Rgb);
            EXPECT_EQ(p.metadata().format, "webp");
            ASSERT_NE(p.metadata().find("coding"), nullptr);
            EXPECT_EQ(p.metadata().find("coding")->bytes, bytesOf(lossless ? "lossless" : "lossy"));
            const QImage reference
                = QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGBA8888);
            ASSERT_EQ(reference.width(), 203);
            ASSERT_EQ(reference.height(), 77);
            int mismatches = 0;
            for (int y = 0; y < p.height(); ++y)
                for (int x = 0; x < p.width(); ++x)
                    for (int c = 0; c < (alpha ? 4 : 3); ++c)
                        mismatches
                            += p.row(y)[x * (alpha ? 4 : 3) + c] != reference.constScanLine(y)[x * 4 + c];
            EXPECT_EQ(mismatches, 0);
        }
}

// A lossless file, and a PNG, converted to WebP: a lossless file whose
// pixels are exactly the formula's, converted in memory, the colour under
// fully transparent pixels too; and the same through bands of rows of a
// picture large enough to take several.
TEST_F(Webp, LosslessConversionGivesTheFormulasPixelsExactly)
{
    struct Case {
        const char *name;
        int width, height;
        bool alpha;
        bool fromPng;
    };
    const Case cases[] = {
        {"lossless with alpha", 61, 45, true, false},
        {"lossless", 61, 45, false, false},
        {"PNG with alpha", 61, 45, true, true},
        {"PNG in bands", 1000, 1100, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Picture source = noise(c.width, c.height, c.alpha);
        std::string in;
        if (c.fromPng) {
            Metadata m;
            m.format = "png";
            source.setMetadata(m);
            in = path("in.png");
            writePictureFile(source, in);
        } else {
            in = write("in.webp", encodeWithLibwebp(source, true));
        }
        convertFile(ConversionChoice{}, 1, in, path("out.webp"));
        EXPECT_EQ(codingOf(read("out.webp")), "lossless");
        Picture expected = source;
        convertPixels(expected, ConversionFactors{});
        const Picture out = readPictureFile(path("out.webp"));
        ASSERT_EQ(out.layout(), expected.layout());
        EXPECT_TRUE(out.samePixels(expected));
        // A copy too is the same pixels, and a whole picture saved at once
        // the same file as the bands gave.
        convertFile(ConversionChoice{}, 0, path("out.webp"), path("copy.webp"));
        EXPECT_TRUE(readPictureFile(path("copy.webp")).samePixels(expected));
        writePictureFile(out, path("whole.webp"));
        EXPECT_EQ(read("whole.webp"), read("copy.webp"));
    }
}

// Lossy stays lossy, and a quality asked for makes a lossy file at that
// quality from any source (a lower quality, a smaller file); a JPEG
// becomes lossy, a PNG lossless.
TEST_F(Webp, TheCodingFollowsTheSourceAndTheQualityAskedFor)
{
    const Picture picture = photo(160, 120, false);
    const std::string lossy = write("lossy.webp", encodeWithLibwebp(picture, false));
    const std::string lossless = write("lossless.webp", encodeWithLibwebp(picture, true));
    Picture png = picture;
    Metadata m;
    m.format = "png";
    png.setMetadata(m);
    writePictureFile(png, path("in.png"));
    writePictureFile(png, path("in.jpg"));

    struct Case {
        std::string in;
        int quality;
        const char *coding;
    };
    const Case cases[] = {
        {lossy, 0, "lossy"},
        {lossless, 0, "lossless"},
        {path("in.png"), 0, "lossless"},
        {path("in.jpg"), 0, "lossy"},
        {lossless, 90, "lossy"},
        {path("in.png"), 90, "lossy"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in + " at " + std::to_string(c.quality));
        for (const long long times : {0, 1}) {
            convertFile(ConversionChoice{}, times, c.in, path("out.webp"), SaveChoice{"", SaveOptions{c.quality}});
            EXPECT_EQ(codingOf(read("out.webp")), c.coding);
        }
    }
    // Lossy from a lossy file is libwebp's default quality 90.
    convertFile(ConversionChoice{}, 0, lossy, path("default.webp"));
    convertFile(ConversionChoice{}, 0, lossy, path("q90.webp"), SaveChoice{"", SaveOptions{90}});
    EXPECT_EQ(read("default.webp"), read("q90.webp"));
    std::size_t previous = 0;
    for (const int quality : {20, 60, 95}) {
        SCOPED_TRACE(quality);
        convertFile(ConversionChoice{}, 0, lossless, path("q.webp"), SaveChoice{"webp", SaveOptions{quality}});
        const std::size_t size = read("q.webp").size();
        EXPECT_GT(size, previous);
        previous = size;
    }
}

// ICCP, EXIF and XMP come back byte for byte in a copy and a conversion;
// the EXIF orientation is read; to PNG the profile and Exif travel, to
// JPEG all three, and back to WebP as they were.
TEST_F(Webp, ChunksComeBackByteForByteAndTravel)
{
    std::vector<std::uint8_t> profile = bytesOf(std::string(300, 'p'));
    profile[0] = 0;
    const std::map<std::string, std::vector<std::uint8_t>> chunks = {
        {"ICCP", profile},
        {"EXIF", exifWithOrientation(6)},
        {"XMP ", bytesOf("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>")},
    };
    for (const bool lossless : {false, true}) {
        SCOPED_TRACE(lossless ? "lossless" : "lossy");
        const std::string in
            = write("in.webp", withChunks(encodeWithLibwebp(photo(40, 24, true), lossless), chunks));
        const Picture p = readPictureFile(in);
        EXPECT_EQ(p.orientation(), 6);
        EXPECT_EQ(p.uprightWidth(), 24);
        for (const auto &[name, bytes] : chunks) {
            ASSERT_NE(p.metadata().find(name), nullptr) << name;
            EXPECT_EQ(p.metadata().find(name)->bytes, bytes) << name;
        }
        convertFile(ConversionChoice{}, 0, in, path("copy.webp"));
        EXPECT_EQ(chunksOf(read("copy.webp")), chunks);
        convertFile(ConversionChoice{}, 1, in, path("converted.webp"));
        EXPECT_EQ(chunksOf(read("converted.webp")), chunks);
        EXPECT_EQ(codingOf(read("converted.webp")), lossless ? "lossless" : "lossy");
    }

    const std::string in = path("in.webp");
    convertFile(ConversionChoice{}, 1, in, path("out.png"));
    const Picture png = readPictureFile(path("out.png"));
    EXPECT_EQ(png.orientation(), 6);
    ASSERT_NE(png.metadata().find("eXIf"), nullptr);
    EXPECT_EQ(png.metadata().find("eXIf")->bytes, chunks.at("EXIF"));
    const MetadataBlob *iccp = png.metadata().find("iCCP");
    ASSERT_NE(iccp, nullptr);
    const std::size_t nameEnd = std::string(iccp->bytes.begin(), iccp->bytes.end()).find('\0');
    ASSERT_NE(nameEnd, std::string::npos);
    EXPECT_EQ(inflated({iccp->bytes.begin() + static_cast<std::ptrdiff_t>(nameEnd) + 2, iccp->bytes.end()}),
        profile);
    convertFile(ConversionChoice{}, 0, path("out.png"), path("from-png.webp"));
    // The XMP packet went into the PNG's iTXt, and comes back from it.
    EXPECT_EQ(chunksOf(read("from-png.webp")), chunks);
    EXPECT_EQ(codingOf(read("from-png.webp")), "lossless");

    convertFile(ConversionChoice{}, 1, in, path("out.jpg"));
    const Picture jpeg = readPictureFile(path("out.jpg"));
    EXPECT_EQ(jpeg.orientation(), 6);
    convertFile(ConversionChoice{}, 0, path("out.jpg"), path("from-jpeg.webp"));
    EXPECT_EQ(chunksOf(read("from-jpeg.webp")), chunks);
    EXPECT_EQ(codingOf(read("from-jpeg.webp")), "lossy");
}

// Some writers keep JPEG's "Exif\0\0" before the TIFF data of an EXIF
// chunk: the orientation is read through it, and a PNG's eXIf and a JPEG's
// APP1 get the TIFF data with the one prefix each format wants.
TEST_F(Webp, ExifKeptWithJpegsPrefixIsReadAndTravelsWithoutIt)
{
    const std::vector<std::uint8_t> tiff = exifWithOrientation(8);
    std::vector<std::uint8_t> prefixed = bytesOf(std::string("Exif\0\0", 6));
    prefixed.insert(prefixed.end(), tiff.begin(), tiff.end());
    const std::string in
        = write("in.webp", withChunks(encodeWithLibwebp(photo(20, 12, false), true), {{"EXIF", prefixed}}));
    EXPECT_EQ(readPictureFile(in).orientation(), 8);

    convertFile(ConversionChoice{}, 0, in, path("out.png"));
    const Picture png = readPictureFile(path("out.png"));
    ASSERT_NE(png.metadata().find("eXIf"), nullptr);
    EXPECT_EQ(png.metadata().find("eXIf")->bytes, tiff);
    EXPECT_EQ(png.orientation(), 8);

    convertFile(ConversionChoice{}, 0, in, path("out.jpg"));
    const Picture jpeg = readPictureFile(path("out.jpg"));
    const MetadataBlob *app1 = jpeg.metadata().find("APP1");
    ASSERT_NE(app1, nullptr);
    EXPECT_EQ(app1->bytes, prefixed);
    EXPECT_EQ(jpeg.orientation(), 8);
    // Back to WebP the chunk holds the TIFF data alone, as the format says.
    convertFile(ConversionChoice{}, 0, path("out.jpg"), path("back.webp"));
    EXPECT_EQ(chunksOf(read("back.webp")).at("EXIF"), tiff);
}

// A profile larger than one JPEG marker holds goes into numbered APP2
// markers and comes back whole.
TEST_F(Webp, AProfileSplitOverJpegMarkersComesBackWhole)
{
    std::vector<std::uint8_t> profile(150000);
    std::mt19937 random(3);
    for (std::uint8_t &b : profile)
        b = static_cast<std::uint8_t>(random());
    const std::string in
        = write("in.webp", withChunks(encodeWithLibwebp(photo(16, 16, false), true), {{"ICCP", profile}}));
    convertFile(ConversionChoice{}, 0, in, path("out.jpg"));
    int app2 = 0;
    const Picture jpeg = readPictureFile(path("out.jpg"));
    for (const MetadataBlob &blob : jpeg.metadata().blobs)
        app2 += blob.name == "APP2";
    EXPECT_EQ(app2, 3);
    convertFile(ConversionChoice{}, 0, path("out.jpg"), path("back.webp"));
    EXPECT_EQ(chunksOf(read("back.webp")).at("ICCP"), profile);
}

// Pictures of every other layout are stored as 8-bit colour, with alpha
// where they have it: grey spelt out, 16 bits narrowed, a palette's
// colours and its tRNS alphas, a key colour as transparency.
TEST_F(Webp, EveryLayoutIsStoredAsColour)
{
    Picture grey16(5, 3, PixelLayout::GreyAlpha, 16);
    Picture rgb16(5, 3, PixelLayout::Rgb, 16);
    Picture grey(5, 3, PixelLayout::Grey, 8);
    Picture palette(5, 3, 4);
    palette.setPalette({composeColour(10, 20, 30), composeColour(200, 100, 0), composeColour(1, 2, 3)});
    Picture keyed(5, 3, PixelLayout::Rgb, 8);
    keyed.setTransparentKey({7, 8, 9});
    std::mt19937 random(9);
    for (Picture *p : {&grey16, &rgb16, &grey, &keyed})
        for (int y = 0; y < 3; ++y)
            for (std::size_t i = 0; i < p->stride(); ++i)
                p->mutableRow(y)[i] = static_cast<std::uint8_t>(random());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            writeIndex(palette.mutableRow(y), x, 4, (x + y) % 3);
    std::memcpy(keyed.mutableRow(1) + 3, "\x07\x08\x09", 3);
    Metadata m;
    m.format = "png";
    m.blobs = {{"tRNS", {255, 128}}};
    palette.setMetadata(m);

    struct Case {
        const char *name;
        const Picture *picture;
        PixelLayout stored;
    };
    const Case cases[] = {
        {"grey and alpha, 16 bits", &grey16, PixelLayout::Rgba},
        {"colour, 16 bits", &rgb16, PixelLayout::Rgb},
        {"grey", &grey, PixelLayout::Rgb},
        {"palette with tRNS", &palette, PixelLayout::Rgba},
        {"key colour", &keyed, PixelLayout::Rgba},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writePictureFile(*c.picture, path("out.webp"), FileFormat::Webp);
        const Picture back = readPictureFile(path("out.webp"));
        ASSERT_EQ(back.layout(), c.stored);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                EXPECT_EQ(back.pixel(x, y), c.picture->pixel(x, y)) << x << "," << y;
                if (c.stored != PixelLayout::Rgba)
                    continue;
                int alpha = 255;
                if (c.picture == &grey16) {
                    std::uint16_t a;
                    std::memcpy(&a, grey16.row(y) + x * 4 + 2, 2);
                    alpha = narrowChannel(a);
                } else if (c.picture == &palette) {
                    const int index = readIndex(palette.row(y), x, 4);
                    alpha = index < 2 ? m.blobs[0].bytes[static_cast<std::size_t>(index)] : 255;
                } else if (y == 1 && x == 1) {
                    alpha = 0;
                }
                EXPECT_EQ(back.row(y)[x * 4 + 3], alpha) << x << "," << y;
            }
    }
}

// An animated file is refused, naming the reason; so is a file cut at any
// point, or one whose RIFF or chunk sizes run past its end, and a
// bitstream that ends early: never a picture of made-up pixels.
TEST_F(Webp, AnimatedCutAndLyingFilesAreRefused)
{
    const std::string animated = write("animated.webp", animation());
    EXPECT_EQ(refusal(animated, InvalidPicture::Kind::Unsupported),
        "WebP 画像には対応していません (an animated picture)");

    for (const bool lossless : {false, true}) {
        SCOPED_TRACE(lossless ? "lossless" : "lossy");
        const std::vector<std::uint8_t> whole = withChunks(
            encodeWithLibwebp(photo(64, 64, true), lossless), {{"EXIF", exifWithOrientation(1)}});
        for (const std::size_t size :
            {std::size_t{12}, std::size_t{20}, std::size_t{40}, whole.size() / 2, whole.size() - 1}) {
            SCOPED_TRACE(size);
            const std::vector<std::uint8_t> cut(
                whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
            EXPECT_FALSE(refusal(write("cut.webp", cut), InvalidPicture::Kind::Damaged).empty());
            // The same with its RIFF size made to fit: the chunks must.
            std::vector<std::uint8_t> fitted = cut;
            if (fitted.size() >= 8) {
                const auto riff = static_cast<std::uint32_t>(fitted.size() - 8);
                for (int i = 0; i < 4; ++i)
                    fitted[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(riff >> (8 * i));
            }
            EXPECT_FALSE(refusal(write("fitted.webp", fitted), InvalidPicture::Kind::Damaged).empty());
        }
    }

    // A simple lossless file whose every size fits, but whose bitstream
    // ends after its header: a damaged file, not a picture of zeros.
    const std::vector<std::uint8_t> whole = encodeWithLibwebp(noise(64, 64, false), true);
    std::vector<std::uint8_t> shortened(whole.begin(), whole.begin() + 40);
    const std::uint32_t chunk = 40 - 20, riff = 40 - 8;
    for (int i = 0; i < 4; ++i) {
        shortened[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(riff >> (8 * i));
        shortened[16 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(chunk >> (8 * i));
    }
    const std::string message = refusal(write("short.webp", shortened), InvalidPicture::Kind::Damaged);
    EXPECT_TRUE(message == "WebP 画像が無効です (picture data that is broken or cut short)"
        || message == "WebP 画像が無効です (the bitstream ends before its picture does)")
        << message;
}

// A few bytes that claim 16383 x 16383: refused as damaged from what the
// sizes say, whatever memory there is. (The batch tool's test runs the same
// file under a memory limit.)
TEST_F(Webp, AHugeClaimInAFewBytesIsRefused)
{
    // RIFF, then a VP8L chunk that says it holds a megabyte: its header
    // (signature 0x2F, then 14 bits of width - 1 and of height - 1).
    std::vector<std::uint8_t> bytes = bytesOf("RIFF");
    for (const std::uint32_t v : {std::uint32_t{4 + 8 + (1 << 20)}})
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    for (const char c : std::string("WEBPVP8L"))
        bytes.push_back(static_cast<std::uint8_t>(c));
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>((1 << 20) >> (8 * i)));
    const std::uint32_t header = 16382 | (16382u << 14);
    bytes.push_back(0x2F);
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(header >> (8 * i)));
    bytes.resize(bytes.size() + 16, 0);
    EXPECT_EQ(refusal(write("huge.webp", bytes), InvalidPicture::Kind::Damaged),
        "WebP 画像が無効です (the file ends before the size its RIFF header gives)");
}

// info names the bitstream's coding; an orientation outside 1-8 in the
// EXIF chunk reads as 1, as in every format.
TEST_F(Webp, InfoNamesTheCodingAndOddOrientationsReadAsOne)
{
    for (const bool lossless : {true, false}) {
        const std::string in = write("coded.webp", encodeWithLibwebp(photo(20, 12, false), lossless));
        EXPECT_EQ(readPictureInfo(in).compression, lossless ? "VP8L" : "VP8");
    }
    const struct {
        int tag;
        int orientation;
    } cases[] = {{6, 6}, {8, 8}, {0, 1}, {9, 1}, {255, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tag);
        const std::string in = write("turned.webp",
            withChunks(
                encodeWithLibwebp(photo(20, 12, false), true), {{"EXIF", exifWithOrientation(c.tag)}}));
        EXPECT_EQ(readPictureFile(in).orientation(), c.orientation);
    }
}

// Memory the ceiling does not leave is refused as memory, never blamed on
// the file: the decoder's own copy of a lossless picture, and the
// encoder's, count before either is taken.
TEST_F(Webp, MemoryBeyondTheCeilingIsRefusedAsMemory)
{
    const std::string in = write("big.webp", encodeWithLibwebp(photo(1024, 1024, false), true));
    const Picture picture = readPictureFile(in);
    // Room for the picture, not for the decoder's copy beside it.
    memory::setCeiling(memory::held() + (5 << 20));
    EXPECT_THROW(readPictureFile(in), MemoryCeilingExceeded);
    // Room for the picture already held, not for the encoder's.
    memory::setCeiling(memory::held() + (8 << 20));
    EXPECT_THROW(savePicture(picture, path("out.webp")), MemoryCeilingExceeded);
    memory::setCeiling(0);
    savePicture(picture, path("out.webp"));
    EXPECT_TRUE(readPictureFile(path("out.webp")).samePixels(picture));
}
