// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The JPEG XL writer, on libjxl's encoder: how a save codes (see jxl.cpp),
// the picture's depth, alpha and orientation in the codestream's header,
// the colour profile, Exif and XMP beside it.
#include "codecs/colour_profile.h"
#include "codecs/exif.h"
#include "codecs/jxl_parts.h"
#include "codecs/sample_depth.h"

#include "base/errors.h"
#include "base/file.h"
#include "base/memory.h"
#include "base/progress.h"

#include <jxl/encode.h>
#include <jxl/encode_cxx.h>
#include <jxl/resizable_parallel_runner.h>
#include <jxl/resizable_parallel_runner_cxx.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmora::jxl {

namespace {

// The distance a lossy save codes at when no quality is asked for: the
// library's own default, "visually lossless".
constexpr float kLossyDistance = 1.0f;
// The encoder's effort (1-9). Lossless at the library's default, 7, whose
// files come out some 15 % smaller than at 6 for a tenth more time. Lossy
// at 6: on a 12-megapixel photograph 7 took three times the time and the
// memory (1.5 GB against 0.5 GB) for a file under 1 % smaller.
constexpr int kLosslessEffort = 7;
constexpr int kLossyEffort = 6;
// The encoder's output is taken and written in pieces of this size.
constexpr std::size_t kOutputPiece = std::size_t{1} << 22;

// The distance cjxl codes a quality (1-100) at: 0.1 at 100, 0.09 more
// for every point below, and steeply more below 30 (6.4 at 30).
float distanceOfQuality(int quality)
{
    if (quality >= 30)
        return 0.1f + static_cast<float>(100 - quality) * 0.09f;
    return static_cast<float>(6.4 + std::pow(2.5, (30 - quality) / 5.0) / 6.25);
}

// The bands are copied into one picture (the encoder takes the frame whole)
// that is handed to the encoder on commit and let go as soon as it has
// taken its own copy; the file is written as the encoder gives it out.
class JxlWriter : public PictureWriter {
public:
    JxlWriter(const std::string &path, const Picture &format, int height, const SaveOptions &options)
        : file_(path), pixels_(format.sameFormat(format.width(), height))
    {
        const Metadata &metadata = format.metadata();
        const MetadataBlob *coding = metadata.find(kCodingBlob);
        const bool lossyCoding = coding && coding->bytes == bytesOf("lossy");
        if (options.quality > 0) {
            lossless_ = false;
            distance_ = distanceOfQuality(options.quality);
        } else if (metadata.format == "jxl" || metadata.format == "webp") {
            lossless_ = !lossyCoding;
        } else {
            lossless_ = metadata.format != "jpeg" && metadata.format != "heic" && metadata.format != "avif";
        }
        alpha_ = hasAlpha(format.layout());
        grey_ = format.isGrey();
        bits_ = format.bitsPerChannel() == 16 ? recordedDepth(metadata).value_or(16) : 8;
        orientation_ = format.orientation() >= 1 && format.orientation() <= 8 ? format.orientation() : 1;
        exif_ = portableExif(metadata);
        xmp_ = portableXmp(metadata);
        profile_ = colourProfileOf(metadata);
        // The encoder's memory, counted before any of it is taken: the
        // frame as 32-bit floats per channel, and beside it for lossy the
        // XYB planes and their coefficients, some 12 bytes a sample in all;
        // for lossless the modular channels as 32-bit integers several
        // times over while the transforms and the tree are tried and the
        // tokens gathered, some 40 bytes a sample (both measured on a
        // photograph at the efforts below).
        const std::uint64_t samples = static_cast<std::uint64_t>(format.width())
            * static_cast<std::uint64_t>(std::max(height, 0))
            * static_cast<std::uint64_t>(channelCount(format.layout()));
        working_ = memory::Reservation(samples * (lossless_ ? 40 : 12));
    }

    bool inOrder() const override { return false; }
    bool topDown() const override { return true; }

    void write(int first, const Picture &band, int) override
    {
        const std::size_t bytes = std::min(band.stride(), pixels_.stride());
        for (int y = 0; y < band.height(); ++y) {
            std::memcpy(pixels_.mutableRow(first + y), band.row(y), bytes);
            workDone(1);
        }
    }

    void commit() override;

private:
    void encode(JxlEncoder *encoder);

    file::OutputFile file_;
    Picture pixels_;
    memory::Reservation working_;
    bool lossless_ = true;
    float distance_ = kLossyDistance;
    bool alpha_ = false;
    bool grey_ = false;
    int bits_ = 8;
    int orientation_ = 1;
    std::vector<std::uint8_t> exif_;
    std::vector<std::uint8_t> xmp_;
    std::vector<std::uint8_t> profile_;
};

[[noreturn]] void encoderFailed(JxlEncoder *encoder)
{
    const JxlEncoderError error = JxlEncoderGetError(encoder);
    if (error == JXL_ENC_ERR_OOM)
        throw OutOfMemory();
    unsupported("the encoder refused the picture (error " + std::to_string(static_cast<int>(error)) + ")");
}

void JxlWriter::encode(JxlEncoder *encoder)
{
    const auto check = [&](JxlEncoderStatus status) {
        if (status != JXL_ENC_SUCCESS)
            encoderFailed(encoder);
    };
    const std::uint64_t width = static_cast<std::uint64_t>(pixels_.width());
    const std::uint64_t height = static_cast<std::uint64_t>(pixels_.height());
    const bool boxes = !exif_.empty() || !xmp_.empty();
    if (boxes)
        check(JxlEncoderUseBoxes(encoder));
    // Beyond level 5's bounds (sides of 2^18, 2^28 pixels) the codestream
    // says it needs level 10, as the decoders check.
    if (width > (1u << 18) || height > (1u << 18) || width * height > (1u << 28))
        check(JxlEncoderSetCodestreamLevel(encoder, 10));

    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = static_cast<std::uint32_t>(width);
    info.ysize = static_cast<std::uint32_t>(height);
    info.bits_per_sample = static_cast<std::uint32_t>(bits_);
    info.exponent_bits_per_sample = 0;
    info.num_color_channels = grey_ ? 1 : 3;
    info.num_extra_channels = alpha_ ? 1 : 0;
    info.alpha_bits = alpha_ ? static_cast<std::uint32_t>(bits_) : 0;
    info.uses_original_profile = lossless_ ? JXL_TRUE : JXL_FALSE;
    info.orientation = static_cast<JxlOrientation>(orientation_);
    check(JxlEncoderSetBasicInfo(encoder, &info));

    bool profileSet = false;
    if (!profile_.empty()) {
        profileSet = JxlEncoderSetICCProfile(encoder, profile_.data(), profile_.size()) == JXL_ENC_SUCCESS;
        if (!profileSet)
            warnings_.add(leftOutWarning("a colour profile the encoder cannot read"));
    }
    if (!profileSet) {
        JxlColorEncoding srgb{};
        JxlColorEncodingSetToSRGB(&srgb, grey_ ? JXL_TRUE : JXL_FALSE);
        check(JxlEncoderSetColorEncoding(encoder, &srgb));
    }

    JxlEncoderFrameSettings *settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    if (!settings)
        throw OutOfMemory();
    check(JxlEncoderFrameSettingsSetOption(
        settings, JXL_ENC_FRAME_SETTING_EFFORT, lossless_ ? kLosslessEffort : kLossyEffort));
    if (lossless_) {
        check(JxlEncoderSetFrameLossless(settings, JXL_TRUE));
        check(JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_KEEP_INVISIBLE, 1));
    } else {
        check(JxlEncoderSetFrameDistance(settings, distance_));
    }

    if (!exif_.empty()) {
        // The TIFF data right after the box's 4-byte offset of it.
        std::vector<std::uint8_t> box(4 + exif_.size(), 0);
        std::copy(exif_.begin(), exif_.end(), box.begin() + 4);
        check(JxlEncoderAddBox(encoder, "Exif", box.data(), box.size(), JXL_FALSE));
    }
    if (!xmp_.empty())
        check(JxlEncoderAddBox(encoder, "xml ", xmp_.data(), xmp_.size(), JXL_FALSE));
    if (boxes)
        JxlEncoderCloseBoxes(encoder);

    const JxlPixelFormat format{static_cast<std::uint32_t>(channelCount(pixels_.layout())),
        pixels_.bitsPerChannel() == 16 ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN,
        pixels_.stride()};
    check(JxlEncoderAddImageFrame(settings, &format, pixels_.bits(), pixels_.stride() * height));
    JxlEncoderCloseInput(encoder);
    // The encoder holds its own copy now.
    pixels_ = Picture();
    workDone(0);
}

void JxlWriter::commit()
{
    const JxlEncoderPtr encoder = JxlEncoderMake(nullptr);
    const JxlResizableParallelRunnerPtr runner = JxlResizableParallelRunnerMake(nullptr);
    if (!encoder || !runner)
        throw OutOfMemory();
    JxlResizableParallelRunnerSetThreads(runner.get(), threadsFor(pixels_.width(), pixels_.height()));
    if (JxlEncoderSetParallelRunner(encoder.get(), JxlResizableParallelRunner, runner.get())
        != JXL_ENC_SUCCESS)
        encoderFailed(encoder.get());
    encode(encoder.get());
    // The coding happens as the output is first asked for, all at once: one
    // unit of work, after which a stop asked for meanwhile is heard. The
    // file takes the output a piece at a time.
    expectWork(1);
    std::vector<std::uint8_t> piece(kOutputPiece);
    std::uint64_t offset = 0;
    for (bool first = true;; first = false) {
        std::uint8_t *next = piece.data();
        std::size_t room = piece.size();
        const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder.get(), &next, &room);
        if (status == JXL_ENC_ERROR)
            encoderFailed(encoder.get());
        const std::span<const std::uint8_t> out(piece.data(), piece.size() - room);
        workDone(first ? 1 : 0);
        file_.write(offset, std::span(&out, 1));
        offset += out.size();
        if (status == JXL_ENC_SUCCESS)
            break;
    }
    workDone(0);
    file_.commit();
}

} // namespace

std::unique_ptr<PictureWriter> openWriter(
    const std::string &path, const Picture &format, int height, const SaveOptions &options)
{
    if (format.width() == 0 || height == 0)
        unsupported("a picture of no pixels");
    return std::make_unique<JxlWriter>(path, format, height, options);
}

// JPEG XL holds grey and colour, with or without alpha, at any depth: 8-
// and 16-bit channels stay as they are, grey of fewer bits becomes 8, a
// transparent key alpha; palettes and BMP's layouts become 8-bit colour as
// WebP makes them (a PNG palette's tRNS alphas spelt out).
Picture storable(const Picture &picture)
{
    const Picture keyed = keyAsAlpha(picture);
    const PixelLayout layout = keyed.layout();
    const bool channels = layout == PixelLayout::Rgb || layout == PixelLayout::Rgba
        || layout == PixelLayout::Grey || layout == PixelLayout::GreyAlpha;
    if (channels && keyed.bitsPerChannel() >= 8)
        return keyed;
    if (layout == PixelLayout::Grey)
        return relaid(keyed, PixelLayout::Grey);
    return kWebpCodec.storable(keyed);
}

} // namespace velmora::jxl
