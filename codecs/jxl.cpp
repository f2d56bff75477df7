// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The JPEG XL codec, on libjxl: its decoder walks the container's boxes and
// the codestream and gives the pixels, its encoder codes them. This file
// reads: it bounds what a file may make us hold and decides the picture's
// layout. jxl_write.cpp writes, and decides how a save codes:
//
// - A picture read from a JPEG XL file is saved as it was coded: a file
//   coded in its original colour space (modular, lossless) stays lossless,
//   one coded in the format's own perceptual space (XYB, lossy) or a
//   recompressed JPEG stays lossy, at kLossyDistance, since the codestream
//   does not tell the distance it was made at. The "coding" blob carries that
//   choice from the reader to the writer.
// - A picture from another format is saved lossless, except one from a
//   lossy file (JPEG, lossy WebP, HEIC, AVIF): its pixels already carry a
//   lossy coder's noise, which a lossless coder would keep at great cost.
// - A quality asked for (--quality) always means lossy, at the distance
//   cjxl gives that quality (see distanceOfQuality).
//
// Samples of any depth are read: up to 8 bits into 8-bit channels, 9 to 15
// widened into 16-bit ones with the depth recorded (sample_depth.h), 16 as
// they are. Floating-point samples are read as 16-bit integers, clamped to
// 0-1 by the library: the program holds no floating-point pictures. The
// codestream's orientation is applied by the library as it decodes, so the
// picture stands upright (orientation 1) and the Exif kept says so too.
// An animated file is refused, as the program converts one picture.
#include "codecs/codec.h"
#include "codecs/exif.h"
#include "codecs/jxl_parts.h"
#include "codecs/sample_depth.h"

#include "base/errors.h"
#include "base/memory.h"
#include "base/progress.h"
#include "base/translation.h"

#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <jxl/resizable_parallel_runner.h>
#include <jxl/resizable_parallel_runner_cxx.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <thread>

namespace velmora {

namespace jxl {

void unsupported(const std::string &reason)
{
    throw InvalidPicture(InvalidPicture::Kind::Unsupported, kFormat, reason);
}

std::vector<std::uint8_t> bytesOf(const char *text)
{
    return {text, text + std::strlen(text)};
}

std::size_t threadsFor(std::uint64_t width, std::uint64_t height)
{
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::min<std::size_t>(JxlResizableParallelRunnerSuggestThreads(width, height), cores);
}

} // namespace jxl

namespace {

using namespace jxl;

// Bounds on a kept box (Exif, XMP) and on the colour profile: larger ones
// are left out with a warning, as a PNG chunk is.
constexpr std::size_t kMaxBoxBytes = std::size_t{1} << 24;
// What a Brotli-compressed box that is being left out may expand to before
// the file is refused: a small box can claim gigabytes.
constexpr std::uint64_t kMaxSkippedBoxBytes = std::uint64_t{1} << 28;
// A stream is read in pieces of this size.
constexpr std::size_t kStreamPiece = std::size_t{1} << 20;

constexpr std::array<std::uint8_t, 12> kContainerSignature
    = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};

[[noreturn]] void damaged(const std::string &reason)
{
    throw InvalidPicture(InvalidPicture::Kind::Damaged, kFormat, reason);
}

// Every byte of the file: a plain file's at once, a stream's as they come.
// The decoder takes the codestream in any order its boxes give it, so the
// whole file is held, and counted against the ceiling in held as it grows.
std::vector<std::uint8_t> fileBytes(ByteSource &source, memory::Reservation &held)
{
    std::vector<std::uint8_t> bytes;
    if (!source.streamed()) {
        held = memory::Reservation(source.size());
        bytes.resize(static_cast<std::size_t>(source.size()));
        bytes.resize(source.readAt(0, bytes.data(), bytes.size()));
        return bytes;
    }
    for (;;) {
        const std::size_t at = bytes.size();
        held = memory::Reservation();
        held = memory::Reservation(at + kStreamPiece);
        bytes.resize(at + kStreamPiece);
        const std::size_t got = source.readAt(at, bytes.data() + at, kStreamPiece);
        bytes.resize(at + got);
        if (got == 0)
            return bytes;
    }
}

bool plainSrgb(const JxlColorEncoding &encoding)
{
    return (encoding.color_space == JXL_COLOR_SPACE_GRAY
               || (encoding.color_space == JXL_COLOR_SPACE_RGB && encoding.primaries == JXL_PRIMARIES_SRGB))
        && encoding.white_point == JXL_WHITE_POINT_D65
        && encoding.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

// A box being taken from the decoder: its bytes so far, and whether it is
// being left out.
struct OpenBox {
    std::string name; // the blob it becomes, empty when none
    std::string kind; // as the user knows it
    std::vector<std::uint8_t> bytes;
    std::uint64_t skipped = 0;
    bool leftOut = false;
};

class JxlReader : public PictureReader {
public:
    explicit JxlReader(std::unique_ptr<ByteSource> source) : bytes_(fileBytes(*source, held_))
    {
        metadata_.format = "jxl";
        readHeaders();
        metadata_.blobs.insert(
            metadata_.blobs.begin(), {kCodingBlob, bytesOf(lossless() ? "lossless" : "lossy")});
    }

    FileFormat format() const override { return FileFormat::Jxl; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    // The codestream gives rows group by group, 256 rows of them at once
    // in no fixed order: only the whole.
    bool readsRows() const override { return false; }
    bool streamed() const override { return false; }
    bool topDown() const override { return true; }
    std::string compressionName() const override
    {
        return recompressedJpeg_ ? "recompressed jpeg" : lossless() ? "lossless" : "lossy";
    }

    Picture band(int rows, int width) const override
    {
        Picture picture(width < 0 ? width_ : width, rows, layout_, channelBits());
        picture.setMetadata(metadata_);
        return picture;
    }

    void read(int first, Picture &band, int x) override
    {
        if (whole_.isEmpty())
            whole_ = readWhole();
        const std::size_t pixelBytes = static_cast<std::size_t>(channelCount(layout_)) * (channelBits() / 8);
        for (int j = 0; j < band.height(); ++j) {
            std::uint8_t *row = band.mutableRow(j);
            if (first + j < height_)
                std::memcpy(row, whole_.row(first + j) + static_cast<std::size_t>(x) * pixelBytes,
                    static_cast<std::size_t>(band.width()) * pixelBytes);
            else
                std::memset(row, 0, band.stride());
        }
    }

    Picture readWhole() override;

private:
    int channelBits() const { return bits_ <= 8 ? 8 : 16; }
    // The decoder's own memory: a modular (lossless) frame is held whole as
    // 32-bit integers, every channel of it, alpha and extra channels
    // included; a VarDCT (lossy) one holds its coefficients whole as 32-bit
    // numbers for the three colour channels (a progressive file needs them
    // all until its last pass), its extra channels as a modular one does,
    // and beside them what comes to one more such channel (the block
    // strategies, the quantisation field, the rows in flight). Measured on a
    // 12-megapixel photograph: 12 bytes a pixel lossless, 14.5 lossy.
    std::uint64_t workingBytes() const
    {
        const int colour = layout_ == PixelLayout::Grey || layout_ == PixelLayout::GreyAlpha ? 1 : 3;
        const int vardct = originalSpace_ && !recompressedJpeg_ ? 0 : 1;
        return 4 * static_cast<std::uint64_t>(width_) * static_cast<std::uint64_t>(height_)
            * static_cast<std::uint64_t>(colour + extraChannels_ + vardct);
    }
    bool lossless() const { return originalSpace_ && !recompressedJpeg_; }

    void readHeaders();
    void takeBasicInfo(JxlDecoder *decoder);
    void takeColour(JxlDecoder *decoder);
    void openBox(JxlDecoder *decoder, OpenBox &box);
    void growBox(JxlDecoder *decoder, OpenBox &box);
    void closeBox(JxlDecoder *decoder, OpenBox &box);

    memory::Reservation held_; // the file's bytes
    std::vector<std::uint8_t> bytes_;
    int width_ = 0;
    int height_ = 0;
    int bits_ = 8; // of the colour samples
    int alphaBits_ = 0;
    bool floating_ = false;
    int extraChannels_ = 0;
    bool originalSpace_ = false; // coded in the file's colour space, not XYB
    bool recompressedJpeg_ = false;
    PixelLayout layout_ = PixelLayout::Rgb;
    Metadata metadata_;
    Picture whole_;
};

// The headers and the boxes, without a pixel: the library walks every box
// and the codestream's headers, and skips the frames, as no event asks for
// them.
void JxlReader::readHeaders()
{
    const JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
    if (!decoder)
        throw OutOfMemory();
    if (JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_BOX)
            != JXL_DEC_SUCCESS
        || JxlDecoderSetDecompressBoxes(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS
        || JxlDecoderSetInput(decoder.get(), bytes_.data(), bytes_.size()) != JXL_DEC_SUCCESS)
        damaged("a library that refuses its settings");
    bool basic = false;
    bool colour = false;
    OpenBox box;
    // Each event takes bytes of the file, or output a box's growth is
    // bounded by: the loop ends.
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
        switch (status) {
        case JXL_DEC_BASIC_INFO:
            takeBasicInfo(decoder.get());
            basic = true;
            break;
        case JXL_DEC_COLOR_ENCODING:
            takeColour(decoder.get());
            colour = true;
            break;
        case JXL_DEC_BOX:
            closeBox(decoder.get(), box);
            openBox(decoder.get(), box);
            break;
        case JXL_DEC_BOX_NEED_MORE_OUTPUT:
            growBox(decoder.get(), box);
            break;
        case JXL_DEC_SUCCESS:
            closeBox(decoder.get(), box);
            return;
        case JXL_DEC_NEED_MORE_INPUT:
            // The pixels' reading tells what the cut leaves of the picture;
            // a box cut short is left out.
            if (!basic || !colour)
                damaged("the file ends inside its headers");
            return;
        default:
            damaged(basic ? "a broken box or frame header" : "a broken header");
        }
    }
}

void JxlReader::takeBasicInfo(JxlDecoder *decoder)
{
    JxlBasicInfo info;
    if (JxlDecoderGetBasicInfo(decoder, &info) != JXL_DEC_SUCCESS)
        damaged("a broken header");
    if (info.have_animation)
        unsupported("an animated picture");
    if (info.xsize == 0 || info.ysize == 0)
        damaged("a picture of no pixels");
    // The library turns the picture upright as it decodes: orientations 5
    // to 8 swap the sides.
    const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
    const std::uint64_t width = turned ? info.ysize : info.xsize;
    const std::uint64_t height = turned ? info.xsize : info.ysize;
    if (width * height > kMaxPixelCount)
        throw PictureTooLarge(static_cast<long long>(width), static_cast<long long>(height));
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
    floating_ = info.exponent_bits_per_sample > 0;
    bits_ = floating_ ? 16 : static_cast<int>(std::clamp<std::uint32_t>(info.bits_per_sample, 1, 16));
    alphaBits_ = static_cast<int>(std::min<std::uint32_t>(info.alpha_bits, 16));
    extraChannels_ = static_cast<int>(std::min<std::uint32_t>(info.num_extra_channels, 256));
    const bool grey = info.num_color_channels == 1;
    layout_ = grey ? (alphaBits_ ? PixelLayout::GreyAlpha : PixelLayout::Grey)
                   : (alphaBits_ ? PixelLayout::Rgba : PixelLayout::Rgb);
    // Coded in the original colour space: modular, which is how a
    // lossless file is coded (or a recompressed JPEG); XYB is lossy.
    originalSpace_ = info.uses_original_profile;
    if (bits_ > 8 && bits_ < 16)
        metadata_.blobs.push_back({kDepthBlobName, {static_cast<std::uint8_t>(bits_)}});
    // What the picture and the decoder will take, refused now, from the
    // header, rather than once the decoder has started to take it.
    memory::require(width * height * static_cast<std::uint64_t>(channelCount(layout_) * (channelBits() / 8))
        + workingBytes());
}

// The colour space of the pixels the decoder gives: nothing where it is
// plain sRGB, so that a save does not grow a profile the file never had;
// the ICC profile otherwise, the file's own or the library's rendering of
// the space the codestream names.
void JxlReader::takeColour(JxlDecoder *decoder)
{
    JxlColorEncoding encoding{};
    if (JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoding)
            == JXL_DEC_SUCCESS
        && plainSrgb(encoding))
        return;
    std::size_t size = 0;
    if (JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size)
        != JXL_DEC_SUCCESS)
        return;
    if (size > kMaxBoxBytes) {
        warnings_.add(leftOutWarning(
            "the colour profile of " + std::to_string((size + (1 << 20) - 1) >> 20) + " MiB (over 16 MiB)"));
        return;
    }
    std::vector<std::uint8_t> profile(size);
    if (JxlDecoderGetColorAsICCProfile(
            decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, profile.data(), profile.size())
        == JXL_DEC_SUCCESS)
        metadata_.blobs.push_back({kIccBlobName, std::move(profile)});
}

// Exif and XMP boxes, Brotli-compressed or not, are taken up to
// kMaxBoxBytes; a file that holds a JPEG's reconstruction data is a
// recompressed JPEG, whose pixels were lossy. The rest is the library's.
void JxlReader::openBox(JxlDecoder *decoder, OpenBox &box)
{
    box = OpenBox{};
    JxlBoxType type;
    if (JxlDecoderGetBoxType(decoder, type, JXL_TRUE) != JXL_DEC_SUCCESS)
        return;
    const std::string name(type, 4);
    if (name == "jbrd")
        recompressedJpeg_ = true;
    if (name == "Exif") {
        box.name = kExifBlobName;
        box.kind = "the Exif box";
    } else if (name == "xml ") {
        box.name = kXmpBlobName;
        box.kind = "the XMP box";
    } else {
        return;
    }
    if (metadata_.find(box.name)) {
        warnings_.add(leftOutWarning(box.kind + "es after the first"));
        box.name.clear();
        return;
    }
    std::uint64_t raw = 0;
    JxlDecoderGetBoxSizeRaw(decoder, &raw);
    // A compressed box's size is known only once it is expanded: it starts
    // at its compressed size and grows.
    box.bytes.resize(static_cast<std::size_t>(std::clamp<std::uint64_t>(raw, 1 << 12, kMaxBoxBytes)));
    if (JxlDecoderSetBoxBuffer(decoder, box.bytes.data(), box.bytes.size()) != JXL_DEC_SUCCESS)
        damaged("a library that refuses a box");
}

void JxlReader::growBox(JxlDecoder *decoder, OpenBox &box)
{
    const std::size_t unused = JxlDecoderReleaseBoxBuffer(decoder);
    const std::size_t used = box.bytes.size() - unused;
    if (box.name.empty() || box.bytes.size() >= kMaxBoxBytes) {
        // Left out: what is still to come is read into the same bytes and
        // dropped, up to a bound.
        if (!box.leftOut && !box.name.empty())
            warnings_.add(leftOutWarning(box.kind + " over 16 MiB"));
        box.leftOut = true;
        box.skipped += used;
        if (box.skipped > kMaxSkippedBoxBytes)
            damaged("a compressed box that expands beyond 256 MiB");
        box.bytes.resize(std::max<std::size_t>(box.bytes.size(), 1 << 16));
        JxlDecoderSetBoxBuffer(decoder, box.bytes.data(), box.bytes.size());
        return;
    }
    box.bytes.resize(std::min(box.bytes.size() * 2, kMaxBoxBytes));
    JxlDecoderSetBoxBuffer(decoder, box.bytes.data() + used, box.bytes.size() - used);
}

void JxlReader::closeBox(JxlDecoder *decoder, OpenBox &box)
{
    const std::size_t unused = JxlDecoderReleaseBoxBuffer(decoder);
    if (box.name.empty() || box.leftOut)
        return;
    box.bytes.resize(box.bytes.size() - unused);
    if (box.name == kExifBlobName) {
        // The box starts with the offset of the TIFF data after its first
        // 4 bytes (0 as a rule). The codestream's orientation is the
        // picture's, applied already: the Exif one is set to match.
        if (box.bytes.size() < 4)
            return;
        const std::uint64_t offset = (std::uint64_t{box.bytes[0]} << 24) | (std::uint64_t{box.bytes[1]} << 16)
            | (std::uint64_t{box.bytes[2]} << 8) | box.bytes[3];
        if (offset > box.bytes.size() - 4) {
            warnings_.add(leftOutWarning("an Exif box whose data lies outside it"));
            return;
        }
        metadata_.blobs.push_back(
            {box.name, exifUpright(std::span(box.bytes).subspan(4 + static_cast<std::size_t>(offset)))});
    } else {
        metadata_.blobs.push_back({box.name, std::move(box.bytes)});
    }
    box.name.clear();
}

// Where the decoder's rows go: straight into the picture, from whichever of
// the library's threads renders them, with the rows each has filled counted
// so that a cut file's missing rows are known.
struct RowSink {
    std::uint8_t *bits = nullptr;
    std::size_t stride = 0;
    std::size_t pixelBytes = 0;
    int channels = 0;
    int colourBits = 16; // 9-15: snapped to the exact widened values
    int alphaBits = 16;
    std::unique_ptr<std::atomic<std::uint32_t>[]> filled;
    std::atomic<std::uint64_t> pixels{0};

    static void take(void *opaque, std::size_t x, std::size_t y, std::size_t count, const void *pixels)
    {
        auto &sink = *static_cast<RowSink *>(opaque);
        std::uint8_t *out = sink.bits + y * sink.stride + x * sink.pixelBytes;
        std::memcpy(out, pixels, count * sink.pixelBytes);
        if (sink.colourBits < 16 || sink.alphaBits < 16)
            sink.snap(reinterpret_cast<std::uint16_t *>(out), count);
        sink.filled[y].fetch_add(static_cast<std::uint32_t>(count), std::memory_order_relaxed);
        sink.pixels.fetch_add(count, std::memory_order_relaxed);
    }

    // The library scales a 9-15-bit sample to 16 bits through floating
    // point, which may round one off where widenedSample is exact: back to
    // the file's value (the nearest, which is exact) and widened again.
    void snap(std::uint16_t *samples, std::size_t count) const
    {
        const int alpha = channels == 2 || channels == 4 ? channels - 1 : -1;
        for (std::size_t i = 0; i < count; ++i)
            for (int c = 0; c < channels; ++c) {
                const int bits = c == alpha ? alphaBits : colourBits;
                if (bits < 16) {
                    std::uint16_t &v
                        = samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
                    v = widenedSample(narrowedSample(v, bits), bits);
                }
            }
    }
};

Picture JxlReader::readWhole()
{
    const memory::Reservation working(workingBytes());
    Picture picture = band(height_, width_);
    const int channels = channelCount(layout_);
    RowSink sink;
    sink.bits = picture.bitsForOverwrite();
    sink.stride = picture.stride();
    sink.channels = channels;
    sink.pixelBytes = static_cast<std::size_t>(channels) * (channelBits() / 8);
    if (channelBits() == 16) {
        sink.colourBits = bits_;
        sink.alphaBits = alphaBits_ > 8 && alphaBits_ < 16 ? alphaBits_ : 16;
    }
    sink.filled = std::make_unique<std::atomic<std::uint32_t>[]>(static_cast<std::size_t>(height_));
    const JxlPixelFormat format{static_cast<std::uint32_t>(channels),
        channelBits() == 8 ? JXL_TYPE_UINT8 : JXL_TYPE_UINT16, JXL_NATIVE_ENDIAN, 0};

    const JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
    const JxlResizableParallelRunnerPtr runner = JxlResizableParallelRunnerMake(nullptr);
    if (!decoder || !runner)
        throw OutOfMemory();
    JxlResizableParallelRunnerSetThreads(runner.get(), threadsFor(width_, height_));
    if (JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS
        || JxlDecoderSetParallelRunner(decoder.get(), JxlResizableParallelRunner, runner.get())
            != JXL_DEC_SUCCESS
        || JxlDecoderSetUnpremultiplyAlpha(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS)
        damaged("a library that refuses its settings");

    // For work that reports its rows and may be stopped, the bytes are
    // given a part at a time: the library decodes each group as its bytes
    // arrive, and between the parts the rows done are reported.
    const bool inSteps = CurrentWork::get() != nullptr;
    const std::size_t step
        = inSteps ? std::max<std::size_t>(bytes_.size() / 64, std::size_t{1} << 16) : bytes_.size();
    std::size_t given = std::min(step, bytes_.size());
    if (JxlDecoderSetInput(decoder.get(), bytes_.data(), given) != JXL_DEC_SUCCESS)
        damaged("a library that refuses its input");
    int reported = 0;
    bool cut = false;
    // The rows the library gave, or the share of the bytes it has taken,
    // whichever is more: it gives a modular picture's rows only once the
    // groups they need are whole, often all at the very end.
    const auto report = [&] {
        const auto rows = static_cast<int>(std::max<std::uint64_t>(
            sink.pixels.load(std::memory_order_relaxed) / static_cast<std::uint64_t>(width_),
            static_cast<std::uint64_t>(height_ - 1) * given / bytes_.size()));
        if (rows > reported)
            workDone(rows - reported);
        reported = std::max(reported, rows);
    };
    for (bool done = false; !done;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
        switch (status) {
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
            if (JxlDecoderSetImageOutCallback(decoder.get(), &format, RowSink::take, &sink)
                != JXL_DEC_SUCCESS)
                damaged("a library that refuses the picture's layout");
            break;
        case JXL_DEC_FULL_IMAGE:
        case JXL_DEC_SUCCESS:
            done = true;
            break;
        case JXL_DEC_NEED_MORE_INPUT: {
            if (given == bytes_.size()) {
                // Cut short: the library renders what the bytes it had
                // give, groups not yet at their last pass blurred, those
                // it never reached not at all.
                cut = JxlDecoderFlushImage(decoder.get()) == JXL_DEC_SUCCESS;
                if (!cut)
                    damaged("the file ends before any of its picture");
                done = true;
                break;
            }
            report();
            const std::size_t unread = JxlDecoderReleaseInput(decoder.get());
            const std::size_t from = given - unread;
            given = std::min(given + step, bytes_.size());
            JxlDecoderSetInput(decoder.get(), bytes_.data() + from, given - from);
            break;
        }
        default:
            damaged("picture data that is broken");
        }
    }
    report();
    // Every row the file's bytes gave whole is kept; from the first row
    // that lacks pixels to the last, the rows are zero, as a cut file's
    // missing rows are in every format.
    int first = -1;
    int last = -1;
    for (int y = 0; y < height_; ++y)
        if (sink.filled[static_cast<std::size_t>(y)].load(std::memory_order_relaxed)
            < static_cast<std::uint32_t>(width_)) {
            if (first < 0)
                first = y;
            last = y;
        }
    if (first == 0 && last == height_ - 1)
        damaged("the file ends before any row of its picture");
    if (cut)
        warnings_.add(translate(
            "velmora::Warnings", "ファイルが途中で切れています: 画像の一部がぼやけているか欠けています"));
    if (first >= 0) {
        for (int y = first; y <= last; ++y)
            std::memset(sink.bits + static_cast<std::size_t>(y) * sink.stride, 0, sink.stride);
        warnings_.add(missingRowsWarning(first, last, height_));
    }
    workDone(height_ - reported);
    return picture;
}

bool sniffJxl(std::span<const std::uint8_t> first)
{
    if (first.size() >= 2 && first[0] == 0xFF && first[1] == 0x0A)
        return true;
    return first.size() >= kContainerSignature.size()
        && std::equal(kContainerSignature.begin(), kContainerSignature.end(), first.begin());
}

std::unique_ptr<PictureReader> openJxlReader(std::unique_ptr<ByteSource> source)
{
    return std::make_unique<JxlReader>(std::move(source));
}

} // namespace

const Codec kJxlCodec{FileFormat::Jxl, "jxl", sniffJxl, openJxlReader, jxl::openWriter, jxl::storable, false};

} // namespace velmora
