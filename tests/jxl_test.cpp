// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The JPEG XL codec: files made here with libjxl's own encoder, lossless
// and lossy, grey and colour, with and without alpha, at 8, 16 and other
// depths, decode as djxl decodes them; a lossless file converts to exactly
// the formula's pixels; lossless stays lossless and lossy lossy; Exif, XMP
// and the colour profile come back and travel to PNG and JPEG and back; a
// recompressed JPEG reads as the JPEG; the codestream's orientation is
// applied once; animated, cut and oversized files are refused or load
// with a warning.
#include "actions/file_conversion.h"
#include "actions/slot_actions.h"
#include "base/errors.h"
#include "base/memory.h"
#include "codec_cases.h"
#include "codecs/exif.h"
#include "codecs/formats.h"
#include "codecs/sample_depth.h"
#include "picture/conversion_pass.h"

#include <gtest/gtest.h>
#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <jxl/encode.h>
#include <jxl/encode_cxx.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>

using namespace velmora;
using namespace velmora::test;

namespace {

// A smooth picture with some detail, as photographs are, with a band of
// alpha from none to full; at 8 or 16 bits, grey or colour.
Picture photo(int width, int height, PixelLayout layout, int bits)
{
    Picture p(width, height, layout, bits);
    const int n = channelCount(layout);
    const bool alpha = hasAlpha(layout);
    const int top = bits == 16 ? 65535 : 255;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < n; ++c) {
                const double wave = 0.5 + 0.35 * std::sin(x * 0.05 * (c + 1) + y * 0.03);
                double v = wave * top + ((x * 7 + y * 13 + c) % 17) * (top / 255);
                if (alpha && c == n - 1)
                    v = y < height / 3 ? 0 : y < 2 * height / 3 ? (x * 3 % 256) * (top / 255) : top;
                const int value = std::clamp(static_cast<int>(v), 0, top);
                if (bits == 16) {
                    const auto sample = static_cast<std::uint16_t>(value);
                    std::memcpy(p.mutableRow(y) + (x * n + c) * 2, &sample, 2);
                } else {
                    p.mutableRow(y)[x * n + c] = static_cast<std::uint8_t>(value);
                }
            }
    return p;
}

// Random samples: what lossless must keep. At a depth of 9-15 bits each
// is the widened value of one of that depth, as the codec reads them.
Picture noise(int width, int height, PixelLayout layout, int bits, int depth = 0, unsigned seed = 1)
{
    Picture p(width, height, layout, bits);
    std::mt19937 random(seed);
    const std::size_t samples
        = static_cast<std::size_t>(width) * static_cast<std::size_t>(channelCount(layout));
    for (int y = 0; y < height; ++y)
        for (std::size_t i = 0; i < samples; ++i) {
            if (bits == 8) {
                p.mutableRow(y)[i] = static_cast<std::uint8_t>(random());
                continue;
            }
            auto v = static_cast<std::uint16_t>(random());
            if (depth)
                v = widenedSample(random() & ((1u << depth) - 1), depth);
            std::memcpy(p.mutableRow(y) + 2 * i, &v, 2);
        }
    return p;
}

// How a test file is coded by libjxl itself.
struct Coding {
    bool lossless = true;
    float distance = 1.0f;
    int depth = 0; // bits per sample; 0 for the picture's own
    int orientation = 1;
    int frames = 1; // more makes an animation
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> boxes;
    bool compressBoxes = false; // as Brotli-compressed "brob" boxes
    bool displayP3 = false; // the named colour space in place of sRGB
};

Coding lossyCoding()
{
    Coding coding;
    coding.lossless = false;
    return coding;
}

Coding codingOfDepth(int depth)
{
    Coding coding;
    coding.depth = depth;
    return coding;
}

std::vector<std::uint8_t> output(JxlEncoder *encoder)
{
    std::vector<std::uint8_t> out(1 << 16);
    std::uint8_t *next = out.data();
    std::size_t room = out.size();
    JxlEncoderStatus status;
    while ((status = JxlEncoderProcessOutput(encoder, &next, &room)) == JXL_ENC_NEED_MORE_OUTPUT) {
        const std::size_t used = static_cast<std::size_t>(next - out.data());
        out.resize(out.size() * 2);
        next = out.data() + used;
        room = out.size() - used;
    }
    EXPECT_EQ(status, JXL_ENC_SUCCESS);
    out.resize(static_cast<std::size_t>(next - out.data()));
    return out;
}

std::vector<std::uint8_t> encodeWithLibjxl(const Picture &p, const Coding &coding = {})
{
    const JxlEncoderPtr encoder = JxlEncoderMake(nullptr);
    if (!coding.boxes.empty()) {
        EXPECT_EQ(JxlEncoderUseBoxes(encoder.get()), JXL_ENC_SUCCESS);
    }
    const bool alpha = hasAlpha(p.layout());
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = static_cast<std::uint32_t>(p.width());
    info.ysize = static_cast<std::uint32_t>(p.height());
    info.bits_per_sample = static_cast<std::uint32_t>(coding.depth ? coding.depth : p.bitsPerChannel());
    info.num_color_channels = p.isGrey() ? 1 : 3;
    info.num_extra_channels = alpha ? 1 : 0;
    info.alpha_bits = alpha ? info.bits_per_sample : 0;
    info.uses_original_profile = coding.lossless;
    info.orientation = static_cast<JxlOrientation>(coding.orientation);
    if (coding.frames > 1) {
        info.have_animation = JXL_TRUE;
        info.animation.tps_numerator = 10;
        info.animation.tps_denominator = 1;
    }
    EXPECT_EQ(JxlEncoderSetBasicInfo(encoder.get(), &info), JXL_ENC_SUCCESS);
    JxlColorEncoding colour{};
    JxlColorEncodingSetToSRGB(&colour, p.isGrey());
    if (coding.displayP3) {
        colour.primaries = JXL_PRIMARIES_P3;
        colour.transfer_function = JXL_TRANSFER_FUNCTION_LINEAR;
    }
    EXPECT_EQ(JxlEncoderSetColorEncoding(encoder.get(), &colour), JXL_ENC_SUCCESS);
    JxlEncoderFrameSettings *settings = JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
    JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 3);
    if (coding.lossless) {
        EXPECT_EQ(JxlEncoderSetFrameLossless(settings, JXL_TRUE), JXL_ENC_SUCCESS);
    } else {
        EXPECT_EQ(JxlEncoderSetFrameDistance(settings, coding.distance), JXL_ENC_SUCCESS);
    }
    for (const auto &[type, bytes] : coding.boxes)
        EXPECT_EQ(
            JxlEncoderAddBox(encoder.get(), type.c_str(), bytes.data(), bytes.size(), coding.compressBoxes),
            JXL_ENC_SUCCESS);
    const JxlPixelFormat format{static_cast<std::uint32_t>(channelCount(p.layout())),
        p.bitsPerChannel() == 16 ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, p.stride()};
    for (int frame = 0; frame < coding.frames; ++frame) {
        if (coding.frames > 1) {
            JxlFrameHeader header;
            JxlEncoderInitFrameHeader(&header);
            header.duration = 1;
            EXPECT_EQ(JxlEncoderSetFrameHeader(settings, &header), JXL_ENC_SUCCESS);
        }
        EXPECT_EQ(JxlEncoderAddImageFrame(
                      settings, &format, p.bits(), p.stride() * static_cast<std::size_t>(p.height())),
            JXL_ENC_SUCCESS);
    }
    JxlEncoderCloseInput(encoder.get());
    return output(encoder.get());
}

// A JPEG file recompressed into JPEG XL without loss, as cjxl does by
// default, with what rebuilds the JPEG kept.
std::vector<std::uint8_t> recompressedJpeg(const std::vector<std::uint8_t> &jpeg)
{
    const JxlEncoderPtr encoder = JxlEncoderMake(nullptr);
    EXPECT_EQ(JxlEncoderStoreJPEGMetadata(encoder.get(), JXL_TRUE), JXL_ENC_SUCCESS);
    JxlEncoderFrameSettings *settings = JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
    EXPECT_EQ(JxlEncoderAddJPEGFrame(settings, jpeg.data(), jpeg.size()), JXL_ENC_SUCCESS);
    JxlEncoderCloseInput(encoder.get());
    return output(encoder.get());
}

// What libjxl's decoder says of a file's header and boxes.
struct FileFacts {
    JxlBasicInfo info{};
    std::map<std::string, std::vector<std::uint8_t>> boxes; // Exif and "xml "
    std::vector<std::uint8_t> profile; // the ICC profile of the file's colour space
    bool plainSrgb = false; // named in the codestream as sRGB
};

FileFacts factsOf(const std::vector<std::uint8_t> &file)
{
    FileFacts facts;
    const JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
    JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_BOX);
    // The orientation as the codestream gives it, not applied.
    JxlDecoderSetKeepOrientation(decoder.get(), JXL_TRUE);
    JxlDecoderSetInput(decoder.get(), file.data(), file.size());
    JxlDecoderCloseInput(decoder.get());
    std::string type;
    std::vector<std::uint8_t> box(1 << 20);
    const auto keep = [&] {
        const std::size_t unused = JxlDecoderReleaseBoxBuffer(decoder.get());
        if (type == "Exif" || type == "xml ")
            facts.boxes[type] = {box.begin(), box.end() - static_cast<std::ptrdiff_t>(unused)};
        type.clear();
    };
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
        if (status == JXL_DEC_BASIC_INFO) {
            JxlDecoderGetBasicInfo(decoder.get(), &facts.info);
        } else if (status == JXL_DEC_COLOR_ENCODING) {
            JxlColorEncoding encoding{};
            facts.plainSrgb = JxlDecoderGetColorAsEncodedProfile(
                                  decoder.get(), nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &encoding)
                    == JXL_DEC_SUCCESS
                && encoding.primaries == JXL_PRIMARIES_SRGB
                && encoding.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
            std::size_t size = 0;
            JxlDecoderGetICCProfileSize(decoder.get(), nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &size);
            facts.profile.resize(size);
            JxlDecoderGetColorAsICCProfile(
                decoder.get(), nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, facts.profile.data(), size);
        } else if (status == JXL_DEC_BOX) {
            keep();
            JxlBoxType t;
            JxlDecoderGetBoxType(decoder.get(), t, JXL_TRUE);
            type.assign(t, 4);
            JxlDecoderSetBoxBuffer(decoder.get(), box.data(), box.size());
        } else {
            EXPECT_EQ(status, JXL_DEC_SUCCESS);
            keep();
            return facts;
        }
    }
}

// "lossless" or "lossy", as the codestream is coded: in the original
// colour space (modular, as lossless is) or in XYB.
std::string codingOf(const std::vector<std::uint8_t> &file)
{
    return factsOf(file).info.uses_original_profile ? "lossless" : "lossy";
}

// The Exif box of TIFF data: its offset (0) first.
std::vector<std::uint8_t> exifBox(const std::vector<std::uint8_t> &tiff)
{
    std::vector<std::uint8_t> box(4, 0);
    box.insert(box.end(), tiff.begin(), tiff.end());
    return box;
}

// Where libjxl's own tools can be run (not in the cross builds).
bool haveTool(const char *name)
{
#ifdef _WIN32
    (void)name;
    return false;
#else
    return std::system((std::string(name) + " --version >/dev/null 2>&1").c_str()) == 0;
#endif
}

// The largest difference between two pictures of the same layout, sample
// by sample; -1 where the layouts or sizes differ.
int largestDifference(const Picture &a, const Picture &b)
{
    if (a.layout() != b.layout() || a.bitsPerChannel() != b.bitsPerChannel() || a.width() != b.width()
        || a.height() != b.height())
        return -1;
    const std::size_t samples
        = static_cast<std::size_t>(a.width()) * static_cast<std::size_t>(channelCount(a.layout()));
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (std::size_t i = 0; i < samples; ++i) {
            int u, v;
            if (a.bitsPerChannel() == 16) {
                std::uint16_t s, t;
                std::memcpy(&s, a.row(y) + 2 * i, 2);
                std::memcpy(&t, b.row(y) + 2 * i, 2);
                u = s;
                v = t;
            } else {
                u = a.row(y)[i];
                v = b.row(y)[i];
            }
            largest = std::max(largest, std::abs(u - v));
        }
    return largest;
}

class Jxl : public test::FolderTest {
protected:
    Jxl() : FolderTest("velmora-jxl") { }
    ~Jxl() override { memory::setCeiling(0); }
};

} // namespace

// Lossless and lossy, grey and colour, with and without alpha, 8 and 16
// bits: every sample as djxl, on the same library, writes it to PNG; a
// lossless file's are the encoded picture's themselves. Lossy samples may
// differ by 1: djxl takes the decoder's floating-point output and rounds it
// itself, where the codec asks the library for integers.
TEST_F(Jxl, DecodesAsDjxlDecodes)
{
    if (!haveTool("djxl"))
        GTEST_SKIP() << "no djxl (libjxl-tools) to compare with";
    struct Case {
        const char *name;
        PixelLayout layout;
        int bits;
        bool lossless;
    };
    const Case cases[] = {
        {"colour, lossless", PixelLayout::Rgb, 8, true},
        {"colour and alpha, lossless", PixelLayout::Rgba, 8, true},
        {"colour, 16 bits, lossless", PixelLayout::Rgb, 16, true},
        {"colour and alpha, 16 bits, lossless", PixelLayout::Rgba, 16, true},
        {"grey, lossless", PixelLayout::Grey, 8, true},
        {"grey and alpha, 16 bits, lossless", PixelLayout::GreyAlpha, 16, true},
        {"colour, lossy", PixelLayout::Rgb, 8, false},
        {"colour and alpha, lossy", PixelLayout::Rgba, 8, false},
        {"colour, 16 bits, lossy", PixelLayout::Rgb, 16, false},
        {"grey, lossy", PixelLayout::Grey, 8, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Sizes that are no multiple of a block or a group, so the edges count.
        const Picture source = photo(301, 263, c.layout, c.bits);
        const std::string in
            = write("in.jxl", encodeWithLibjxl(source, c.lossless ? Coding{} : lossyCoding()));
        const Picture p = readPictureFile(in);
        ASSERT_EQ(p.layout(), c.layout);
        ASSERT_EQ(p.bitsPerChannel(), c.bits);
        EXPECT_EQ(p.metadata().format, "jxl");
        ASSERT_NE(p.metadata().find("coding"), nullptr);
        EXPECT_EQ(p.metadata().find("coding")->bytes, bytesOf(c.lossless ? "lossless" : "lossy"));
        if (c.lossless) {
            EXPECT_TRUE(p.samePixels(source));
        }
        ASSERT_EQ(std::system(("djxl '" + in + "' '" + path("djxl.png") + "' >/dev/null 2>&1").c_str()), 0);
        const Picture reference = readPictureFile(path("djxl.png"));
        EXPECT_LE(largestDifference(p, reference), c.lossless ? 0 : 1);
        EXPECT_GE(largestDifference(p, reference), 0);
    }
}

// Samples of 9 to 15 bits read widened exactly (sample_depth.h), with the
// depth recorded; a copy writes that depth again and the same samples, so
// the copy is lossless. The picture stays 16-bit for every other tool.
TEST_F(Jxl, DepthsBetweenEightAndSixteenComeBackExactly)
{
    for (const int depth : {10, 12, 14})
        for (const PixelLayout layout : {PixelLayout::Rgb, PixelLayout::GreyAlpha}) {
            SCOPED_TRACE(testing::Message() << depth << " bits, " << channelCount(layout) << " channels");
            const Picture source = noise(67, 45, layout, 16, depth);
            const std::string in = write("in.jxl", encodeWithLibjxl(source, codingOfDepth(depth)));
            const Picture p = readPictureFile(in);
            EXPECT_EQ(recordedDepth(p.metadata()), depth);
            EXPECT_TRUE(p.samePixels(source));
            writePictureFile(p, path("copy.jxl"));
            const FileFacts facts = factsOf(read("copy.jxl"));
            EXPECT_EQ(facts.info.bits_per_sample, static_cast<std::uint32_t>(depth));
            EXPECT_TRUE(facts.info.uses_original_profile);
            EXPECT_TRUE(readPictureFile(path("copy.jxl")).samePixels(source));
        }
}

// Floating-point samples read as 16-bit integers, clamped to 0-1: the
// nearest 16-bit value of each, within one for the library's own rounding.
TEST_F(Jxl, FloatingPointSamplesReadAsSixteenBits)
{
    constexpr int kWidth = 37, kHeight = 5;
    std::vector<float> samples(kWidth * kHeight * 3);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = -0.1f + 1.2f * static_cast<float>(i) / static_cast<float>(samples.size() - 1);
    const JxlEncoderPtr encoder = JxlEncoderMake(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = kWidth;
    info.ysize = kHeight;
    info.bits_per_sample = 32;
    info.exponent_bits_per_sample = 8;
    info.uses_original_profile = JXL_TRUE;
    ASSERT_EQ(JxlEncoderSetBasicInfo(encoder.get(), &info), JXL_ENC_SUCCESS);
    JxlColorEncoding colour{};
    JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
    ASSERT_EQ(JxlEncoderSetColorEncoding(encoder.get(), &colour), JXL_ENC_SUCCESS);
    JxlEncoderFrameSettings *settings = JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
    ASSERT_EQ(JxlEncoderSetFrameLossless(settings, JXL_TRUE), JXL_ENC_SUCCESS);
    const JxlPixelFormat format{3, JXL_TYPE_FLOAT, JXL_NATIVE_ENDIAN, 0};
    ASSERT_EQ(JxlEncoderAddImageFrame(settings, &format, samples.data(), samples.size() * sizeof(float)),
        JXL_ENC_SUCCESS);
    JxlEncoderCloseInput(encoder.get());

    const Picture p = readPictureFile(write("float.jxl", output(encoder.get())));
    ASSERT_EQ(p.layout(), PixelLayout::Rgb);
    ASSERT_EQ(p.bitsPerChannel(), 16);
    EXPECT_EQ(recordedDepth(p.metadata()), std::nullopt);
    for (int y = 0; y < kHeight; ++y)
        for (int i = 0; i < kWidth * 3; ++i) {
            std::uint16_t v;
            std::memcpy(&v, p.row(y) + 2 * i, 2);
            const double expected = std::round(
                std::clamp(samples[static_cast<std::size_t>(y * kWidth * 3 + i)], 0.0f, 1.0f) * 65535.0);
            EXPECT_NEAR(v, expected, 1.0) << i << "," << y;
        }
}

// A lossless file, and a PNG, converted to JPEG XL: a lossless file whose
// pixels are exactly the formula's, at 8 and 16 bits, alpha kept as it
// was; a copy of it is the same pixels.
TEST_F(Jxl, LosslessConversionGivesTheFormulasPixelsExactly)
{
    struct Case {
        const char *name;
        PixelLayout layout;
        int bits;
        bool fromPng;
    };
    const Case cases[] = {
        {"colour", PixelLayout::Rgb, 8, false},
        {"colour and alpha, 16 bits", PixelLayout::Rgba, 16, false},
        {"PNG with alpha", PixelLayout::Rgba, 8, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Picture source = noise(61, 45, c.layout, c.bits);
        std::string in;
        if (c.fromPng) {
            Metadata m;
            m.format = "png";
            source.setMetadata(m);
            in = path("in.png");
            writePictureFile(source, in);
        } else {
            in = write("in.jxl", encodeWithLibjxl(source));
        }
        convertFile(ConversionChoice{}, 1, in, path("out.jxl"));
        EXPECT_EQ(codingOf(read("out.jxl")), "lossless");
        Picture expected = source;
        convertPixels(expected, ConversionFactors{});
        const Picture out = readPictureFile(path("out.jxl"));
        ASSERT_EQ(out.layout(), expected.layout());
        EXPECT_TRUE(out.samePixels(expected));
        convertFile(ConversionChoice{}, 0, path("out.jxl"), path("copy.jxl"));
        EXPECT_TRUE(readPictureFile(path("copy.jxl")).samePixels(expected));
    }
}

// Lossy stays lossy and lossless lossless; from another format a lossy
// source (JPEG) gives lossy, a lossless one (PNG) lossless; a quality asked
// for makes lossy at cjxl's distance for it (a lower quality, a smaller
// file).
TEST_F(Jxl, TheCodingFollowsTheSourceAndTheQualityAskedFor)
{
    const Picture picture = photo(160, 120, PixelLayout::Rgb, 8);
    const std::string lossy = write("lossy.jxl", encodeWithLibjxl(picture, lossyCoding()));
    const std::string lossless = write("lossless.jxl", encodeWithLibjxl(picture));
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
        {path("in.png"), 100, "lossy"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in + " at " + std::to_string(c.quality));
        convertFile(ConversionChoice{}, 1, c.in, path("out.jxl"), SaveChoice{"", SaveOptions{c.quality}});
        EXPECT_EQ(codingOf(read("out.jxl")), c.coding);
    }
    // Lossy from a lossy file is the library's default distance, 1.0,
    // which is cjxl's quality 90.
    convertFile(ConversionChoice{}, 0, lossy, path("default.jxl"));
    convertFile(ConversionChoice{}, 0, lossy, path("q90.jxl"), SaveChoice{"", SaveOptions{90}});
    EXPECT_EQ(read("default.jxl"), read("q90.jxl"));
    std::size_t previous = 0;
    for (const int quality : {10, 40, 70, 95}) {
        SCOPED_TRACE(quality);
        convertFile(ConversionChoice{}, 0, lossless, path("q.jxl"), SaveChoice{"jxl", SaveOptions{quality}});
        const std::size_t size = read("q.jxl").size();
        EXPECT_GT(size, previous);
        previous = size;
    }
}

// Exif and XMP boxes and a colour profile come back in a copy and a
// conversion; to PNG the profile and Exif travel, to JPEG all three, and
// back to JPEG XL as they were. A file of plain sRGB holds no profile and
// its copy grows none.
TEST_F(Jxl, MetadataComesBackAndTravels)
{
    const std::vector<std::uint8_t> exif = exifWithOrientation(1);
    const std::vector<std::uint8_t> xmp = bytesOf("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
    for (const bool lossless : {false, true}) {
        SCOPED_TRACE(lossless ? "lossless" : "lossy");
        Coding coding = lossless ? Coding{} : lossyCoding();
        coding.boxes = {{"Exif", exifBox(exif)}, {"xml ", xmp}};
        coding.displayP3 = true;
        const std::string in = write("in.jxl", encodeWithLibjxl(photo(40, 24, PixelLayout::Rgba, 8), coding));
        const Picture p = readPictureFile(in);
        ASSERT_NE(p.metadata().find(kExifBlobName), nullptr);
        EXPECT_EQ(p.metadata().find(kExifBlobName)->bytes, exif);
        ASSERT_NE(p.metadata().find(kXmpBlobName), nullptr);
        EXPECT_EQ(p.metadata().find(kXmpBlobName)->bytes, xmp);
        // The library's profile of the named space the pixels are in.
        ASSERT_NE(p.metadata().find(kIccBlobName), nullptr);
        const std::vector<std::uint8_t> profile = p.metadata().find(kIccBlobName)->bytes;
        EXPECT_GT(profile.size(), 128u);

        convertFile(ConversionChoice{}, 1, in, path("converted.jxl"));
        const FileFacts facts = factsOf(read("converted.jxl"));
        EXPECT_EQ(facts.boxes.at("Exif"), exifBox(exif));
        EXPECT_EQ(facts.boxes.at("xml "), xmp);
        EXPECT_EQ(facts.profile, profile);
        EXPECT_EQ(facts.info.uses_original_profile, lossless);
        const Picture back = readPictureFile(path("converted.jxl"));
        EXPECT_EQ(back.metadata().find(kIccBlobName)->bytes, profile);
    }

    const std::string in = path("in.jxl");
    convertFile(ConversionChoice{}, 1, in, path("out.png"));
    const Picture png = readPictureFile(path("out.png"));
    ASSERT_NE(png.metadata().find("eXIf"), nullptr);
    EXPECT_EQ(png.metadata().find("eXIf")->bytes, exif);
    const MetadataBlob *iccp = png.metadata().find("iCCP");
    ASSERT_NE(iccp, nullptr);
    const std::size_t nameEnd = std::string(iccp->bytes.begin(), iccp->bytes.end()).find('\0');
    ASSERT_NE(nameEnd, std::string::npos);
    const std::vector<std::uint8_t> profile = readPictureFile(in).metadata().find(kIccBlobName)->bytes;
    EXPECT_EQ(inflated({iccp->bytes.begin() + static_cast<std::ptrdiff_t>(nameEnd) + 2, iccp->bytes.end()}),
        profile);
    convertFile(ConversionChoice{}, 0, path("out.png"), path("from-png.jxl"));
    FileFacts facts = factsOf(read("from-png.jxl"));
    EXPECT_EQ(facts.boxes.at("Exif"), exifBox(exif));
    // The XMP packet went into the PNG's iTXt, and comes back from it.
    EXPECT_EQ(facts.boxes.at("xml "), xmp);
    EXPECT_EQ(facts.profile, profile);
    EXPECT_EQ(codingOf(read("from-png.jxl")), "lossless");

    convertFile(ConversionChoice{}, 1, in, path("out.jpg"));
    convertFile(ConversionChoice{}, 0, path("out.jpg"), path("from-jpeg.jxl"));
    facts = factsOf(read("from-jpeg.jxl"));
    EXPECT_EQ(facts.boxes.at("Exif"), exifBox(exif));
    EXPECT_EQ(facts.boxes.at("xml "), xmp);
    EXPECT_EQ(facts.profile, profile);
    EXPECT_EQ(codingOf(read("from-jpeg.jxl")), "lossy");

    // Plain sRGB: no profile read, none written.
    const std::string plain = write("plain.jxl", encodeWithLibjxl(photo(20, 12, PixelLayout::Rgb, 8)));
    EXPECT_EQ(readPictureFile(plain).metadata().find(kIccBlobName), nullptr);
    convertFile(ConversionChoice{}, 0, plain, path("plain-copy.jxl"));
    EXPECT_TRUE(factsOf(read("plain-copy.jxl")).plainSrgb);
    EXPECT_EQ(readPictureFile(path("plain-copy.jxl")).metadata().find(kIccBlobName), nullptr);
}

// Brotli-compressed boxes are read expanded; a box over 16 MiB, as it
// stands or once expanded, is left out with a warning, and those after it
// are still read.
TEST_F(Jxl, CompressedAndOversizedBoxes)
{
    const std::vector<std::uint8_t> exif = exifWithOrientation(1);
    const std::vector<std::uint8_t> xmp
        = bytesOf("<x:xmpmeta xmlns:x='adobe:ns:meta/'>" + std::string(5000, ' ') + "</x:xmpmeta>");
    const std::vector<std::uint8_t> huge = bytesOf(std::string((16 << 20) + 1, ' '));
    struct Case {
        const char *name;
        const std::vector<std::uint8_t> *xmp;
        bool compressed;
    };
    const Case cases[] = {
        {"compressed", &xmp, true},
        {"over 16 MiB", &huge, false},
        {"over 16 MiB once expanded", &huge, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Coding coding;
        coding.boxes = {{"xml ", *c.xmp}, {"Exif", exifBox(exif)}};
        coding.compressBoxes = c.compressed;
        const std::vector<std::uint8_t> file = encodeWithLibjxl(noise(8, 8, PixelLayout::Rgb, 8), coding);
        if (c.compressed) {
            EXPECT_LT(file.size(), 4096u);
        }
        Warnings warnings;
        const Picture p = readPictureFile(write("boxes.jxl", file), &warnings);
        ASSERT_NE(p.metadata().find(kExifBlobName), nullptr);
        EXPECT_EQ(p.metadata().find(kExifBlobName)->bytes, exif);
        if (c.xmp == &huge) {
            EXPECT_EQ(p.metadata().find(kXmpBlobName), nullptr);
            EXPECT_EQ(warnings.all(), std::vector<std::string>{"the XMP box over 16 MiB は保たれません"});
        } else {
            ASSERT_NE(p.metadata().find(kXmpBlobName), nullptr);
            EXPECT_EQ(p.metadata().find(kXmpBlobName)->bytes, xmp);
            EXPECT_TRUE(warnings.empty());
        }
    }
}

// The library turns the picture by the codestream's orientation as it
// decodes: the picture stands upright, of orientation 1, and an Exif
// orientation (which the format says to ignore) is not applied again; the
// Exif kept says 1, so that no other format turns it either.
TEST_F(Jxl, TheCodestreamsOrientationIsAppliedOnce)
{
    Picture source = photo(40, 24, PixelLayout::Rgb, 8);
    for (const int orientation : {2, 3, 6, 8}) {
        SCOPED_TRACE(orientation);
        Coding coding;
        coding.orientation = orientation;
        coding.boxes = {{"Exif", exifBox(exifWithOrientation(orientation))}};
        const Picture p = readPictureFile(write("turned.jxl", encodeWithLibjxl(source, coding)));
        source.setOrientation(orientation);
        ASSERT_EQ(p.width(), source.uprightWidth());
        ASSERT_EQ(p.height(), source.uprightHeight());
        EXPECT_EQ(p.orientation(), 1);
        ASSERT_NE(p.metadata().find(kExifBlobName), nullptr);
        EXPECT_EQ(exifOrientation(p.metadata().find(kExifBlobName)->bytes), 1);
        for (int y = 0; y < p.height(); ++y)
            for (int x = 0; x < p.width(); ++x)
                ASSERT_EQ(p.pixel(x, y), source.uprightPixel(x, y)) << x << "," << y;
    }
    // A picture of another format that is stored turned keeps its
    // orientation in the codestream.
    source.setOrientation(6);
    writePictureFile(source, path("from-tiff.jxl"), FileFormat::Jxl);
    EXPECT_EQ(factsOf(read("from-tiff.jxl")).info.orientation, JXL_ORIENT_ROTATE_90_CW);
    EXPECT_EQ(readPictureFile(path("from-tiff.jxl")).width(), 24);
}

// A JPEG recompressed into JPEG XL reads as the JPEG's picture, stood
// upright: the encoder moves the Exif orientation into the codestream,
// which the library applies, and the Exif kept then says 1. Not to the
// sample: libjxl computes the inverse DCT and the chroma upsampling in
// floating point, libjpeg-turbo in its own integer arithmetic, so samples
// differ by a few levels; well within what a lossy save changes.
TEST_F(Jxl, ARecompressedJpegReadsAsTheJpeg)
{
    for (const int orientation : {1, 6}) {
        SCOPED_TRACE(orientation);
        Picture source = photo(203, 77, PixelLayout::Rgb, 8);
        Metadata m;
        m.format = "png";
        m.blobs = {{"eXIf", exifWithOrientation(orientation)}};
        source.setMetadata(m);
        writePictureFile(source, path("in.jpg"));
        const std::string in = write("in.jxl", recompressedJpeg(read("in.jpg")));
        const Picture p = readPictureFile(in);
        const Picture jpeg = readPictureFile(path("in.jpg"));
        ASSERT_EQ(jpeg.orientation(), orientation);
        EXPECT_EQ(p.orientation(), 1);
        ASSERT_NE(p.metadata().find(kExifBlobName), nullptr);
        EXPECT_EQ(exifOrientation(p.metadata().find(kExifBlobName)->bytes), 1);
        ASSERT_EQ(p.width(), jpeg.uprightWidth());
        ASSERT_EQ(p.height(), jpeg.uprightHeight());
        int largest = 0;
        for (int y = 0; y < p.height(); ++y)
            for (int x = 0; x < p.width(); ++x) {
                const ColourValue a = p.pixel(x, y);
                const ColourValue b = jpeg.uprightPixel(x, y);
                largest = std::max({largest, std::abs(redOf(a) - redOf(b)), std::abs(greenOf(a) - greenOf(b)),
                    std::abs(blueOf(a) - blueOf(b))});
            }
        EXPECT_LE(largest, 4);
        EXPECT_EQ(p.metadata().find("coding")->bytes, bytesOf("lossy"));
        EXPECT_EQ(readPictureInfo(in).compression, "recompressed jpeg");
    }
}

// An animated file is refused, naming the reason; a file cut at any point
// is refused as damaged (or, where the bytes hold no signature yet, as of
// no known format), or loads with a warning: never silently.
TEST_F(Jxl, AnimatedAndCutFilesAreRefusedOrWarnedOf)
{
    Coding animated;
    animated.frames = 2;
    EXPECT_EQ(refusal(write("animated.jxl", encodeWithLibjxl(noise(16, 16, PixelLayout::Rgb, 8), animated)),
                  InvalidPicture::Kind::Unsupported),
        "JPEG XL 画像には対応していません (an animated picture)");

    for (const bool container : {false, true}) {
        SCOPED_TRACE(container ? "container" : "bare codestream");
        Coding coding;
        if (container)
            coding.boxes = {{"Exif", exifBox(exifWithOrientation(1))}};
        const std::vector<std::uint8_t> whole = encodeWithLibjxl(photo(24, 16, PixelLayout::Rgba, 8), coding);
        for (std::size_t size = 0; size < whole.size(); ++size) {
            SCOPED_TRACE(size);
            const std::string cut
                = write("cut.jxl", {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)});
            try {
                Warnings warnings;
                readPictureFile(cut, &warnings);
                EXPECT_FALSE(warnings.empty());
            } catch (const InvalidPicture &e) {
                EXPECT_EQ(e.kind(), InvalidPicture::Kind::Damaged) << e.what();
            } catch (const UnknownFormat &) {
                EXPECT_LT(size, container ? 12u : 2u);
            } catch (const StreamReadError &) {
                // Too few bytes to tell the format by.
                EXPECT_LT(size, 12u);
            }
        }
    }
}

// A cut progressive file loads what its bytes give, with a warning: the
// upper rows as the whole file gives them.
TEST_F(Jxl, ACutFileLoadsWhatItsBytesGive)
{
    const Picture source = photo(600, 600, PixelLayout::Rgb, 8);
    const std::vector<std::uint8_t> whole = encodeWithLibjxl(source, lossyCoding());
    const Picture full = decodePicture(whole);
    Warnings warnings;
    const Picture p = readPictureFile(
        write("cut.jxl", {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 3 / 4)}),
        &warnings);
    ASSERT_EQ(warnings.all().size(), 1u);
    EXPECT_EQ(warnings.all()[0], "ファイルが途中で切れています: 画像の一部がぼやけているか欠けています");
    ASSERT_EQ(p.width(), 600);
    int same = 0;
    for (int x = 0; x < 600; ++x)
        same += p.pixel(x, 0) == full.pixel(x, 0);
    EXPECT_EQ(same, 600);
}

namespace {

// A bare codestream that claims a size and nothing more: the signature,
// the size header (large form: each side a 30-bit count less one, the
// width given and not a ratio) and image metadata of all defaults.
std::vector<std::uint8_t> codestreamClaiming(std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint8_t> out = {0xFF, 0x0A};
    int used = 0;
    // Bits go in from the least significant of each byte.
    const auto put = [&](std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i, ++used) {
            if (used % 8 == 0)
                out.push_back(0);
            out.back() = static_cast<std::uint8_t>(out.back() | (((value >> i) & 1) << (used % 8)));
        }
    };
    put(0, 1); // not small
    put(3, 2); // 30 bits follow
    put(height - 1, 30);
    put(0, 3); // no ratio: the width follows
    put(3, 2);
    put(width - 1, 30);
    put(1, 1); // all_default image metadata
    out.resize(out.size() + 8, 0);
    return out;
}

} // namespace

// A few bytes that claim more pixels than the program holds are refused
// from what the header says; a claim within that but beyond the memory
// ceiling is refused as memory before the decoder takes any: the file
// holds no pixel at all.
TEST_F(Jxl, HugeClaimsAreRefusedBeforeTheMemoryIsTaken)
{
    EXPECT_THROW(readPictureFile(write("huge.jxl", codestreamClaiming(40000, 30000))), PictureTooLarge);
    memory::setCeiling(memory::held() + (64 << 20));
    EXPECT_THROW(readPictureFile(write("big.jxl", codestreamClaiming(8000, 6000))), MemoryCeilingExceeded);
    memory::setCeiling(0);
    // With memory enough, the same few bytes are a cut file.
    EXPECT_EQ(refusal(path("big.jxl"), InvalidPicture::Kind::Damaged),
        "JPEG XL 画像が無効です (the file ends inside its headers)");

    // The encoder's memory counts before it takes any.
    const Picture picture = photo(1024, 1024, PixelLayout::Rgb, 8);
    memory::setCeiling(memory::held() + (8 << 20));
    EXPECT_THROW(writePictureFile(picture, path("out.jxl"), FileFormat::Jxl), MemoryCeilingExceeded);
}

// Pictures of every other layout are stored as grey or colour: grey of
// fewer bits at 8, a palette's colours and its tRNS alphas, a key colour
// as transparency.
TEST_F(Jxl, EveryLayoutIsStoredAsGreyOrColour)
{
    Picture grey4(5, 3, PixelLayout::Grey, 4);
    Picture palette(5, 3, 4);
    palette.setPalette({composeColour(10, 20, 30), composeColour(200, 100, 0), composeColour(1, 2, 3)});
    Picture keyed(5, 3, PixelLayout::Rgb, 8);
    keyed.setTransparentKey({7, 8, 9});
    std::mt19937 random(9);
    for (Picture *p : {&grey4, &keyed})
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
        {"grey, 4 bits", &grey4, PixelLayout::Grey},
        {"palette with tRNS", &palette, PixelLayout::Rgba},
        {"key colour", &keyed, PixelLayout::Rgba},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writePictureFile(*c.picture, path("out.jxl"), FileFormat::Jxl);
        EXPECT_EQ(codingOf(read("out.jxl")), "lossless");
        const Picture back = readPictureFile(path("out.jxl"));
        ASSERT_EQ(back.layout(), c.stored);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                EXPECT_EQ(back.pixel(x, y), c.picture->pixel(x, y)) << x << "," << y;
                if (c.stored != PixelLayout::Rgba)
                    continue;
                int alpha = 255;
                if (c.picture == &palette) {
                    const int index = readIndex(palette.row(y), x, 4);
                    alpha = index < 2 ? m.blobs[0].bytes[static_cast<std::size_t>(index)] : 255;
                } else if (y == 1 && x == 1) {
                    alpha = 0;
                }
                EXPECT_EQ(back.row(y)[x * 4 + 3], alpha) << x << "," << y;
            }
    }
}
