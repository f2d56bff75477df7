// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The HEIC and AVIF codecs, on libheif: it parses the boxes, assembles
// grids, applies the file's rotation, mirror and crop, and decodes through
// libde265 (HEVC) or dav1d/aom (AV1) into interleaved red, green and blue.
// This file reads the few header facts the library does not tell (the
// chroma subsampling), bounds what a file may make us hold before anything
// is decoded, and keeps the metadata as the shared blobs.
//
// The file's own transformations are applied to the pixels by the library,
// so a picture read here stands upright already: its orientation is 1 and
// the Exif orientation, which HEIF readers are meant to ignore, is kept in
// the Exif block but never applied a second time.
//
// Samples of 10 and 12 bits are held in 16-bit channels (sample_depth.h)
// with the depth recorded, so that a save in the same format writes them
// back at that depth. The writer is in heif_write.cpp.
#include "codecs/heif_parts.h"

#include "codecs/exif.h"
#include "codecs/sample_depth.h"

#include "base/errors.h"
#include "base/memory.h"
#include "base/progress.h"
#include "base/translation.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <optional>
#include <thread>

namespace velmora {

namespace heif {

const char *formatName(FileFormat format)
{
    return format == FileFormat::Avif ? "AVIF" : "HEIC";
}

void check(const heif_error &error, FileFormat format)
{
    if (error.code == heif_error_Ok)
        return;
    // The limits set from ours (largestSide) come back as an allocation
    // error with this subcode: a claim refused, not memory lacking.
    if (error.code == heif_error_Memory_allocation_error && error.subcode != heif_suberror_Security_limit_exceeded)
        throw OutOfMemory();
    std::string reason = error.message && *error.message ? error.message : "an error of the library";
    while (!reason.empty() && std::isspace(static_cast<unsigned char>(reason.back())))
        reason.pop_back();
    const bool unsupported = error.code == heif_error_Unsupported_filetype
        || error.code == heif_error_Unsupported_feature || error.code == heif_error_Decoder_plugin_error
        || error.code == heif_error_Encoder_plugin_error || error.code == heif_error_Encoding_error
        || error.subcode == heif_suberror_Security_limit_exceeded;
    throw InvalidPicture(
        unsupported ? InvalidPicture::Kind::Unsupported : InvalidPicture::Kind::Damaged, formatName(format), reason);
}

} // namespace heif

namespace {

using heif::check;

// Bounds on a kept metadata block, as on a WebP chunk: larger ones are left out.
constexpr std::size_t kMaxBlockBytes = std::size_t{1} << 24;
// A stream is read in pieces of this size, so that nothing is set aside
// before the bytes arrive.
constexpr std::size_t kStreamPiece = std::size_t{1} << 20;
// The longest side libheif is let read: HEIF's own limit. The picture's
// pixel count is then checked against ours (kMaxPixelCount).
constexpr int kMaxSide = 65535;

// The longest side libheif is then let decode, beyond the picture's own,
// of any picture it decodes beside it: an alpha or a grid whose own size the file tells
// only in the data libheif reads while decoding (a 12 x 8 picture's alpha
// may claim a grid of 60000 x 30000). A square of that side must fit in
// our largest picture and in a quarter of the memory the ceiling leaves,
// so that no such claim makes the library take more than we allow; the
// picture itself is checked against both before anything is decoded, and
// refused for memory as memory.
int largestSide()
{
    const std::uint64_t pixels = std::min<std::uint64_t>(kMaxPixelCount, memory::available() / 4);
    return static_cast<int>(std::clamp<double>(std::floor(std::sqrt(static_cast<double>(pixels))), 1, 65535));
}

constexpr std::array<const char *, 8> kHeicBrands = {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs"};
constexpr std::array<const char *, 2> kAvifBrands = {"avif", "avis"};
// Brands of any coding: the reader tells HEIC from AVIF by the coding of
// the picture itself.
constexpr std::array<const char *, 2> kAnyCodingBrands = {"mif1", "msf1"};

template <std::size_t N>
bool brandIn(std::span<const std::uint8_t> first, const std::array<const char *, N> &brands)
{
    if (first.size() < 12 || std::memcmp(first.data() + 4, "ftyp", 4) != 0)
        return false;
    return std::any_of(brands.begin(), brands.end(),
        [&](const char *brand) { return std::memcmp(first.data() + 8, brand, 4) == 0; });
}

bool sniffHeic(std::span<const std::uint8_t> first)
{
    return brandIn(first, kHeicBrands) || brandIn(first, kAnyCodingBrands);
}

bool sniffAvif(std::span<const std::uint8_t> first)
{
    return brandIn(first, kAvifBrands);
}

std::uint32_t be32(const std::uint8_t *p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The payload of the first box of the given type among the boxes of
// [begin, end); empty where there is none or a box runs past the end.
std::span<const std::uint8_t> childBox(std::span<const std::uint8_t> boxes, const char *type)
{
    std::size_t at = 0;
    while (boxes.size() - at >= 8) {
        std::uint64_t size = be32(boxes.data() + at);
        std::size_t header = 8;
        if (size == 1) {
            if (boxes.size() - at < 16)
                return {};
            size = (std::uint64_t{be32(boxes.data() + at + 8)} << 32) | be32(boxes.data() + at + 12);
            header = 16;
        } else if (size == 0) {
            size = boxes.size() - at;
        }
        if (size < header || size > boxes.size() - at)
            return {};
        if (std::memcmp(boxes.data() + at + 4, type, 4) == 0)
            return boxes.subspan(at + header, static_cast<std::size_t>(size) - header);
        at += static_cast<std::size_t>(size);
    }
    return {};
}

// An item ID of 16 or 32 bits, as a box's version says, read at at.
std::optional<std::uint32_t> itemId(std::span<const std::uint8_t> box, std::size_t &at, bool wide)
{
    const std::size_t size = wide ? 4 : 2;
    if (box.size() - std::min(at, box.size()) < size)
        return std::nullopt;
    const std::uint32_t id = wide ? be32(box.data() + at) : (std::uint32_t{box[at]} << 8) | box[at + 1];
    at += size;
    return id;
}

// The decoder configuration (hvcC or av1C) of an item, through ipma's
// list of its properties in ipco; empty where it has none.
std::span<const std::uint8_t> itemConfiguration(
    std::span<const std::uint8_t> ipco, std::span<const std::uint8_t> ipma, std::uint32_t item)
{
    if (ipma.size() < 8)
        return {};
    const bool wideIds = ipma[0] >= 1;
    const bool wideIndices = (ipma[3] & 1) != 0;
    const std::uint32_t entries = be32(ipma.data() + 4);
    std::size_t at = 8;
    for (std::uint32_t e = 0; e < entries && at < ipma.size(); ++e) {
        const std::optional<std::uint32_t> id = itemId(ipma, at, wideIds);
        if (!id || at >= ipma.size())
            return {};
        const int count = ipma[at++];
        for (int a = 0; a < count; ++a) {
            std::size_t index = 0;
            if (wideIndices) {
                if (ipma.size() - at < 2)
                    return {};
                index = ((std::size_t{ipma[at]} << 8) | ipma[at + 1]) & 0x7FFF;
                at += 2;
            } else {
                if (at >= ipma.size())
                    return {};
                index = ipma[at++] & 0x7F;
            }
            if (*id != item || index == 0)
                continue;
            // The index'th box of ipco, counted from 1.
            std::span<const std::uint8_t> rest = ipco;
            for (std::size_t i = 1; rest.size() >= 8; ++i) {
                const std::uint32_t size = be32(rest.data());
                if (size < 8 || size > rest.size())
                    break;
                if (i == index) {
                    if (std::memcmp(rest.data() + 4, "hvcC", 4) == 0 || std::memcmp(rest.data() + 4, "av1C", 4) == 0)
                        return rest.subspan(0, size);
                    break;
                }
                rest = rest.subspan(size);
            }
        }
    }
    return {};
}

// The first item a derived picture (a grid) is made of, from iref's dimg.
std::optional<std::uint32_t> firstPart(std::span<const std::uint8_t> iref, std::uint32_t item)
{
    if (iref.size() < 4)
        return std::nullopt;
    const bool wide = iref[0] >= 1;
    std::span<const std::uint8_t> rest = iref.subspan(4);
    while (rest.size() >= 8) {
        const std::uint32_t size = be32(rest.data());
        if (size < 8 || size > rest.size())
            return std::nullopt;
        if (std::memcmp(rest.data() + 4, "dimg", 4) == 0) {
            const std::span<const std::uint8_t> reference = rest.subspan(8, size - 8);
            std::size_t at = 0;
            const std::optional<std::uint32_t> from = itemId(reference, at, wide);
            if (from == item && reference.size() - std::min(at, reference.size()) >= 2) {
                at += 2;
                return itemId(reference, at, wide);
            }
        }
        rest = rest.subspan(size);
    }
    return std::nullopt;
}

// The primary picture's decoder configuration box (type and payload), or
// that of the first tile of a grid; empty where the boxes do not say.
// libheif tells the depth and alpha but neither this nor the coding.
std::span<const std::uint8_t> primaryConfiguration(std::span<const std::uint8_t> file)
{
    const std::span<const std::uint8_t> meta = childBox(file, "meta");
    if (meta.size() < 4)
        return {};
    const std::span<const std::uint8_t> boxes = meta.subspan(4);
    const std::span<const std::uint8_t> pitm = childBox(boxes, "pitm");
    const std::span<const std::uint8_t> iprp = childBox(boxes, "iprp");
    const std::span<const std::uint8_t> ipco = childBox(iprp, "ipco");
    const std::span<const std::uint8_t> ipma = childBox(iprp, "ipma");
    std::size_t at = 4;
    const std::optional<std::uint32_t> primary = pitm.size() >= 4 ? itemId(pitm, at, pitm[0] >= 1) : std::nullopt;
    if (!primary)
        return {};
    if (const std::span<const std::uint8_t> own = itemConfiguration(ipco, ipma, *primary); !own.empty())
        return own;
    const std::optional<std::uint32_t> tile = firstPart(childBox(boxes, "iref"), *primary);
    return tile ? itemConfiguration(ipco, ipma, *tile) : std::span<const std::uint8_t>{};
}

// The chroma subsampling a configuration box gives: "400", "420", "422"
// or "444"; empty where it does not.
std::string chromaOf(std::span<const std::uint8_t> configuration)
{
    if (configuration.size() > 8 + 16 && std::memcmp(configuration.data() + 4, "hvcC", 4) == 0) {
        // chroma_format_idc, the low two bits of the 17th byte.
        constexpr std::array<const char *, 4> kChroma = {"400", "420", "422", "444"};
        return kChroma[configuration[8 + 16] & 3];
    }
    if (configuration.size() > 8 + 2 && std::memcmp(configuration.data() + 4, "av1C", 4) == 0) {
        // mono_chrome, subsampling_x, subsampling_y in the third byte.
        const std::uint8_t flags = configuration[8 + 2];
        if (flags & 0x10)
            return "400";
        const bool x = (flags & 0x08) != 0;
        const bool y = (flags & 0x04) != 0;
        return x && y ? "420" : x ? "422" : "444";
    }
    return {};
}

// The bytes of the file: from a plain file once their count is known,
// from a stream as they come. libheif reads every box and item from them.
std::vector<std::uint8_t> fileBytes(ByteSource &source)
{
    std::vector<std::uint8_t> bytes;
    if (!source.streamed()) {
        bytes.resize(static_cast<std::size_t>(source.size()));
        bytes.resize(source.readAt(0, bytes.data(), bytes.size()));
        return bytes;
    }
    for (;;) {
        const std::size_t at = bytes.size();
        bytes.resize(at + kStreamPiece);
        const std::size_t got = source.readAt(at, bytes.data() + at, kStreamPiece);
        bytes.resize(at + got);
        if (got == 0)
            return bytes;
    }
}

struct Context {
    heif_context *context = heif_context_alloc();
    ~Context() { heif_context_free(context); }
};

struct Handle {
    heif_image_handle *handle = nullptr;
    ~Handle() { heif_image_handle_release(handle); }
};

struct Image {
    heif_image *image = nullptr;
    ~Image() { heif_image_release(image); }
};

struct DecodingOptions {
    heif_decoding_options *options = heif_decoding_options_alloc();
    ~DecodingOptions() { heif_decoding_options_free(options); }
};

// The progress of a grid's tiles, which libheif reports from its own
// threads: one unit of the current work for each tile.
struct TileProgress {
    Progress *work = nullptr;

    static void start(heif_progress_step, int tiles, void *self)
    {
        if (Progress *work = static_cast<TileProgress *>(self)->work)
            work->expect(tiles);
    }
    static void step(heif_progress_step, int, void *self)
    {
        if (Progress *work = static_cast<TileProgress *>(self)->work)
            work->advance(1);
    }
    static void end(heif_progress_step, void *) { }
};

class HeifReader : public PictureReader {
public:
    HeifReader(std::unique_ptr<ByteSource> source, FileFormat sniffed)
        : format_(sniffed), bytes_(fileBytes(*source))
    {
        if (!context_.context)
            throw OutOfMemory();
        heif_context_set_maximum_image_size_limit(context_.context, kMaxSide);
        // A grid's tiles are decoded on as many threads as there are cores
        // (libheif's default is 4).
        heif_context_set_max_decoding_threads(
            context_.context, static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 64u)));
        check(heif_context_read_from_memory_without_copy(context_.context, bytes_.data(), bytes_.size(), nullptr),
            format_);
        check(heif_context_get_primary_image_handle(context_.context, &primary_.handle), format_);
        heif_image_handle *handle = primary_.handle;

        // A file sniffed by a brand of any coding is what its picture's
        // coding makes it.
        const std::span<const std::uint8_t> configuration = primaryConfiguration(bytes_);
        const std::span<const std::uint8_t> first(bytes_.data(), std::min<std::size_t>(bytes_.size(), 12));
        if (brandIn(first, kAnyCodingBrands))
            format_ = configuration.size() >= 8 && std::memcmp(configuration.data() + 4, "av1C", 4) == 0
                ? FileFormat::Avif
                : FileFormat::Heic;

        width_ = heif_image_handle_get_width(handle);
        height_ = heif_image_handle_get_height(handle);
        if (width_ <= 0 || height_ <= 0)
            damaged("a picture of no pixels");
        // Checked before any pixel is decoded; the side as stored (before
        // a rotation) gives the same count.
        if (static_cast<std::uint64_t>(width_) * static_cast<std::uint64_t>(height_) > kMaxPixelCount)
            throw PictureTooLarge(width_, height_);
        const int storedWidth = heif_image_handle_get_ispe_width(handle);
        const int storedHeight = heif_image_handle_get_ispe_height(handle);
        if (static_cast<std::uint64_t>(std::max(storedWidth, 0)) * static_cast<std::uint64_t>(std::max(storedHeight, 0))
            > kMaxPixelCount)
            throw PictureTooLarge(storedWidth, storedHeight);
        // From here libheif decodes no side longer than the picture's own
        // or what our limits hold (see largestSide).
        heif_context_set_maximum_image_size_limit(
            context_.context, std::max({largestSide(), width_, height_, storedWidth, storedHeight}));

        alpha_ = heif_image_handle_has_alpha_channel(handle) != 0;
        const int bits = heif_image_handle_get_luma_bits_per_pixel(handle);
        if (bits < 1 || bits > 16)
            throw InvalidPicture(InvalidPicture::Kind::Unsupported, heif::formatName(format_),
                "samples of " + std::to_string(bits) + " bits");
        fileBits_ = bits;
        chroma_ = chromaOf(configuration);
        grey_ = chroma_ == "400";

        metadata_.format = format_ == FileFormat::Avif ? "avif" : "heic";
        if (fileBits_ > 8 && fileBits_ < 16)
            metadata_.blobs.push_back({kDepthBlobName, {static_cast<std::uint8_t>(fileBits_)}});
        if (!chroma_.empty())
            metadata_.blobs.push_back({heif::kChromaBlob, {chroma_.begin(), chroma_.end()}});
        keepColourProfile();
        const std::string lossy = "lossy";
        metadata_.blobs.push_back({heif::kCodingBlob, {lossy.begin(), lossy.end()}});
        heif_color_profile_nclx *nclx = nullptr;
        // The library may hand over a description with its error (values
        // it does not know): freed either way.
        const bool read = heif_image_handle_get_nclx_color_profile(handle, &nclx).code == heif_error_Ok;
        keepNclx(nclx, read);
        keepMetadataBlocks();

        if (heif_context_get_number_of_top_level_images(context_.context) > 1)
            warnings_.add(translate("velmora::Warnings", "画像が複数あります: 主画像を読み込みます"));
    }

    FileFormat format() const override { return format_; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    // The library gives no rows before the whole is decoded.
    bool readsRows() const override { return false; }
    bool streamed() const override { return false; }
    bool topDown() const override { return true; }
    std::string compressionName() const override
    {
        return std::string(format_ == FileFormat::Avif ? "av1" : "hevc") + (lossless_ ? " lossless" : "");
    }

    Picture band(int rows, int width) const override
    {
        const PixelLayout layout = grey_ ? (alpha_ ? PixelLayout::GreyAlpha : PixelLayout::Grey)
                                         : (alpha_ ? PixelLayout::Rgba : PixelLayout::Rgb);
        Picture picture(width < 0 ? width_ : width, rows, layout, fileBits_ > 8 ? 16 : 8);
        picture.setMetadata(metadata_);
        return picture;
    }

    void read(int first, Picture &band, int x) override
    {
        if (whole_.isEmpty())
            whole_ = readWhole();
        const std::size_t pixelBytes = whole_.bitsPerPixel() / 8;
        for (int j = 0; j < band.height(); ++j) {
            std::uint8_t *row = band.mutableRow(j);
            if (first + j < height_)
                std::memcpy(row, whole_.row(first + j) + static_cast<std::size_t>(x) * pixelBytes,
                    static_cast<std::size_t>(band.width()) * pixelBytes);
            else
                std::memset(row, 0, band.stride());
        }
    }

    Picture readWhole() override
    {
        Picture picture = band(height_, width_);
        const std::uint64_t channels = alpha_ ? 4 : 3; // grey too is decoded as colour
        const std::uint64_t sampleBytes = fileBits_ > 8 ? 2 : 1;
        // The library's memory beside the picture, counted before any of it
        // is taken: the decoder's planes (luma, chroma as subsampled, alpha)
        // twice over, as the decoder keeps its own picture while libheif
        // copies it out, and the interleaved picture it converts them to.
        const std::uint64_t pixels = static_cast<std::uint64_t>(width_) * static_cast<std::uint64_t>(height_);
        const std::uint64_t chromaSamples = grey_ ? 0 : 2; // up to 4:4:4's two full planes
        const std::uint64_t planes = pixels * sampleBytes * (1 + chromaSamples + (alpha_ ? 1 : 0));
        const memory::Reservation working(2 * planes + pixels * sampleBytes * channels);

        DecodingOptions options;
        if (!options.options)
            throw OutOfMemory();
        TileProgress tiles{CurrentWork::get()};
        options.options->ignore_transformations = 0;
        options.options->convert_hdr_to_8bit = 0;
        options.options->start_progress = TileProgress::start;
        options.options->on_progress = TileProgress::step;
        options.options->end_progress = TileProgress::end;
        options.options->progress_user_data = &tiles;
        Image image;
        const heif_chroma chroma = fileBits_ > 8
            ? (alpha_ ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
            : (alpha_ ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
        // Grey too is decoded as colour (libheif converts no grey to grey,
        // and gives HEIC's grey as colour planes), its red taken as grey.
        check(heif_decode_image(primary_.handle, &image.image, heif_colorspace_RGB, chroma, options.options), format_);
        // The decode itself cannot be stopped; the wish to stop is heard
        // as soon as it returns.
        workDone(0);
        if (!metadata_.find(heif::kNclxBlob)) {
            heif_color_profile_nclx *nclx = nullptr;
            const bool read = heif_image_get_nclx_color_profile(image.image, &nclx).code == heif_error_Ok;
            keepNclx(nclx, read);
            picture.setMetadata(metadata_);
        }
        copy(image.image, picture);
        return picture;
    }

private:
    [[noreturn]] void damaged(const std::string &reason) const
    {
        throw InvalidPicture(InvalidPicture::Kind::Damaged, heif::formatName(format_), reason);
    }

    // A plane's rows, checked to be as large as the picture's.
    const std::uint8_t *plane(const heif_image *image, heif_channel channel, int &stride) const
    {
        const std::uint8_t *data = heif_image_get_plane_readonly(image, channel, &stride);
        if (!data || heif_image_get_width(image, channel) < width_ || heif_image_get_height(image, channel) < height_)
            damaged("a decoded picture of another size than the file gives");
        return data;
    }

    int decodedBits(const heif_image *image, heif_channel channel) const
    {
        const int bits = heif_image_get_bits_per_pixel_range(image, channel);
        if (bits != fileBits_)
            damaged("a decoded picture of another depth than the file gives");
        return bits;
    }

    // The decoded rows into the picture's: colour as it is, grey from
    // red (and alpha); more than 8 bits widened to 16.
    void copy(const heif_image *image, Picture &picture)
    {
        int stride = 0;
        const std::uint8_t *in = plane(image, heif_channel_interleaved, stride);
        const int bits = decodedBits(image, heif_channel_interleaved);
        const std::size_t decoded = alpha_ ? 4 : 3;
        const std::size_t kept = static_cast<std::size_t>(channelCount(picture.layout()));
        const std::size_t samples = static_cast<std::size_t>(width_) * kept;
        for (int y = 0; y < height_; ++y, in += stride) {
            std::uint8_t *out = picture.mutableRow(y);
            if (!grey_ && bits <= 8) {
                std::memcpy(out, in, samples);
            } else {
                auto *wide = reinterpret_cast<std::uint16_t *>(out);
                for (std::size_t i = 0; i < samples; ++i) {
                    // Grey takes the pixel's red, and its alpha after it.
                    const std::size_t from = grey_ ? (i / kept) * decoded + (i % kept == 0 ? 0 : 3) : i;
                    if (bits <= 8)
                        out[i] = in[from];
                    else
                        wide[i] = widenedSample(std::uint32_t{in[2 * from]} | (std::uint32_t{in[2 * from + 1]} << 8), bits);
                }
            }
            workDone(1);
        }
    }

    // The ICC profile.
    void keepColourProfile()
    {
        const heif_image_handle *handle = primary_.handle;
        const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
        if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC)
            return;
        const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle);
        if (size > kMaxBlockBytes) {
            warnings_.add(leftOutWarning(translate("velmora::Warnings", "16 MiB を超える ICC プロファイル")));
        } else if (size > 0) {
            std::vector<std::uint8_t> profile(size);
            if (heif_image_handle_get_raw_color_profile(handle, profile.data()).code == heif_error_Ok)
                metadata_.blobs.push_back({kIccBlobName, std::move(profile)});
        }
    }

    // The nclx description where the library read it (freed here in any
    // case), and the coding it tells with the
    // chroma: lossless where red, green and blue are coded themselves at
    // full resolution. An AVIF file holds it in a box; a HEIC file often
    // only in its bitstream, which the decoded picture tells.
    void keepNclx(heif_color_profile_nclx *nclx, bool read)
    {
        if (!read || !nclx || metadata_.find(heif::kNclxBlob))
            return heif_nclx_color_profile_free(nclx);
        const std::array<int, 4> values = {nclx->color_primaries, nclx->transfer_characteristics,
            nclx->matrix_coefficients, nclx->full_range_flag ? 1 : 0};
        heif_nclx_color_profile_free(nclx);
        if (!std::all_of(values.begin(), values.end(), [](int v) { return v >= 0 && v < 256; }))
            return;
        metadata_.blobs.push_back({heif::kNclxBlob, {values.begin(), values.end()}});
        lossless_ = values[2] == heif_matrix_coefficients_RGB_GBR && chroma_ == "444";
        std::erase_if(metadata_.blobs, [](const MetadataBlob &blob) { return blob.name == heif::kCodingBlob; });
        const std::string coding = lossless_ ? "lossless" : "lossy";
        metadata_.blobs.push_back({heif::kCodingBlob, {coding.begin(), coding.end()}});
    }

    // The first Exif block (without the four bytes that tell where its
    // TIFF header starts) and the first XMP packet.
    void keepMetadataBlocks()
    {
        const heif_image_handle *handle = primary_.handle;
        const int count = heif_image_handle_get_number_of_metadata_blocks(handle, nullptr);
        if (count <= 0)
            return;
        std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
        heif_image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids.data(), count);
        for (const heif_item_id id : ids) {
            const std::string type = heif_image_handle_get_metadata_type(handle, id);
            const char *contentType = heif_image_handle_get_metadata_content_type(handle, id);
            const bool exif = type == "Exif";
            const bool xmp = type == "mime" && contentType && std::string(contentType) == "application/rdf+xml";
            const char *name = exif ? kExifBlobName : kXmpBlobName;
            if ((!exif && !xmp) || metadata_.find(name))
                continue;
            const std::size_t size = heif_image_handle_get_metadata_size(handle, id);
            if (size > kMaxBlockBytes) {
                warnings_.add(leftOutWarning(fillIn(
                    translate("velmora::Warnings", "16 MiB を超える %1 ブロック"), {exif ? "Exif" : "XMP"})));
                continue;
            }
            std::vector<std::uint8_t> bytes(size);
            if (size == 0 || heif_image_handle_get_metadata(handle, id, bytes.data()).code != heif_error_Ok)
                continue;
            if (exif) {
                if (bytes.size() < 4 || be32(bytes.data()) > bytes.size() - 4) {
                    warnings_.add(leftOutWarning(translate("velmora::Warnings", "壊れた Exif ブロック")));
                    continue;
                }
                bytes.erase(bytes.begin(), bytes.begin() + 4 + be32(bytes.data()));
                // The file's own rotation and mirror stand the pixels upright
                // as they are read, and a camera's Exif orientation says the
                // same turn again: kept, it would turn the picture a second
                // time wherever the Exif travels (a JPEG or PNG made from it).
                bytes = exifUpright(bytes);
            }
            metadata_.blobs.push_back({name, std::move(bytes)});
        }
    }

    FileFormat format_;
    std::vector<std::uint8_t> bytes_;
    Context context_;
    Handle primary_;
    int width_ = 0;
    int height_ = 0;
    int fileBits_ = 8;
    bool alpha_ = false;
    bool grey_ = false;
    bool lossless_ = false;
    std::string chroma_;
    Metadata metadata_;
    Picture whole_;
};

std::unique_ptr<PictureReader> openHeicReader(std::unique_ptr<ByteSource> source)
{
    return std::make_unique<HeifReader>(std::move(source), FileFormat::Heic);
}

std::unique_ptr<PictureReader> openAvifReader(std::unique_ptr<ByteSource> source)
{
    return std::make_unique<HeifReader>(std::move(source), FileFormat::Avif);
}

} // namespace

const Codec kHeicCodec{FileFormat::Heic, "heic", sniffHeic, openHeicReader,
    [](const std::string &path, const Picture &format, int height, const SaveOptions &options) {
        return heif::openWriter(FileFormat::Heic, path, format, height, options);
    },
    heif::storable, false};
const Codec kAvifCodec{FileFormat::Avif, "avif", sniffAvif, openAvifReader,
    [](const std::string &path, const Picture &format, int height, const SaveOptions &options) {
        return heif::openWriter(FileFormat::Avif, path, format, height, options);
    },
    heif::storable, false};

} // namespace velmora
