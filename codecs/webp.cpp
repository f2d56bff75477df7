// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The WebP codec, on libwebp: its demuxer checks the RIFF structure and
// finds the chunks, its decoder and encoder do the pixels, its muxer puts
// the kept chunks around a new bitstream. This file bounds what a file may
// make us hold, decides the picture's layout, and decides how a save codes:
//
// - A picture read from a WebP file is saved as it was coded: lossless
//   stays lossless, lossy stays lossy (at kLossyQuality, since a lossy
//   bitstream does not tell the quality it was made at). The "coding" blob
//   carries that choice from the reader to the writer.
// - A picture from another format is saved lossless, except one from a
//   JPEG file: its pixels already carry a lossy coder's noise, which a
//   lossless coder would keep at great cost, so it is saved lossy at
//   kLossyQuality, as a JPEG made from another format is saved at 90.
// - A quality asked for (--quality) always means lossy at that quality.
//
// Lossless is saved in the encoder's exact mode, so that the colour under
// fully transparent pixels is kept and the pixels read back are those
// saved, bit for bit; its settings are fixed, so a picture gives the same
// file on every system. WebP holds 8-bit colour with or without alpha, the
// ICC profile, Exif and XMP; an animated file is refused, as the program
// converts one picture.
#include "codecs/codec.h"
#include "codecs/colour_profile.h"
#include "codecs/exif.h"
#include "codecs/palette_colour.h"

#include "base/errors.h"
#include "base/file.h"
#include "base/memory.h"
#include "base/progress.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <map>

namespace velmora {

namespace {

constexpr const char *kFormat = "WebP";
// What a save without a quality of its own codes a lossy picture at.
constexpr int kLossyQuality = 90;
constexpr const char *kCodingBlob = "coding";
// Bounds on a kept chunk, as on a PNG chunk: larger ones are dropped.
constexpr std::size_t kMaxChunkBytes = std::size_t{1} << 24;
// A stream is read in pieces of this size, so that what a header claims
// is never set aside before the bytes arrive.
constexpr std::size_t kStreamPiece = std::size_t{1} << 20;
// The chunks kept as blobs under their own names.
constexpr std::array<const char *, 3> kKeptChunks = {"ICCP", "EXIF", "XMP "};

constexpr char kXmpPrefix[] = "http://ns.adobe.com/xap/1.0/"; // with its NUL, as JPEG's APP1 holds it

std::uint32_t le32(const std::uint8_t *p)
{
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16)
        | (std::uint32_t{p[3]} << 24);
}

[[noreturn]] void damaged(const std::string &reason)
{
    throw InvalidPicture(InvalidPicture::Kind::Damaged, kFormat, reason);
}

bool startsWith(const std::vector<std::uint8_t> &bytes, const void *prefix, std::size_t size)
{
    return bytes.size() >= size && std::memcmp(bytes.data(), prefix, size) == 0;
}

// The bytes of the RIFF file, as many as its header says it holds: from a
// plain file, only once they are known to be there; from a stream, as they
// come. Bytes after the RIFF's end are not the picture's and stay unread.
std::vector<std::uint8_t> riffBytes(ByteSource &source)
{
    std::array<std::uint8_t, 12> header{};
    if (source.readAt(0, header.data(), header.size()) != header.size())
        damaged("the file ends inside its header");
    if (std::memcmp(header.data(), "RIFF", 4) != 0 || std::memcmp(header.data() + 8, "WEBP", 4) != 0)
        damaged("no RIFF WEBP header");
    const std::uint64_t total = std::uint64_t{le32(header.data() + 4)} + 8;
    if (total < 12 + 8)
        damaged("a RIFF size too small to hold a picture");
    const auto cut = [] { damaged("the file ends before the size its RIFF header gives"); };
    if (!source.streamed()) {
        if (total > source.size())
            cut();
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(total));
        std::copy(header.begin(), header.end(), bytes.begin());
        if (source.readAt(12, bytes.data() + 12, bytes.size() - 12) != bytes.size() - 12)
            cut();
        return bytes;
    }
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    while (bytes.size() < total) {
        const std::size_t want
            = static_cast<std::size_t>(std::min<std::uint64_t>(kStreamPiece, total - bytes.size()));
        const std::size_t at = bytes.size();
        bytes.resize(at + want);
        const std::size_t got = source.readAt(at, bytes.data() + at, want);
        bytes.resize(at + got);
        if (got == 0)
            cut();
    }
    return bytes;
}

struct Demuxer {
    WebPDemuxer *demux = nullptr;
    ~Demuxer() { WebPDemuxDelete(demux); }
};

class WebpReader : public PictureReader {
public:
    explicit WebpReader(std::unique_ptr<ByteSource> source) : bytes_(riffBytes(*source))
    {
        // The demuxer walks every chunk: each must lie within the RIFF,
        // which lies within the file, before any pixel is decoded.
        const WebPData data{bytes_.data(), bytes_.size()};
        WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
        Demuxer demuxer{WebPDemuxPartial(&data, &state)};
        if (!demuxer.demux || state == WEBP_DEMUX_PARSE_ERROR)
            damaged("a broken chunk structure");
        if (state != WEBP_DEMUX_DONE)
            damaged("a chunk that runs past the end of the file");
        if ((WebPDemuxGetI(demuxer.demux, WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG) != 0
            || WebPDemuxGetI(demuxer.demux, WEBP_FF_FRAME_COUNT) > 1)
            throw InvalidPicture(InvalidPicture::Kind::Unsupported, kFormat, "an animated picture");
        WebPBitstreamFeatures features{};
        const VP8StatusCode status = WebPGetFeatures(bytes_.data(), bytes_.size(), &features);
        if (status != VP8_STATUS_OK)
            fail(status);
        if (features.has_animation)
            throw InvalidPicture(InvalidPicture::Kind::Unsupported, kFormat, "an animated picture");
        if (features.width <= 0 || features.height <= 0)
            damaged("a picture of no pixels");
        if (static_cast<std::uint64_t>(features.width) * static_cast<std::uint64_t>(features.height)
            > kMaxPixelCount)
            throw PictureTooLarge(features.width, features.height);
        width_ = features.width;
        height_ = features.height;
        alpha_ = features.has_alpha != 0;
        metadata_.format = "webp";
        // The library names a lossless bitstream 2 and a lossy one, with
        // or without alpha, 1 (0 is left for animations, refused above).
        lossless_ = features.format == 2;
        const bool lossless = lossless_;
        metadata_.blobs.push_back({kCodingBlob, lossless ? bytesOf("lossless") : bytesOf("lossy")});
        // The first chunk of each kept kind, up to kMaxChunkBytes; what is
        // left out is warned of.
        for (const char *name : kKeptChunks) {
            const std::string kind = std::string(name) == "XMP " ? "XMP" : name;
            WebPChunkIterator chunk{};
            if (WebPDemuxGetChunk(demuxer.demux, name, 1, &chunk)) {
                if (chunk.chunk.size <= kMaxChunkBytes)
                    metadata_.blobs.push_back(
                        {name, {chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size}});
                else
                    warnings_.add(leftOutWarning("the " + kind + " chunk of "
                        + std::to_string((chunk.chunk.size + (1 << 20) - 1) >> 20) + " MiB (over 16 MiB)"));
                if (chunk.num_chunks > 1)
                    warnings_.add(leftOutWarning("the " + kind + " chunks after the first"));
                WebPDemuxReleaseChunkIterator(&chunk);
            }
        }
        if (const MetadataBlob *exif = metadata_.find("EXIF")) {
            // Some writers keep the "Exif\0\0" of JPEG's APP1 before the TIFF data.
            orientation_ = exifOrientation(exifWithoutPrefix(exif->bytes));
        }
    }

    FileFormat format() const override { return FileFormat::Webp; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    // The bitstream gives no rows before the whole is decoded.
    bool readsRows() const override { return false; }
    // The bytes are all in memory once the headers are read.
    bool streamed() const override { return false; }
    bool topDown() const override { return true; }
    std::string compressionName() const override { return lossless_ ? "VP8L" : "VP8"; }

    Picture band(int rows, int width) const override
    {
        Picture picture(width < 0 ? width_ : width, rows, alpha_ ? PixelLayout::Rgba : PixelLayout::Rgb, 8);
        picture.setMetadata(metadata_);
        picture.setOrientation(orientation_);
        return picture;
    }

    void read(int first, Picture &band, int x) override
    {
        if (whole_.isEmpty())
            whole_ = readWhole();
        const std::size_t bytes = static_cast<std::size_t>(band.width()) * (alpha_ ? 4 : 3);
        for (int j = 0; j < band.height(); ++j) {
            std::uint8_t *row = band.mutableRow(j);
            if (first + j < height_)
                std::memcpy(
                    row, whole_.row(first + j) + static_cast<std::size_t>(x) * (alpha_ ? 4 : 3), bytes);
            else
                std::memset(row, 0, band.stride());
        }
    }

    Picture readWhole() override
    {
        Picture picture = band(height_, width_);
        // The decoder's own memory counts against the ceiling beside the
        // picture it decodes into: a lossless bitstream's pixels whole
        // (which later ones may copy from, however far back), a lossy
        // one's alpha plane and a few rows of each plane.
        const std::uint64_t pixels = static_cast<std::uint64_t>(width_) * static_cast<std::uint64_t>(height_);
        const std::uint64_t rows = static_cast<std::uint64_t>(width_) * 64;
        const memory::Reservation working(lossless_ ? 4 * (pixels + rows) : (alpha_ ? pixels : 0) + 2 * rows);
        WebPDecoderConfig config;
        if (!WebPInitDecoderConfig(&config))
            damaged("a library of another version");
        config.options.use_threads = 1;
        config.output.colorspace = alpha_ ? MODE_RGBA : MODE_RGB;
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = picture.mutableBits();
        config.output.u.RGBA.stride = static_cast<int>(picture.stride());
        config.output.u.RGBA.size = picture.stride() * static_cast<std::size_t>(height_);
        const VP8StatusCode status
            = CurrentWork::get() ? decodeInSteps(config) : WebPDecode(bytes_.data(), bytes_.size(), &config);
        WebPFreeDecBuffer(&config.output);
        if (status != VP8_STATUS_OK)
            fail(status);
        return picture;
    }

private:
    static std::vector<std::uint8_t> bytesOf(const char *text) { return {text, text + std::strlen(text)}; }

    // The same decoding, handed the bytes a part at a time, for work that
    // reports its rows and may be stopped between the parts. The decoder
    // reads the parts where they lie (no copy); the pixels are the same.
    VP8StatusCode decodeInSteps(WebPDecoderConfig &config)
    {
        const std::unique_ptr<WebPIDecoder, decltype(&WebPIDelete)> decoder(
            WebPIDecode(nullptr, 0, &config), WebPIDelete);
        if (!decoder)
            throw OutOfMemory();
        constexpr std::size_t kSteps = 64;
        const std::size_t step = std::max<std::size_t>(bytes_.size() / kSteps, std::size_t{1} << 16);
        VP8StatusCode status = VP8_STATUS_SUSPENDED;
        int reported = 0;
        for (std::size_t given = 0; given < bytes_.size() && status == VP8_STATUS_SUSPENDED;) {
            given = std::min(bytes_.size(), given + step);
            status = WebPIUpdate(decoder.get(), bytes_.data(), given);
            int rows = 0;
            WebPIDecGetRGB(decoder.get(), &rows, nullptr, nullptr, nullptr);
            rows = std::max(rows, reported);
            workDone(rows - reported);
            reported = rows;
        }
        return status == VP8_STATUS_SUSPENDED ? VP8_STATUS_NOT_ENOUGH_DATA : status;
    }

    [[noreturn]] static void fail(VP8StatusCode status)
    {
        switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY:
            throw OutOfMemory();
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            throw InvalidPicture(InvalidPicture::Kind::Unsupported, kFormat, "a feature of the bitstream");
        case VP8_STATUS_NOT_ENOUGH_DATA:
            damaged("the bitstream ends before its picture does");
        default:
            damaged("picture data that is broken or cut short");
        }
    }

    std::vector<std::uint8_t> bytes_;
    int width_ = 0;
    int height_ = 0;
    bool alpha_ = false;
    bool lossless_ = false;
    int orientation_ = 1;
    Metadata metadata_;
    Picture whole_;
};

bool sniffWebp(std::span<const std::uint8_t> first)
{
    return first.size() >= 12 && std::memcmp(first.data(), "RIFF", 4) == 0
        && std::memcmp(first.data() + 8, "WEBP", 4) == 0;
}

std::unique_ptr<PictureReader> openWebpReader(std::unique_ptr<ByteSource> source)
{
    return std::make_unique<WebpReader>(std::move(source));
}

// The chunks a saved file holds, from the picture's blobs: a WebP file's
// own as they were; a PNG's eXIf, a JPEG's Exif and XMP, and the colour
// profile of any format as the same data in WebP's chunks. The rest of another format's
// metadata has no place in a WebP file and stays behind.
std::map<std::string, std::vector<std::uint8_t>> chunksFor(const Metadata &metadata)
{
    std::map<std::string, std::vector<std::uint8_t>> chunks;
    if (metadata.format == "webp") {
        for (const MetadataBlob &blob : metadata.blobs)
            if (std::find_if(kKeptChunks.begin(), kKeptChunks.end(),
                    [&](const char *name) { return blob.name == name; })
                != kKeptChunks.end())
                chunks.emplace(blob.name, blob.bytes);
        return chunks;
    }
    for (const MetadataBlob &blob : metadata.blobs) {
        if (blob.name == "eXIf")
            chunks.emplace("EXIF", blob.bytes);
        else if (blob.name == "APP1" && !exifAfterPrefix(blob.bytes).empty()) {
            const std::span<const std::uint8_t> tiff = exifAfterPrefix(blob.bytes);
            chunks.emplace("EXIF", std::vector<std::uint8_t>(tiff.begin(), tiff.end()));
        } else if (blob.name == "APP1" && startsWith(blob.bytes, kXmpPrefix, sizeof kXmpPrefix))
            chunks.emplace(
                "XMP ", std::vector<std::uint8_t>(blob.bytes.begin() + sizeof kXmpPrefix, blob.bytes.end()));
    }
    if (std::vector<std::uint8_t> profile = colourProfileOf(metadata); !profile.empty())
        chunks.emplace("ICCP", std::move(profile));
    return chunks;
}

struct EncoderPicture {
    WebPPicture picture;
    EncoderPicture() { WebPPictureInit(&picture); }
    ~EncoderPicture() { WebPPictureFree(&picture); }
    EncoderPicture(const EncoderPicture &) = delete;
    EncoderPicture &operator=(const EncoderPicture &) = delete;
};

struct EncodedBytes {
    WebPMemoryWriter writer;
    EncodedBytes() { WebPMemoryWriterInit(&writer); }
    ~EncodedBytes() { WebPMemoryWriterClear(&writer); }
    EncodedBytes(const EncodedBytes &) = delete;
    EncodedBytes &operator=(const EncodedBytes &) = delete;
};

struct Muxer {
    WebPMux *mux = nullptr;
    WebPData assembled{};
    ~Muxer()
    {
        WebPDataClear(&assembled);
        WebPMuxDelete(mux);
    }
};

// The rows go straight into the encoder's own ARGB picture, each band to
// its place, so bands may come from several threads in any order; the
// whole is encoded on commit, as the format codes the picture as one.
class WebpWriter : public PictureWriter {
public:
    WebpWriter(const std::string &path, const Picture &format, int height, const SaveOptions &options)
        : file_(path), chunks_(chunksFor(format.metadata()))
    {
        const Metadata &metadata = format.metadata();
        if (options.quality > 0) {
            lossless_ = false;
            quality_ = options.quality;
        } else if (metadata.format == "webp") {
            const MetadataBlob *coding = metadata.find(kCodingBlob);
            lossless_ = !coding || coding->bytes != std::vector<std::uint8_t>{'l', 'o', 's', 's', 'y'};
        } else {
            lossless_ = metadata.format != "jpeg";
        }
        if (!lossless_ && quality_ == 0)
            quality_ = kLossyQuality;
        alpha_ = hasAlpha(format.layout());
        // The encoder's memory, counted before any of it is taken: its ARGB
        // picture, and for lossless a transformed copy and a hash chain of
        // as many words, for lossy the picture's planes.
        const std::uint64_t pixels
            = static_cast<std::uint64_t>(format.width()) * static_cast<std::uint64_t>(std::max(height, 0));
        working_ = memory::Reservation(pixels * (lossless_ ? 12 : 7));
        WebPPicture &picture = encoder_.picture;
        picture.use_argb = 1;
        picture.width = format.width();
        picture.height = height;
        if (!WebPPictureAlloc(&picture))
            throw OutOfMemory();
    }

    bool inOrder() const override { return false; }
    bool topDown() const override { return true; }

    void write(int first, const Picture &band, int) override
    {
        const WebPPicture &picture = encoder_.picture;
        const int n = alpha_ ? 4 : 3;
        for (int y = 0; y < band.height(); ++y) {
            const std::uint8_t *in = band.row(y);
            std::uint32_t *out = picture.argb + static_cast<std::size_t>(first + y) * picture.argb_stride;
            for (int x = 0; x < picture.width; ++x, in += n)
                out[x] = (std::uint32_t{alpha_ ? in[3] : std::uint8_t{255}} << 24)
                    | (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
            workDone(1);
        }
    }

    void commit() override
    {
        WebPConfig config;
        if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, static_cast<float>(lossless_ ? 75 : quality_)))
            fail(VP8_ENC_ERROR_INVALID_CONFIGURATION);
        if (lossless_) {
            // The library's default effort (method 4, quality 75), fixed
            // here so that a new default cannot change the files.
            config.lossless = 1;
            config.exact = 1;
            config.method = 4;
        }
        config.thread_level = 1;
        EncodedBytes encoded;
        WebPPicture &picture = encoder_.picture;
        picture.writer = WebPMemoryWrite;
        picture.custom_ptr = &encoded.writer;
        // Coding is most of a save's time; the library tells how far it has
        // gone in hundredths, from whichever of its threads codes.
        EncodingProgress progress{CurrentWork::get()};
        if (progress.work) {
            progress.work->expect(100);
            picture.progress_hook = EncodingProgress::report;
            picture.user_data = &progress;
        }
        if (!WebPEncode(&config, &picture)) {
            if (picture.error_code == VP8_ENC_ERROR_USER_ABORT)
                throw Cancelled();
            fail(picture.error_code);
        }
        const std::span<const std::uint8_t> bitstream(encoded.writer.mem, encoded.writer.size);
        if (chunks_.empty()) {
            file_.write(0, std::span(&bitstream, 1));
        } else {
            // The muxer writes the extended header and its flags.
            Muxer muxer;
            const WebPData image{encoded.writer.mem, encoded.writer.size};
            muxer.mux = WebPMuxCreate(&image, 0);
            if (!muxer.mux)
                throw OutOfMemory();
            for (const auto &[name, bytes] : chunks_) {
                const WebPData chunk{bytes.data(), bytes.size()};
                if (WebPMuxSetChunk(muxer.mux, name.c_str(), &chunk, 0) != WEBP_MUX_OK)
                    throw OutOfMemory();
            }
            if (WebPMuxAssemble(muxer.mux, &muxer.assembled) != WEBP_MUX_OK)
                throw OutOfMemory();
            const std::span<const std::uint8_t> whole(muxer.assembled.bytes, muxer.assembled.size);
            file_.write(0, std::span(&whole, 1));
        }
        file_.commit();
    }

private:
    struct EncodingProgress {
        Progress *work;
        std::atomic<int> percent{0};

        // Zero stops the coding.
        static int report(int percent, const WebPPicture *picture)
        {
            auto &self = *static_cast<EncodingProgress *>(picture->user_data);
            if (self.work->cancelled())
                return 0;
            const int before = self.percent.exchange(percent);
            if (percent > before)
                self.work->advance(percent - before);
            return 1;
        }
    };

    [[noreturn]] static void fail(WebPEncodingError error)
    {
        if (error == VP8_ENC_ERROR_OUT_OF_MEMORY || error == VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY)
            throw OutOfMemory();
        throw InvalidPicture(InvalidPicture::Kind::Unsupported, kFormat,
            "the encoder refused the picture (error " + std::to_string(static_cast<int>(error)) + ")");
    }

    file::OutputFile file_;
    std::map<std::string, std::vector<std::uint8_t>> chunks_;
    memory::Reservation working_;
    EncoderPicture encoder_;
    bool lossless_ = true;
    int quality_ = 0;
    bool alpha_ = false;
};

std::unique_ptr<PictureWriter> openWebpWriter(
    const std::string &path, const Picture &format, int height, const SaveOptions &options)
{
    // Refused before the file is made: the format's own limits.
    if (format.width() > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION)
        throw InvalidPicture(InvalidPicture::Kind::Unsupported, kFormat, "a side longer than 16383 pixels");
    if (format.width() == 0 || height == 0)
        throw InvalidPicture(InvalidPicture::Kind::Unsupported, kFormat, "a picture of no pixels");
    return std::make_unique<WebpWriter>(path, format, height, options);
}

// WebP holds 8-bit colour with or without alpha: grey becomes colour, a
// transparent key alpha, 16 bits narrow, a palette's colours are spelt out
// (with a PNG palette's tRNS alphas), BMP's layouts become colour.
Picture storableAsWebp(const Picture &picture)
{
    const Picture keyed = keyAsAlpha(picture);
    const PixelLayout layout = keyed.layout();
    if ((layout == PixelLayout::Rgb || layout == PixelLayout::Rgba) && keyed.bitsPerChannel() == 8)
        return keyed;
    if (layout == PixelLayout::Rgba || layout == PixelLayout::GreyAlpha)
        return relaid(keyed, PixelLayout::Rgba);
    if (layout == PixelLayout::Indexed)
        return paletteInColour(keyed);
    return relaid(keyed, PixelLayout::Rgb);
}

} // namespace

const Codec kWebpCodec{FileFormat::Webp, "webp", sniffWebp, openWebpReader, openWebpWriter, storableAsWebp};

} // namespace velmora
