// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Saving HEIC (x265) and AVIF (aom) through libheif. A save keeps what the
// loaded file was, where it was a file of the same format:
//
// - its depth (8, 10 or 12 bits), its chroma subsampling (4:2:0, 4:2:2,
//   4:4:4 or grey) and its nclx colour description;
// - lossless stays lossless (red, green and blue coded at full resolution,
//   nclx matrix 0, as libheif codes lossless), lossy stays lossy at
//   kLossyQuality, since a lossy stream does not tell the quality it was
//   made at.
//
// A picture from another format is saved lossy at kLossyQuality, 4:2:0,
// 8 bits, or 12 bits where it has 16-bit channels (the most both encoders
// take). AVIF of more than 8 bits is always saved at 12 (see below). A quality asked for (--quality) always means lossy at that
// quality. Exif, XMP and the ICC profile of a picture from any format are
// written.
#include "codecs/heif_parts.h"

#include "codecs/colour_profile.h"
#include "codecs/exif.h"
#include "codecs/palette_alpha.h"
#include "codecs/sample_depth.h"

#include "base/errors.h"
#include "base/file.h"
#include "base/memory.h"
#include "base/progress.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace velmora::heif {

namespace {

// What a save without a quality of its own codes a lossy picture at: a
// lossy file saved again stays above 40 dB of PSNR from what was loaded.
constexpr int kLossyQuality = 90;
// The depth a 16-bit picture from another format is saved at.
constexpr int kWideDepth = 12;
// The encoders' working memory for each pixel of the picture, beside the
// picture libheif holds: the planes it converts the picture to, and the
// encoder's own copies, look-ahead and reconstruction (x265 and aom take
// between 10 and 20 bytes a pixel for a still picture at their defaults).
constexpr std::uint64_t kEncoderBytesPerPixel = 24;

std::string blobText(const Metadata &metadata, const char *name)
{
    const MetadataBlob *blob = metadata.find(name);
    return blob ? std::string(blob->bytes.begin(), blob->bytes.end()) : std::string();
}

struct Context {
    heif_context *context = heif_context_alloc();
    ~Context() { heif_context_free(context); }
};

struct Encoder {
    heif_encoder *encoder = nullptr;
    ~Encoder() { heif_encoder_release(encoder); }
};

struct EncodingOptions {
    heif_encoding_options *options = heif_encoding_options_alloc();
    ~EncodingOptions() { heif_encoding_options_free(options); }
};

struct Handle {
    heif_image_handle *handle = nullptr;
    ~Handle() { heif_image_handle_release(handle); }
};

// The rows go straight into the heif_image the encoder codes, each band to
// its place; the whole is coded on commit, as the format codes the
// picture as one.
class HeifWriter : public PictureWriter {
public:
    HeifWriter(FileFormat format, const std::string &path, const Picture &layout, int height,
        const SaveOptions &options)
        : format_(format), file_(path), metadata_(layout.metadata())
    {
        const bool sameFormat = metadata_.format == (format == FileFormat::Avif ? "avif" : "heic");
        const std::string coding = sameFormat ? blobText(metadata_, kCodingBlob) : std::string();
        lossless_ = options.quality == 0 && coding == "lossless";
        quality_ = options.quality > 0 ? options.quality : kLossyQuality;
        grey_ = layout.isGrey();
        alpha_ = hasAlpha(layout.layout());
        wide_ = layout.bitsPerChannel() == 16;
        bits_ = !wide_ ? 8 : sameFormat ? recordedDepth(metadata_).value_or(kWideDepth) : kWideDepth;
        // aom, through libheif, codes more than 8 bits in its professional
        // profile, where it takes 10 bits only at 4:2:2 and without alpha
        // (and stops the program otherwise): an AVIF of 10 bits is saved
        // at 12, which holds every 10-bit value.
        if (format_ == FileFormat::Avif && bits_ > 8)
            bits_ = kWideDepth;
        chroma_ = grey_ ? "400" : lossless_ ? "444" : sameFormat ? blobText(metadata_, kChromaBlob) : "420";
        if (chroma_ != "420" && chroma_ != "422" && chroma_ != "444" && chroma_ != "400")
            chroma_ = "420";
        if (const MetadataBlob *nclx = sameFormat ? metadata_.find(kNclxBlob) : nullptr; nclx && nclx->bytes.size() == 4)
            nclx_ = nclx->bytes;

        const std::uint64_t pixels
            = static_cast<std::uint64_t>(layout.width()) * static_cast<std::uint64_t>(std::max(height, 0));
        working_ = memory::Reservation(pixels * kEncoderBytesPerPixel);
        check(heif_image_create(layout.width(), height, grey_ ? heif_colorspace_monochrome : heif_colorspace_RGB,
                  grey_     ? heif_chroma_monochrome
                      : bits_ > 8 ? (alpha_ ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                  : (alpha_ ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB),
                  &image_),
            format_);
        if (grey_) {
            check(heif_image_add_plane(image_, heif_channel_Y, layout.width(), height, bits_), format_);
            if (alpha_)
                check(heif_image_add_plane(image_, heif_channel_Alpha, layout.width(), height, bits_), format_);
        } else {
            check(heif_image_add_plane(image_, heif_channel_interleaved, layout.width(), height, bits_), format_);
        }
    }

    ~HeifWriter() override { heif_image_release(image_); }

    bool inOrder() const override { return false; }
    bool topDown() const override { return true; }

    void write(int first, const Picture &band, int) override
    {
        if (grey_)
            writeGrey(first, band);
        else
            writeColour(first, band);
    }

    void commit() override
    {
        Context context;
        if (!context.context)
            throw OutOfMemory();
        if (const std::vector<std::uint8_t> profile = colourProfileOf(metadata_); !profile.empty())
            check(heif_image_set_raw_color_profile(image_, "prof", profile.data(), profile.size()), format_);
        Encoder encoder;
        check(heif_context_get_encoder_for_format(context.context,
                  format_ == FileFormat::Avif ? heif_compression_AV1 : heif_compression_HEVC, &encoder.encoder),
            format_);
        if (lossless_) {
            check(heif_encoder_set_lossless(encoder.encoder, 1), format_);
        } else {
            check(heif_encoder_set_lossless(encoder.encoder, 0), format_);
            check(heif_encoder_set_lossy_quality(encoder.encoder, quality_), format_);
        }
        // Grey is coded as the encoder codes grey (4:2:0 with neutral
        // chroma where it has no grey of its own).
        if (chroma_ != "400")
            check(heif_encoder_set_parameter_string(encoder.encoder, "chroma", chroma_.c_str()), format_);
        if (format_ == FileFormat::Avif) {
            // aom codes on as many threads as it is given; x265 takes
            // every core of its own accord.
            const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 64u));
            heif_encoder_set_parameter_integer(encoder.encoder, "threads", threads);
        }

        EncodingOptions options;
        if (!options.options)
            throw OutOfMemory();
        heif_color_profile_nclx *nclx = heif_nclx_color_profile_alloc();
        if (!nclx)
            throw OutOfMemory();
        if (nclx_.size() == 4) {
            nclx->color_primaries = static_cast<heif_color_primaries>(nclx_[0]);
            nclx->transfer_characteristics = static_cast<heif_transfer_characteristics>(nclx_[1]);
            nclx->matrix_coefficients = static_cast<heif_matrix_coefficients>(nclx_[2]);
            nclx->full_range_flag = nclx_[3];
        }
        // Lossless codes red, green and blue themselves; lossy never does
        // (a lossless file saved at a quality asked for).
        if (lossless_)
            nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
        else if (nclx->matrix_coefficients == heif_matrix_coefficients_RGB_GBR)
            nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
        // libheif 1.15 codes with the picture's own description, and writes
        // the one in the options.
        check(heif_image_set_nclx_color_profile(image_, nclx), format_);
        options.options->output_nclx_profile = nclx;
        // The nclx box is written for HEIC too (libheif leaves it in the
        // bitstream alone by default), and beside an ICC profile, so that a
        // read tells lossless.
        options.options->macOS_compatibility_workaround_no_nclx_profile = 0;
        options.options->save_two_colr_boxes_when_ICC_and_nclx_available = 1;
        Handle handle;
        const heif_error encoded
            = heif_context_encode_image(context.context, image_, encoder.encoder, options.options, &handle.handle);
        options.options->output_nclx_profile = nullptr;
        heif_nclx_color_profile_free(nclx);
        check(encoded, format_);
        // Coding cannot be stopped; the wish to stop is heard once it ends,
        // before the file is put in place.
        workDone(0);

        if (const std::vector<std::uint8_t> exif = portableExif(metadata_); !exif.empty())
            check(heif_context_add_exif_metadata(
                      context.context, handle.handle, exif.data(), static_cast<int>(exif.size())),
                format_);
        if (const std::vector<std::uint8_t> xmp = portableXmp(metadata_); !xmp.empty())
            check(heif_context_add_XMP_metadata(context.context, handle.handle, xmp.data(), static_cast<int>(xmp.size())),
                format_);

        heif_writer writer{1, &HeifWriter::writeBytes};
        check(heif_context_write(context.context, &writer, this), format_);
        if (failure_)
            std::rethrow_exception(failure_);
        file_.commit();
    }

private:
    // libheif hands the file over in one or more pieces, in order.
    static heif_error writeBytes(heif_context *, const void *data, std::size_t size, void *self)
    {
        auto &writer = *static_cast<HeifWriter *>(self);
        try {
            const std::span<const std::uint8_t> piece(static_cast<const std::uint8_t *>(data), size);
            writer.file_.write(writer.written_, std::span(&piece, 1));
            writer.written_ += size;
            return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
        } catch (...) {
            writer.failure_ = std::current_exception();
            return {heif_error_Encoding_error, heif_suberror_Cannot_write_output_data, "the file cannot be written"};
        }
    }

    void writeColour(int first, const Picture &band)
    {
        int stride = 0;
        std::uint8_t *plane = heif_image_get_plane(image_, heif_channel_interleaved, &stride);
        const std::size_t samples = static_cast<std::size_t>(band.width()) * (alpha_ ? 4 : 3);
        for (int y = 0; y < band.height(); ++y) {
            std::uint8_t *out = plane + static_cast<std::size_t>(first + y) * static_cast<std::size_t>(stride);
            if (!wide_) {
                std::memcpy(out, band.row(y), samples);
            } else {
                const auto *in = reinterpret_cast<const std::uint16_t *>(band.row(y));
                for (std::size_t i = 0; i < samples; ++i) {
                    const std::uint32_t v = narrowedSample(in[i], bits_);
                    out[2 * i] = static_cast<std::uint8_t>(v);
                    out[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
                }
            }
            workDone(1);
        }
    }

    void writeGrey(int first, const Picture &band)
    {
        int greyStride = 0;
        int alphaStride = 0;
        std::uint8_t *grey = heif_image_get_plane(image_, heif_channel_Y, &greyStride);
        std::uint8_t *alpha = alpha_ ? heif_image_get_plane(image_, heif_channel_Alpha, &alphaStride) : nullptr;
        const int n = alpha_ ? 2 : 1;
        for (int y = 0; y < band.height(); ++y) {
            std::uint8_t *g = grey + static_cast<std::size_t>(first + y) * static_cast<std::size_t>(greyStride);
            std::uint8_t *a = alpha ? alpha + static_cast<std::size_t>(first + y) * static_cast<std::size_t>(alphaStride)
                                    : nullptr;
            const std::uint8_t *in = band.row(y);
            for (int x = 0; x < band.width(); ++x) {
                if (!wide_) {
                    g[x] = in[n * x];
                    if (a)
                        a[x] = in[n * x + 1];
                } else {
                    const auto *wide = reinterpret_cast<const std::uint16_t *>(in);
                    const auto store = [&](std::uint8_t *p, std::uint16_t v) {
                        const auto narrow = static_cast<std::uint16_t>(narrowedSample(v, bits_));
                        std::memcpy(p + 2 * x, &narrow, 2);
                    };
                    store(g, wide[n * x]);
                    if (a)
                        store(a, wide[n * x + 1]);
                }
            }
            workDone(1);
        }
    }

    FileFormat format_;
    file::OutputFile file_;
    Metadata metadata_;
    memory::Reservation working_;
    heif_image *image_ = nullptr;
    bool lossless_ = false;
    int quality_ = kLossyQuality;
    bool grey_ = false;
    bool alpha_ = false;
    bool wide_ = false;
    int bits_ = 8;
    std::string chroma_;
    std::vector<std::uint8_t> nclx_;
    std::uint64_t written_ = 0;
    std::exception_ptr failure_;
};

} // namespace

std::unique_ptr<PictureWriter> openWriter(
    FileFormat format, const std::string &path, const Picture &layout, int height, const SaveOptions &options)
{
    // Refused before the file is made.
    if (layout.width() == 0 || height == 0)
        throw InvalidPicture(InvalidPicture::Kind::Unsupported, formatName(format), "a picture of no pixels");
    return std::make_unique<HeifWriter>(format, path, layout, height, options);
}

// HEIC and AVIF hold grey and colour, with or without alpha, at 8 bits or
// more: a transparent key becomes alpha, grey under 8 bits widens to 8, a
// palette's colours are spelt out (with a PNG palette's tRNS alphas), BMP's
// layouts become colour.
Picture storable(const Picture &picture)
{
    const Picture keyed = keyAsAlpha(picture);
    const PixelLayout layout = keyed.layout();
    const int bits = keyed.bitsPerChannel();
    if ((layout == PixelLayout::Rgb || layout == PixelLayout::Rgba || layout == PixelLayout::Grey
            || layout == PixelLayout::GreyAlpha)
        && (bits == 8 || bits == 16))
        return keyed;
    if (layout == PixelLayout::Grey)
        return relaid(keyed, PixelLayout::Grey);
    if (layout == PixelLayout::Rgba || layout == PixelLayout::GreyAlpha)
        return relaid(keyed, PixelLayout::Rgba);
    if (layout == PixelLayout::Indexed)
        return paletteInColour(keyed);
    return relaid(keyed, PixelLayout::Rgb);
}

} // namespace velmora::heif
