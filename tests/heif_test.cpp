// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The HEIC and AVIF codecs: files made here through libheif's own encoders
// (8, 10 and 12 bits, with and without alpha, grey, lossless and lossy)
// decode as heif-convert decodes them; the file's rotation is applied
// once, whatever its Exif says; a copy keeps the format, depth, chroma and
// coding; a lossless file converts to exactly the formula's pixels; a
// lossy one saved again stays above 40 dB; Exif, XMP and the ICC profile
// come back and travel to PNG and JPEG; a file of several pictures warns;
// damaged, cut and oversized files are refused.
#include "actions/file_conversion.h"
#include "base/errors.h"
#include "base/memory.h"
#include "base/progress.h"
#include "codecs/colour_profile.h"
#include "codecs/exif.h"
#include "codecs/formats.h"
#include "codecs/sample_depth.h"
#include "codec_cases.h"
#include "picture/conversion_pass.h"
#include "test_files.h"

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

using namespace velmora;
using namespace velmora::test;
namespace fs = std::filesystem;

namespace {

const char *kFormats[] = {"heic", "avif"};

// A smooth picture with some detail, as photographs are, at 8 or 16 bits;
// with alpha, a band of partial alpha.
Picture photo(int width, int height, PixelLayout layout, int bits = 8)
{
    Picture p(width, height, layout, bits);
    const int n = channelCount(layout);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint16_t samples[4];
            for (int c = 0; c < n; ++c)
                samples[c] = static_cast<std::uint16_t>(
                    (128 + 90 * std::sin(x * 0.05 * (c + 1) + y * 0.03) + ((x * 7 + y * 13 + c) % 17)) * 256);
            if (hasAlpha(layout))
                samples[n - 1] = static_cast<std::uint16_t>(y < height / 2 ? x * 600 % 65536 : 65535);
            for (int c = 0; c < n; ++c) {
                if (bits == 8)
                    p.mutableRow(y)[x * n + c] = static_cast<std::uint8_t>(samples[c] >> 8);
                else
                    std::memcpy(p.mutableRow(y) + 2 * (x * n + c), &samples[c], 2);
            }
        }
    return p;
}

// Random samples: what lossless must keep.
Picture noise(int width, int height, PixelLayout layout, unsigned seed = 1)
{
    Picture p(width, height, layout, 8);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (std::size_t i = 0; i < static_cast<std::size_t>(width) * channelCount(layout); ++i)
            p.mutableRow(y)[i] = static_cast<std::uint8_t>(random());
    return p;
}

// What a file made by libheif's encoder holds besides its pixels.
struct Made {
    bool lossless = false;
    int quality = 60;
    int bits = 8; // the file's depth; a 16-bit picture's samples are narrowed to it
    const char *chroma = "420";
    heif_orientation orientation = heif_orientation_normal; // written as irot/imir
    std::vector<std::uint8_t> exif, xmp, icc;
    int pictures = 1;
};

std::vector<std::uint8_t> encodeWithLibheif(const Picture &p, const std::string &format, const Made &made = {})
{
    heif_context *context = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    EXPECT_EQ(heif_context_get_encoder_for_format(
                  context, format == "avif" ? heif_compression_AV1 : heif_compression_HEVC, &encoder)
                  .code,
        heif_error_Ok);
    heif_encoder_set_lossless(encoder, made.lossless);
    heif_encoder_set_lossy_quality(encoder, made.quality);
    heif_encoder_set_parameter_string(encoder, "chroma", made.lossless ? "444" : made.chroma);
    const bool alpha = hasAlpha(p.layout());
    const bool grey = p.isGrey();
    const int n = channelCount(p.layout());
    heif_image *image = nullptr;
    heif_image_create(p.width(), p.height(), grey ? heif_colorspace_monochrome : heif_colorspace_RGB,
        grey          ? heif_chroma_monochrome
            : made.bits > 8 ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                            : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB),
        &image);
    const auto sample = [&](int x, int y, int c) -> std::uint32_t {
        if (p.bitsPerChannel() == 8)
            return p.row(y)[x * n + c];
        std::uint16_t v;
        std::memcpy(&v, p.row(y) + 2 * (x * n + c), 2);
        return narrowedSample(v, made.bits);
    };
    const auto fill = [&](heif_channel channel, int first, int count) {
        heif_image_add_plane(image, channel, p.width(), p.height(), made.bits);
        int stride = 0;
        std::uint8_t *plane = heif_image_get_plane(image, channel, &stride);
        for (int y = 0; y < p.height(); ++y)
            for (int x = 0; x < p.width(); ++x)
                for (int c = 0; c < count; ++c) {
                    const std::uint32_t v = sample(x, y, first + c);
                    std::uint8_t *at = plane + static_cast<std::size_t>(y) * stride;
                    if (made.bits > 8) {
                        at[2 * (x * count + c)] = static_cast<std::uint8_t>(v);
                        at[2 * (x * count + c) + 1] = static_cast<std::uint8_t>(v >> 8);
                    } else {
                        at[x * count + c] = static_cast<std::uint8_t>(v);
                    }
                }
    };
    if (grey) {
        fill(heif_channel_Y, 0, 1);
        if (alpha)
            fill(heif_channel_Alpha, 1, 1);
    } else {
        fill(heif_channel_interleaved, 0, n);
    }
    if (!made.icc.empty())
        heif_image_set_raw_color_profile(image, "prof", made.icc.data(), made.icc.size());
    heif_encoding_options *options = heif_encoding_options_alloc();
    options->image_orientation = made.orientation;
    heif_color_profile_nclx *nclx = heif_nclx_color_profile_alloc();
    if (made.lossless)
        nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
    options->output_nclx_profile = nclx;
    options->macOS_compatibility_workaround_no_nclx_profile = 0;
    options->save_two_colr_boxes_when_ICC_and_nclx_available = 1;
    heif_image_set_nclx_color_profile(image, nclx);
    heif_image_handle *handle = nullptr;
    for (int i = 0; i < made.pictures; ++i) {
        heif_image_handle_release(handle);
        EXPECT_EQ(heif_context_encode_image(context, image, encoder, options, &handle).code, heif_error_Ok);
    }
    if (!made.exif.empty())
        heif_context_add_exif_metadata(context, handle, made.exif.data(), static_cast<int>(made.exif.size()));
    if (!made.xmp.empty())
        heif_context_add_XMP_metadata(context, handle, made.xmp.data(), static_cast<int>(made.xmp.size()));
    std::vector<std::uint8_t> out;
    heif_writer writer{1, [](heif_context *, const void *data, std::size_t size, void *bytes) {
                           auto *to = static_cast<std::vector<std::uint8_t> *>(bytes);
                           to->insert(to->end(), static_cast<const std::uint8_t *>(data),
                               static_cast<const std::uint8_t *>(data) + size);
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, "Success"};
                       }};
    EXPECT_EQ(heif_context_write(context, &writer, &out).code, heif_error_Ok);
    heif_image_handle_release(handle);
    options->output_nclx_profile = nullptr;
    heif_nclx_color_profile_free(nclx);
    heif_encoding_options_free(options);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return out;
}

std::string blobText(const Picture &p, const char *name)
{
    const MetadataBlob *blob = p.metadata().find(name);
    return blob ? std::string(blob->bytes.begin(), blob->bytes.end()) : "(none)";
}

// Every sample of a colour or grey picture at 16 bits, alpha included.
std::vector<std::uint16_t> samples16(const Picture &p)
{
    std::vector<std::uint16_t> out;
    const int n = channelCount(p.layout());
    for (int y = 0; y < p.height(); ++y)
        for (int i = 0; i < p.width() * n; ++i) {
            if (p.bitsPerChannel() == 8) {
                out.push_back(static_cast<std::uint16_t>(p.row(y)[i] * 257));
            } else {
                std::uint16_t v;
                std::memcpy(&v, p.row(y) + 2 * i, 2);
                out.push_back(v);
            }
        }
    return out;
}

double psnr(const Picture &a, const Picture &b)
{
    const std::vector<std::uint16_t> x = samples16(a), y = samples16(b);
    EXPECT_EQ(x.size(), y.size());
    double sum = 0;
    for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
        const double d = (x[i] - y[i]) / 257.0;
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(x.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The layout a format's codec stores a picture in.
Picture storable(const Picture &picture, const std::string &format)
{
    return codecNamed(format)->storable(picture);
}

bool toolPresent(const char *tool)
{
    return std::system((std::string("command -v ") + tool + " > /dev/null 2>&1").c_str()) == 0;
}

class Heif : public FolderTest {
protected:
    Heif() : FolderTest("velmora-heif") { }
    ~Heif() override { memory::setCeiling(0); }
};

} // namespace

// HEIC by its brands, AVIF by its own, a brand of any coding to HEIC (the
// reader tells the coding); MP4 and a bare ftyp of another brand are not
// these formats.
TEST(HeifSniff, TheFtypBrandTellsTheFormat)
{
    const struct {
        const char *brand;
        const char *codec;
    } cases[] = {{"heic", "heic"}, {"heix", "heic"}, {"hevc", "heic"}, {"heim", "heic"}, {"mif1", "heic"},
        {"msf1", "heic"}, {"avif", "avif"}, {"avis", "avif"}, {"isom", nullptr}, {"mp41", nullptr}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.brand);
        std::vector<std::uint8_t> first = {0, 0, 0, 24, 'f', 't', 'y', 'p'};
        first.insert(first.end(), c.brand, c.brand + 4);
        first.resize(16, 0);
        const Codec *codec = codecForContent(first);
        EXPECT_EQ(codec ? std::string(codec->name) : "none", c.codec ? c.codec : "none");
    }
}

// Lossy and lossless, 8, 10 and 12 bits, alpha and grey: every sample as
// heif-convert, on the same library, gives it; the layout follows the
// file, and the depth is recorded.
TEST_F(Heif, DecodesAsHeifConvertDecodes)
{
    if (!toolPresent("heif-convert"))
        GTEST_SKIP() << "heif-convert is not installed";
    struct Case {
        PixelLayout layout;
        int bits;
        bool lossless;
    };
    const Case cases[] = {
        {PixelLayout::Rgb, 8, false},
        {PixelLayout::Rgba, 8, true},
        {PixelLayout::Rgb, 10, false},
        {PixelLayout::Rgb, 12, false},
        {PixelLayout::Rgba, 12, false},
        {PixelLayout::Grey, 8, false},
    };
    for (const char *format : kFormats)
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << format << " " << c.bits << " bits, " << channelCount(c.layout)
                                            << " channels" << (c.lossless ? ", lossless" : ""));
            Made made;
            made.bits = c.bits;
            made.lossless = c.lossless;
            // aom codes 10 bits only at 4:2:2 (libheif asks it for its
            // professional profile whenever there are more than 8 bits).
            if (c.bits == 10 && std::string(format) == "avif")
                made.chroma = "422";
            // Sizes that are no multiple of a coding block, so the edges count.
            const std::string in = write(std::string("in.") + format,
                encodeWithLibheif(photo(203, 77, c.layout, c.bits > 8 ? 16 : 8), format, made));
            const Picture p = readPictureFile(in);
            EXPECT_EQ(p.metadata().format, format);
            ASSERT_EQ(p.layout(), c.layout);
            ASSERT_EQ(p.bitsPerChannel(), c.bits > 8 ? 16 : 8);
            EXPECT_EQ(recordedDepth(p.metadata()).value_or(8), c.bits);
            EXPECT_EQ(blobText(p, "coding"), c.lossless ? "lossless" : "lossy")
                << blobText(p, "chroma") << " " << testing::PrintToString(bytesOf(blobText(p, "nclx")));

            const std::string png = path("reference.png");
            ASSERT_EQ(std::system(("heif-convert '" + in + "' '" + png + "' > /dev/null 2>&1").c_str()), 0);
            const Picture reference = readPictureFile(png);
            ASSERT_EQ(reference.width(), 203);
            ASSERT_EQ(reference.height(), 77);
            // heif-convert writes more than 8 bits as 16-bit PNG samples
            // shifted to the top; grey as grey, alpha where there is one.
            const std::vector<std::uint16_t> ours = samples16(p);
            std::vector<std::uint16_t> theirs = samples16(reference);
            if (p.isGrey() && !reference.isGrey())
                for (std::size_t i = 0; i < theirs.size() / 3; ++i)
                    theirs[i] = theirs[3 * i];
            theirs.resize(ours.size());
            ASSERT_EQ(ours.size(), theirs.size());
            int mismatches = 0;
            for (std::size_t i = 0; i < ours.size(); ++i) {
                const std::uint32_t value = c.bits > 8 ? narrowedSample(ours[i], c.bits) : ours[i] / 257;
                const std::uint32_t expected = c.bits > 8 ? theirs[i] >> (16 - c.bits) : theirs[i] / 257;
                mismatches += value != expected;
            }
            EXPECT_EQ(mismatches, 0);
        }
}

// A copy keeps the format, depth, chroma and coding; a lossless file
// converted is exactly the formula's pixels, and lossless again.
TEST_F(Heif, ACopyKeepsWhatTheFileWasAndLosslessConvertsExactly)
{
    struct Case {
        PixelLayout layout;
        int bits;
        bool lossless;
        const char *chroma;
    };
    const Case cases[] = {
        {PixelLayout::Rgba, 8, true, "444"},
        {PixelLayout::Rgb, 12, true, "444"},
        {PixelLayout::Rgb, 8, false, "422"},
        {PixelLayout::Rgb, 12, false, "420"},
        {PixelLayout::Grey, 8, false, "400"},
    };
    for (const char *format : kFormats)
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << format << " " << c.bits << " bits, " << c.chroma);
            Made made;
            made.bits = c.bits;
            made.lossless = c.lossless;
            made.chroma = c.chroma;
            const Picture source = c.lossless && c.bits == 8 ? noise(61, 45, c.layout)
                                                             : photo(61, 45, c.layout, c.bits > 8 ? 16 : 8);
            const std::string in
                = write(std::string("in.") + format, encodeWithLibheif(source, format, made));
            const Picture loaded = readPictureFile(in);
            const std::string out = path(std::string("copy.") + format);
            convertFile(ConversionChoice{}, 0, in, out);
            const Picture copy = readPictureFile(out);
            EXPECT_EQ(copy.metadata().format, format);
            EXPECT_EQ(copy.layout(), loaded.layout());
            EXPECT_EQ(recordedDepth(copy.metadata()).value_or(8), c.bits);
            EXPECT_EQ(blobText(copy, "chroma"), c.chroma);
            EXPECT_EQ(blobText(copy, "coding"), c.lossless ? "lossless" : "lossy");
            if (!c.lossless)
                continue;
            EXPECT_TRUE(copy.samePixels(loaded));
            convertFile(ConversionChoice{}, 1, in, path(std::string("converted.") + format));
            Picture expected = loaded;
            convertPixels(expected, ConversionFactors{});
            // The formula's 16-bit result at the file's depth.
            for (int y = 0; c.bits > 8 && y < expected.height(); ++y) {
                auto *row = reinterpret_cast<std::uint16_t *>(expected.mutableRow(y));
                for (int i = 0; i < expected.width() * channelCount(expected.layout()); ++i)
                    row[i] = widenedSample(narrowedSample(row[i], c.bits), c.bits);
            }
            const Picture converted = readPictureFile(path(std::string("converted.") + format));
            EXPECT_EQ(blobText(converted, "coding"), "lossless");
            EXPECT_TRUE(converted.samePixels(expected));
        }
}

// A lossy file saved again without a quality of its own stays above
// 40 dB of what was loaded; a quality asked for makes it lossy at that
// quality (a lower one, a smaller file), from a lossless file too.
TEST_F(Heif, LossyResavesStayAbove40DecibelsAndTheQualityIsHeard)
{
    for (const char *format : kFormats) {
        SCOPED_TRACE(format);
        const std::string in
            = write(std::string("in.") + format, encodeWithLibheif(photo(256, 192, PixelLayout::Rgb), format));
        const Picture loaded = readPictureFile(in);
        const std::string out = path(std::string("out.") + format);
        convertFile(ConversionChoice{}, 0, in, out);
        EXPECT_GE(psnr(readPictureFile(out), loaded), 40.0);

        Made made;
        made.lossless = true;
        const std::string lossless = write(
            std::string("lossless.") + format, encodeWithLibheif(photo(256, 192, PixelLayout::Rgb), format, made));
        std::size_t previous = 0;
        for (const int quality : {20, 60, 95}) {
            SCOPED_TRACE(quality);
            convertFile(ConversionChoice{}, 0, lossless, out, SaveChoice{"", SaveOptions{quality}});
            EXPECT_EQ(blobText(readPictureFile(out), "coding"), "lossy");
            const std::size_t size = read(std::string("out.") + format).size();
            EXPECT_GT(size, previous);
            previous = size;
        }
    }
}

// The file's rotation is applied by the library once: the picture stands
// as the file's irot says, its orientation 1, whatever the Exif says; the
// Exif is kept, saying the picture stands as stored, so that no other
// program turns it again.
TEST_F(Heif, TheFilesRotationIsAppliedOnceWhateverExifSays)
{
    const Picture source = noise(24, 10, PixelLayout::Rgb);
    const struct {
        heif_orientation irot;
        int exif;
        int width, height;
    } cases[] = {
        {heif_orientation_normal, 6, 24, 10},
        {heif_orientation_rotate_90_cw, 1, 10, 24},
        {heif_orientation_rotate_90_cw, 6, 10, 24},
    };
    for (const char *format : kFormats)
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << format << " irot " << c.irot << " exif " << c.exif);
            Made made;
            made.lossless = true;
            made.orientation = c.irot;
            made.exif = exifWithOrientation(c.exif);
            const Picture p
                = readPictureFile(write(std::string("in.") + format, encodeWithLibheif(source, format, made)));
            EXPECT_EQ(p.orientation(), 1);
            ASSERT_EQ(p.width(), c.width);
            ASSERT_EQ(p.height(), c.height);
            ASSERT_NE(p.metadata().find(kExifBlobName), nullptr);
            EXPECT_EQ(p.metadata().find(kExifBlobName)->bytes, exifUpright(made.exif));
            EXPECT_EQ(exifOrientation(p.metadata().find(kExifBlobName)->bytes), 1);
            // A quarter turn clockwise: the stored row 0 becomes the last column.
            for (int y = 0; y < p.height(); ++y)
                for (int x = 0; x < p.width(); ++x) {
                    const bool turned = c.irot == heif_orientation_rotate_90_cw;
                    EXPECT_EQ(p.pixel(x, y), turned ? source.pixel(y, p.width() - 1 - x) : source.pixel(x, y))
                        << x << "," << y;
                }
        }
}

// Exif, XMP and the ICC profile come back in a copy and a conversion, and
// in either format saved as the other.
TEST_F(Heif, MetadataComesBackAndTravels)
{
    std::vector<std::uint8_t> profile = bytesOf(std::string(300, 'p'));
    profile[0] = 0;
    Made made;
    made.exif = exifWithOrientation(1);
    made.xmp = bytesOf("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
    made.icc = profile;
    for (const char *format : kFormats) {
        SCOPED_TRACE(format);
        const std::string in = write(
            std::string("in.") + format, encodeWithLibheif(photo(40, 24, PixelLayout::Rgba), format, made));
        const auto expectKept = [&](const Picture &p) {
            EXPECT_EQ(portableExif(p.metadata()), made.exif);
            EXPECT_EQ(portableXmp(p.metadata()), made.xmp);
            EXPECT_EQ(colourProfileOf(p.metadata()), profile);
        };
        expectKept(readPictureFile(in));
        for (const char *out : {"copy.heic", "copy.avif"})
            for (const long long times : {0, 1}) {
                SCOPED_TRACE(testing::Message() << out << " " << times);
                convertFile(ConversionChoice{}, times, in, path(out));
                expectKept(readPictureFile(path(out)));
            }
    }
}

// A file of several pictures: the primary is read, with a warning.
TEST_F(Heif, SeveralPicturesWarnThatThePrimaryIsRead)
{
    Made made;
    made.pictures = 2;
    for (const char *format : kFormats) {
        SCOPED_TRACE(format);
        const std::string in
            = write(std::string("in.") + format, encodeWithLibheif(photo(16, 16, PixelLayout::Rgb), format, made));
        Warnings warnings;
        EXPECT_EQ(readPictureFile(in, &warnings).width(), 16);
        EXPECT_EQ(warnings.all(), std::vector<std::string>{"画像が複数あります: 主画像を読み込みます"});
        Warnings none;
        readPictureFile(write("one", encodeWithLibheif(photo(16, 16, PixelLayout::Rgb), format)), &none);
        EXPECT_TRUE(none.empty());
    }
}

// Refused with a reason: a file of no HEIF boxes after its ftyp, one cut
// at any point (no crash, never made-up pixels without a warning), and one
// beyond a small memory ceiling, before the decoder takes the memory.
TEST_F(Heif, DamagedCutAndOversizedFilesAreRefused)
{
    std::vector<std::uint8_t> bare
        = {0, 0, 0, 20, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1'};
    EXPECT_EQ(refusal(write("bare.heic", bare), InvalidPicture::Kind::Damaged),
        "HEIC 画像が無効です (Invalid input: No 'meta' box)");
    bare.insert(bare.end(), {0, 0, 0, 8, 'm', 'e', 't', 'a'});
    EXPECT_FALSE(refusal(write("empty-meta.heic", bare), InvalidPicture::Kind::Damaged).empty());

    for (const char *format : kFormats) {
        SCOPED_TRACE(format);
        Made made;
        made.exif = exifWithOrientation(3);
        const std::vector<std::uint8_t> whole = encodeWithLibheif(photo(16, 8, PixelLayout::Rgba), format, made);
        std::size_t refused = 0;
        for (std::size_t size = 0; size < whole.size(); ++size) {
            const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
            try {
                const Picture p = readPictureFile(write("cut", cut));
                EXPECT_EQ(p.width() * 100 + p.height(), 16 * 100 + 8) << size;
            } catch (const Error &) {
                ++refused;
            }
        }
        // Every cut inside the boxes at least; the bitstream's last bytes
        // may be padding the decoder never needs.
        EXPECT_GE(refused, whole.size() / 2);
        const std::string big = write("big", encodeWithLibheif(photo(1024, 1024, PixelLayout::Rgb), format));
        const Picture picture = readPictureFile(big);
        memory::setCeiling(memory::held() + (5 << 20));
        EXPECT_THROW(readPictureFile(big), MemoryCeilingExceeded);
        EXPECT_THROW(writePictureFile(picture, path("out")), MemoryCeilingExceeded);
        EXPECT_FALSE(fs::exists(dir / "out"));
        memory::setCeiling(0);
    }
}

// Pictures of every other layout are stored as grey or colour, with alpha
// where they have it, at 8 bits or (from 16) 12: a palette's colours and
// its tRNS alphas spelt out, a key colour as transparency, grey kept grey.
TEST_F(Heif, EveryLayoutIsStoredAsGreyOrColour)
{
    Picture grey16 = photo(32, 16, PixelLayout::GreyAlpha, 16);
    Picture rgb16 = photo(32, 16, PixelLayout::Rgb, 16);
    Picture grey = photo(32, 16, PixelLayout::Grey);
    Picture palette(32, 16, 4);
    palette.setPalette({composeColour(10, 20, 30), composeColour(200, 100, 0), composeColour(1, 2, 3)});
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            writeIndex(palette.mutableRow(y), x, 4, (x / 8 + y / 8) % 3);
    Metadata m;
    m.format = "png";
    m.blobs = {{"tRNS", {255, 0}}};
    palette.setMetadata(m);
    Picture keyed = photo(32, 16, PixelLayout::Rgb);
    keyed.setTransparentKey({7, 8, 9});

    const struct {
        const char *name;
        const Picture *picture;
        PixelLayout stored;
        int depth;
    } cases[] = {
        {"grey and alpha, 16 bits", &grey16, PixelLayout::GreyAlpha, 12},
        {"colour, 16 bits", &rgb16, PixelLayout::Rgb, 12},
        {"grey", &grey, PixelLayout::Grey, 8},
        {"palette with tRNS", &palette, PixelLayout::Rgba, 8},
        {"key colour", &keyed, PixelLayout::Rgba, 8},
    };
    for (const char *format : kFormats)
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << format << ", " << c.name);
            const std::string out = path(std::string("out.") + format);
            writePictureFile(*c.picture, out);
            const Picture back = readPictureFile(out);
            EXPECT_EQ(back.metadata().format, format);
            ASSERT_EQ(back.layout(), c.stored);
            EXPECT_EQ(recordedDepth(back.metadata()).value_or(8), c.depth);
            // Saved lossy, as a picture from another format is: close.
            Picture expected = storable(*c.picture, format);
            EXPECT_GE(psnr(back, expected), 30.0);
        }
}

namespace {

void put16(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    out.insert(out.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}

void put32(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

// A box of the type around its payload; a full box's version and flags
// are the payload's first four bytes.
std::vector<std::uint8_t> box(const char *type, const std::vector<std::uint8_t> &payload)
{
    std::vector<std::uint8_t> out;
    put32(out, static_cast<std::uint32_t>(payload.size() + 8));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<std::uint8_t> joined(std::initializer_list<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> out;
    for (const auto &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The first box of the type in a file libheif wrote (whole, or its
// payload alone), found by its name: the files here are small and hold
// each name once.
std::vector<std::uint8_t> boxIn(const std::vector<std::uint8_t> &file, const char *type, bool payloadOnly = false)
{
    for (std::size_t at = 4; at + 4 <= file.size(); ++at)
        if (std::memcmp(file.data() + at, type, 4) == 0) {
            const std::size_t size = (std::size_t{file[at - 4]} << 24) | (file[at - 3] << 16) | (file[at - 2] << 8)
                | file[at - 1];
            const auto begin = file.begin() + static_cast<std::ptrdiff_t>(at - 4 + (payloadOnly ? 8 : 0));
            return {begin, file.begin() + static_cast<std::ptrdiff_t>(at - 4 + size)};
        }
    ADD_FAILURE() << "no " << type;
    return {};
}

// A HEIC grid of the given output size from two 64 x 64 HEIC files made by
// libheif, side by side: each tile's bitstream, decoder configuration and
// colour description as that file has them.
std::vector<std::uint8_t> gridOf(
    const std::vector<std::uint8_t> &left, const std::vector<std::uint8_t> &right, int width, int height)
{
    const std::vector<std::uint8_t> ftyp = box("ftyp", {'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'});
    const std::vector<std::uint8_t> hdlr = box("hdlr", {0, 0, 0, 0, 0, 0, 0, 0, 'p', 'i', 'c', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const std::vector<std::uint8_t> pitm = box("pitm", {0, 0, 0, 0, 0, 1});
    std::vector<std::uint8_t> entries = {0, 0, 0, 0, 0, 3};
    for (const auto &[id, type] : {std::pair{1, "grid"}, std::pair{2, "hvc1"}, std::pair{3, "hvc1"}}) {
        std::vector<std::uint8_t> infe = {2, 0, 0, 0};
        put16(infe, static_cast<std::uint32_t>(id));
        put16(infe, 0);
        infe.insert(infe.end(), type, type + 4);
        infe.push_back(0);
        const std::vector<std::uint8_t> b = box("infe", infe);
        entries.insert(entries.end(), b.begin(), b.end());
    }
    const std::vector<std::uint8_t> iinf = box("iinf", entries);
    std::vector<std::uint8_t> dimg;
    put16(dimg, 1);
    put16(dimg, 2);
    put16(dimg, 2);
    put16(dimg, 3);
    const std::vector<std::uint8_t> iref = box("iref", joined({{0, 0, 0, 0}, box("dimg", dimg)}));
    const auto ispe = [](int w, int h) {
        std::vector<std::uint8_t> p = {0, 0, 0, 0};
        put32(p, static_cast<std::uint32_t>(w));
        put32(p, static_cast<std::uint32_t>(h));
        return box("ispe", p);
    };
    // Properties 1-2 the tiles' configurations, 3 a tile's size, 4 the
    // grid's, 5 the colour description.
    const std::vector<std::uint8_t> ipco = box("ipco",
        joined({boxIn(left, "hvcC"), boxIn(right, "hvcC"), ispe(64, 64), ispe(width, height), boxIn(left, "colr")}));
    std::vector<std::uint8_t> associations = {0, 0, 0, 0, 0, 0, 0, 3};
    associations.insert(associations.end(), {0, 1, 2, 0x84, 0x85, 0, 2, 2, 0x81, 0x83, 0, 3, 2, 0x82, 0x83});
    const std::vector<std::uint8_t> iprp = box("iprp", joined({ipco, box("ipma", associations)}));

    std::vector<std::uint8_t> grid = {0, 0, 0, 1};
    put16(grid, static_cast<std::uint32_t>(width));
    put16(grid, static_cast<std::uint32_t>(height));
    const std::vector<std::uint8_t> leftData = boxIn(left, "mdat", true);
    const std::vector<std::uint8_t> rightData = boxIn(right, "mdat", true);
    // iloc needs the mdat's offset, which follows the meta box: its size
    // does not depend on the offsets' values.
    const auto iloc = [&](std::uint32_t base) {
        std::vector<std::uint8_t> p = {0, 0, 0, 0, 0x44, 0x00, 0, 3};
        std::uint32_t at = base;
        for (const auto &[id, size] : {std::pair{1u, grid.size()}, std::pair{2u, leftData.size()},
                 std::pair{3u, rightData.size()}}) {
            put16(p, id);
            put16(p, 0);
            put16(p, 1);
            put32(p, at);
            put32(p, static_cast<std::uint32_t>(size));
            at += static_cast<std::uint32_t>(size);
        }
        return box("iloc", p);
    };
    const auto meta = [&](std::uint32_t base) {
        return box("meta", joined({{0, 0, 0, 0}, hdlr, pitm, iloc(base), iinf, iref, iprp}));
    };
    const auto base = static_cast<std::uint32_t>(ftyp.size() + meta(0).size() + 8);
    return joined({ftyp, meta(base), box("mdat", joined({grid, leftData, rightData}))});
}

} // namespace

// A grid picture is assembled from its tiles, each as it decodes alone;
// its full size is checked before any tile is decoded: beyond the
// program's largest picture, or the memory ceiling, it is refused.
TEST_F(Heif, AGridIsAssembledAndItsSizeCheckedFirst)
{
    const std::vector<std::uint8_t> left = encodeWithLibheif(photo(64, 64, PixelLayout::Rgb), "heic");
    const std::vector<std::uint8_t> right = encodeWithLibheif(noise(64, 64, PixelLayout::Rgb), "heic");
    const Picture leftAlone = readPictureFile(write("left.heic", left));
    const Picture rightAlone = readPictureFile(write("right.heic", right));
    const Picture grid = readPictureFile(write("grid.heic", gridOf(left, right, 128, 64)));
    ASSERT_EQ(grid.width(), 128);
    ASSERT_EQ(grid.height(), 64);
    EXPECT_EQ(blobText(grid, "chroma"), "420");
    int mismatches = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x)
            mismatches += grid.pixel(x, y) != (x < 64 ? leftAlone.pixel(x, y) : rightAlone.pixel(x - 64, y));
    EXPECT_EQ(mismatches, 0);
    // The grid's output cropped to less than its tiles cover.
    EXPECT_EQ(readPictureFile(write("cropped.heic", gridOf(left, right, 100, 50))).width(), 100);

    // Two tiles that claim to make 65535 x 65535: refused, never decoded.
    EXPECT_THROW(readPictureFile(write("huge.heic", gridOf(left, right, 65535, 65535))), PictureTooLarge);
    memory::setCeiling(memory::held() + (64 << 10));
    EXPECT_THROW(readPictureFile(path("grid.heic")), MemoryCeilingExceeded);
    memory::setCeiling(0);
}

// Told to strip everything, a save keeps how the file coded its pixels
// (lossless, depth, chroma) and its profile; told to strip the location,
// it takes the GPS directory out of the Exif and keeps the rest.
TEST_F(Heif, StrippingKeepsTheCodingAndTakesTheLocation)
{
    // Big-endian Exif: the orientation, and a GPS directory of one tag.
    const std::vector<std::uint8_t> exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 2, //
        0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, //
        0x88, 0x25, 0, 4, 0, 0, 0, 1, 0, 0, 0, 38, //
        0, 0, 0, 0, //
        0, 1, 0, 1, 0, 2, 0, 0, 0, 2, 'N', 0, 0, 0, 0, 0, 0, 0};
    Made made;
    made.lossless = true;
    made.bits = 12;
    made.exif = exif;
    made.icc = bytesOf(std::string(200, 'p'));
    for (const char *format : kFormats) {
        SCOPED_TRACE(format);
        const std::string in = write(
            std::string("in.") + format, encodeWithLibheif(photo(32, 16, PixelLayout::Rgb, 16), format, made));
        const std::string out = path(std::string("out.") + format);
        convertFile(ConversionChoice{}, 0, in, out, SaveChoice{"", SaveOptions{0, StripMetadata::All}});
        const Picture stripped = readPictureFile(out);
        EXPECT_TRUE(portableExif(stripped.metadata()).empty());
        EXPECT_EQ(colourProfileOf(stripped.metadata()), made.icc);
        EXPECT_EQ(blobText(stripped, "coding"), "lossless");
        EXPECT_EQ(recordedDepth(stripped.metadata()).value_or(8), 12);
        EXPECT_TRUE(stripped.samePixels(readPictureFile(in)));

        convertFile(ConversionChoice{}, 0, in, out, SaveChoice{"", SaveOptions{0, StripMetadata::Location}});
        const std::vector<std::uint8_t> kept = portableExif(readPictureFile(out).metadata());
        EXPECT_EQ(exifOrientation(kept), 1);
        EXPECT_EQ(std::search(kept.begin(), kept.end(), exif.begin() + 22, exif.begin() + 24), kept.end())
            << "the GPS directory's pointer";
    }
}

// Work that is cancelled stops between rows: a read as its rows are
// copied out of the decoded picture, a save as its rows are taken, and
// the file saved to is never made.
TEST_F(Heif, CancelStopsAReadAndASave)
{
    for (const char *format : kFormats) {
        SCOPED_TRACE(format);
        const std::string in
            = write(std::string("in.") + format, encodeWithLibheif(photo(64, 48, PixelLayout::Rgb), format));
        const Picture picture = readPictureFile(in);
        {
            Progress progress;
            progress.cancelAt(20);
            const CurrentWork work(&progress);
            EXPECT_THROW(readPictureFile(in), Cancelled);
            EXPECT_LT(progress.done(), 48);
        }
        {
            Progress progress;
            progress.cancelAt(20);
            const CurrentWork work(&progress);
            EXPECT_THROW(writePictureFile(picture, path("out")), Cancelled);
            EXPECT_FALSE(fs::exists(dir / "out"));
        }
        Progress progress;
        const CurrentWork work(&progress);
        readPictureFile(in);
        EXPECT_EQ(progress.done(), 48);
    }
}
