// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The PNG codec, on libspng. The library checks and decodes the stream;
// this file decides the picture's layout from the header, bounds what the
// file may make us hold before anything is allocated, and keeps the
// ancillary chunks that must travel to the saved file as they were, byte for
// byte, by reading the chunk structure beside the library. The library reads
// the file through a feed made here (LibraryFeed), which hands the pixel data
// on in chunks that end where the file does, so that a cut file gives every
// row it holds.
#include "codecs/codec.h"
#include "codecs/exif.h"

#include "base/errors.h"
#include "base/file.h"
#include "base/memory.h"
#include "base/progress.h"

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <optional>

namespace velmora {

namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Bounds on what a few bytes can make the reader hold: one chunk's payload,
// the library's cache of decompressed text and profiles, the number of
// chunks, and what this codec keeps to write again.
constexpr std::size_t kMaxChunkBytes = std::size_t{1} << 24;
constexpr std::size_t kMaxCachedBytes = std::size_t{1} << 26;
constexpr int kMaxChunkCount = 1000;
constexpr std::size_t kMaxKeptBytes = std::size_t{1} << 26;

// The chunks a saved file gets back as the loaded one had them.
constexpr std::array<const char *, 11> kKeptChunks
    = {"iCCP", "sRGB", "gAMA", "cHRM", "pHYs", "sBIT", "tEXt", "zTXt", "iTXt", "eXIf", "tRNS"};

bool isKept(const char type[4])
{
    return std::any_of(kKeptChunks.begin(), kKeptChunks.end(),
        [&](const char *kept) { return std::memcmp(kept, type, 4) == 0; });
}

std::uint32_t be32(const std::uint8_t *p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void putBe32(std::uint8_t *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

[[noreturn]] void damaged(int error)
{
    throw InvalidPicture(InvalidPicture::Kind::Damaged, "PNG", spng_strerror(error));
}

// A chunk's CRC: over its type and its data.
std::uint32_t checksum(const std::uint8_t *type, std::span<const std::uint8_t> data)
{
    uLong crc = crc32(0, type, 4);
    crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    return static_cast<std::uint32_t>(crc);
}

bool isCritical(const std::uint8_t *type)
{
    return (type[0] & 0x20) == 0;
}

std::string typeOf(const std::uint8_t *type)
{
    return {reinterpret_cast<const char *>(type), 4};
}

[[noreturn]] void badChecksum(const std::uint8_t *type)
{
    throw InvalidPicture(InvalidPicture::Kind::Damaged, "PNG", "a bad checksum on chunk " + typeOf(type));
}

// Which kept chunks the reader holds, under the same bounds whether the
// chunks are walked in a file or met as a stream passes, and a warning for
// each that a bound leaves out.
class KeptChunks {
public:
    KeptChunks(std::vector<MetadataBlob> &blobs, Warnings &warnings) : blobs_(blobs), warnings_(warnings) { }

    // Whether a chunk of this type and length is to be read and kept.
    bool wants(const std::uint8_t *type, std::uint32_t length)
    {
        if (!isKept(reinterpret_cast<const char *>(type)))
            return false;
        if (length > kMaxChunkBytes) {
            warnings_.add(leftOutWarning("the " + typeOf(type) + " chunk of "
                + std::to_string((std::uint64_t{length} + (1 << 20) - 1) >> 20) + " MiB (over 16 MiB)"));
            return false;
        }
        if (blobs_.size() >= static_cast<std::size_t>(kMaxChunkCount)) {
            warnings_.add(leftOutWarning("the kept PNG chunks after the first 1000"));
            return false;
        }
        if (kept_ + length > kMaxKeptBytes) {
            warnings_.add(leftOutWarning("the kept PNG chunks past 64 MiB in all"));
            return false;
        }
        return true;
    }

    // A wanted chunk's data and the checksum the file gives it: one whose
    // checksum is wrong is dropped, as the library drops it.
    void keep(const std::uint8_t *type, std::vector<std::uint8_t> data, std::uint32_t crc)
    {
        if (checksum(type, data) != crc) {
            warnings_.add(leftOutWarning("the " + typeOf(type) + " chunk with a bad checksum"));
            return;
        }
        kept_ += data.size();
        blobs_.push_back({typeOf(type), std::move(data)});
    }

private:
    std::vector<MetadataBlob> &blobs_;
    Warnings &warnings_;
    std::size_t kept_ = 0;
};

// The kept chunks of a file read at any offset: the whole chunk list, also
// what follows the pixel data, without reading the pixel data.
std::vector<MetadataBlob> walkChunks(ByteSource &source, Warnings &warnings)
{
    std::vector<MetadataBlob> blobs;
    KeptChunks kept(blobs, warnings);
    std::uint64_t offset = kSignature.size();
    for (;;) {
        std::array<std::uint8_t, 8> header{};
        if (source.readAt(offset, header.data(), header.size()) != header.size())
            break;
        const std::uint32_t length = be32(header.data());
        const std::uint8_t *type = header.data() + 4;
        if (std::memcmp(type, "IEND", 4) == 0 || length > 0x7FFFFFFFu)
            break;
        if (kept.wants(type, length)) {
            std::vector<std::uint8_t> data(std::size_t{length} + 4);
            if (source.readAt(offset + 8, data.data(), data.size()) != data.size())
                break;
            const std::uint32_t crc = be32(data.data() + length);
            data.resize(length);
            kept.keep(type, std::move(data), crc);
        }
        offset += std::uint64_t{length} + 12;
    }
    return blobs;
}

// The stream the library reads, made from the file as it is read: every
// chunk as the file has it, but the pixel data handed over in chunks of our
// own making. The library reads pixel data in pieces of 8 KiB and loses a
// piece the file ends inside, so a file cut within its first 8 KiB of pixels
// would show no row; each chunk made here ends where the file's bytes do,
// and the library decodes every row they hold. The file's own checksums on
// the pixel data are checked here in the library's place, and those on the
// small critical chunks (the header, the palette) before the library reads
// a field of them. For a stream the kept chunks are gathered as they pass.
class LibraryFeed {
public:
    LibraryFeed(ByteSource &source, KeptChunks *gather) : source_(source), gather_(gather) { }

    // Copies count bytes of the library's stream into out; false where the
    // file ends first.
    bool read(std::uint8_t *out, std::size_t count)
    {
        while (pending_.size() - head_ < count)
            if (!produce())
                return false;
        std::memcpy(out, pending_.data() + head_, count);
        head_ += count;
        if (head_ == pending_.size()) {
            pending_.clear();
            head_ = 0;
        }
        return true;
    }

    // True once the first pixel data has been handed over: the headers are
    // all there, and a file that ends from here on is cut inside its pixels.
    bool pixelDataBegun() const { return pixelDataBegun_; }

private:
    // A piece of pixel data in one chunk made here.
    static constexpr std::uint32_t kPiece = 1 << 16;
    // Critical chunks up to this length are checked before they are handed on.
    static constexpr std::uint32_t kCheckedCritical = 1 << 16;

    std::size_t take(std::uint8_t *out, std::size_t count)
    {
        const std::size_t got = source_.readAt(offset_, out, count);
        offset_ += got;
        if (got < count)
            ended_ = true;
        return got;
    }

    void hand(const std::uint8_t *bytes, std::size_t count)
    {
        pending_.insert(pending_.end(), bytes, bytes + count);
    }

    void handChunk(const std::uint8_t *type, std::span<const std::uint8_t> data, std::uint32_t crc)
    {
        std::array<std::uint8_t, 4> word{};
        putBe32(word.data(), static_cast<std::uint32_t>(data.size()));
        hand(word.data(), 4);
        hand(type, 4);
        hand(data.data(), data.size());
        putBe32(word.data(), crc);
        hand(word.data(), 4);
    }

    // Adds the next piece of the library's stream; false at the file's end.
    bool produce()
    {
        if (ended_)
            return false;
        if (offset_ == 0) {
            std::array<std::uint8_t, 8> signature{};
            hand(signature.data(), take(signature.data(), signature.size()));
            return true;
        }
        if (passing_ > 0) {
            std::vector<std::uint8_t> bytes(
                static_cast<std::size_t>(std::min<std::uint64_t>(passing_, kPiece)));
            const std::size_t got = take(bytes.data(), bytes.size());
            passing_ -= got;
            hand(bytes.data(), got);
            return got > 0;
        }
        if (inPixels_)
            return producePixels();
        std::array<std::uint8_t, 8> header{};
        if (take(header.data(), header.size()) < header.size())
            return false;
        const std::uint32_t length = be32(header.data());
        std::memcpy(type_.data(), header.data() + 4, 4);
        if (std::memcmp(type_.data(), "IDAT", 4) == 0 && length <= 0x7FFFFFFFu) {
            inPixels_ = true;
            pixelsLeft_ = length;
            pixelCrc_ = crc32(0, type_.data(), 4);
            return producePixels();
        }
        const bool checked = isCritical(type_.data()) && length <= kCheckedCritical;
        const bool gathered = gather_ && gather_->wants(type_.data(), length);
        if (!checked && !gathered) {
            hand(header.data(), header.size());
            passing_ = std::uint64_t{length} + 4;
            return true;
        }
        std::vector<std::uint8_t> data(std::size_t{length} + 4);
        const std::size_t got = take(data.data(), data.size());
        if (got < data.size()) {
            // Cut inside the chunk: the library meets the end in it.
            hand(header.data(), header.size());
            hand(data.data(), got);
            return true;
        }
        const std::uint32_t crc = be32(data.data() + length);
        data.resize(length);
        if (checked && checksum(type_.data(), data) != crc)
            badChecksum(type_.data());
        handChunk(type_.data(), data, crc);
        if (gathered)
            gather_->keep(type_.data(), std::move(data), crc);
        return true;
    }

    bool producePixels()
    {
        if (pixelsLeft_ == 0) {
            // The end of the file's chunk: its checksum, which a file cut
            // here after all its pixel data need not hold.
            std::array<std::uint8_t, 4> crc{};
            if (take(crc.data(), crc.size()) < crc.size())
                return false;
            if (be32(crc.data()) != static_cast<std::uint32_t>(pixelCrc_))
                badChecksum(type_.data());
            inPixels_ = false;
            return true;
        }
        std::vector<std::uint8_t> piece(std::min(pixelsLeft_, kPiece));
        piece.resize(take(piece.data(), piece.size()));
        pixelsLeft_ -= static_cast<std::uint32_t>(piece.size());
        pixelCrc_ = crc32(pixelCrc_, piece.data(), static_cast<uInt>(piece.size()));
        // Even an empty piece where the file ends at once, so that the
        // library reaches the pixel data and finds the rows missing.
        if (piece.empty() && !ended_)
            return true;
        handChunk(type_.data(), piece, checksum(type_.data(), piece));
        pixelDataBegun_ = true;
        return true;
    }

    ByteSource &source_;
    KeptChunks *gather_;
    std::uint64_t offset_ = 0;
    bool ended_ = false;
    std::vector<std::uint8_t> pending_;
    std::size_t head_ = 0;
    std::uint64_t passing_ = 0; // bytes of a chunk handed on as they come
    std::array<std::uint8_t, 4> type_{};
    bool inPixels_ = false;
    std::uint32_t pixelsLeft_ = 0;
    uLong pixelCrc_ = 0;
    bool pixelDataBegun_ = false;
};

// An exception cannot cross the library's C frames: a callback keeps what
// it caught, returns an I/O error, and the caller throws it again.
struct CaughtInCallback {
    std::exception_ptr caught;

    template <class Call> int guard(Call call)
    {
        try {
            return call();
        } catch (...) {
            caught = std::current_exception();
            return SPNG_IO_ERROR;
        }
    }
    void rethrow() const
    {
        if (caught)
            std::rethrow_exception(caught);
    }
};

struct SpngContext {
    spng_ctx *ctx;
    explicit SpngContext(int flags) : ctx(spng_ctx_new(flags))
    {
        if (!ctx)
            throw OutOfMemory();
    }
    ~SpngContext() { spng_ctx_free(ctx); }
    SpngContext(const SpngContext &) = delete;
    SpngContext &operator=(const SpngContext &) = delete;
};

// The first row of a picture of width and height left incomplete when an
// interlaced file breaks off at row of pass (0-6): a row is complete once
// every pass with pixels in it has reached it.
long long firstIncompleteRow(std::uint32_t width, std::uint32_t height, int pass, std::uint32_t row)
{
    static constexpr std::array<std::uint32_t, 7> xStart = {0, 4, 0, 2, 0, 1, 0};
    static constexpr std::array<std::uint32_t, 7> yStart = {0, 0, 4, 0, 2, 0, 1};
    static constexpr std::array<std::uint32_t, 7> yStep = {8, 8, 8, 4, 4, 2, 2};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (int p = pass; p < 7; ++p) {
            const bool inPass = xStart[p] < width && y >= yStart[p] && (y - yStart[p]) % yStep[p] == 0;
            if (inPass && (p > pass || y >= row))
                return y;
        }
    }
    return height;
}

class PngReader : public PictureReader {
public:
    explicit PngReader(std::unique_ptr<ByteSource> source)
        : source_(std::move(source)), spng_(0), kept_(streamBlobs_, warnings_),
          feed_(*source_, source_->streamed() ? &kept_ : nullptr)
    {
        spng_ctx *ctx = spng_.ctx;
        // A bad checksum on a chunk the pixels depend on refuses the file;
        // on one they do not, the chunk alone is dropped.
        spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
        spng_set_chunk_limits(ctx, kMaxChunkBytes, kMaxCachedBytes);
        spng_set_option(ctx, SPNG_CHUNK_COUNT_LIMIT, kMaxChunkCount);
        spng_set_png_stream(ctx, &PngReader::readBytes, this);
        check(spng_get_ihdr(ctx, &ihdr_));
        if (std::uint64_t{ihdr_.width} * ihdr_.height > kMaxPixelCount)
            throw PictureTooLarge(ihdr_.width, ihdr_.height);
        // Every chunk up to the pixel data, read now so that a fault in
        // one is named here rather than lost in a later call.
        spng_plte plte{};
        if (const int error = spng_get_plte(ctx, &plte); error != SPNG_ECHUNKAVAIL)
            check(error);
        if (!source_->streamed())
            metadata_.blobs = walkChunks(*source_, warnings_);
        metadata_.format = "png";
        format_ = emptyPicture(0, static_cast<int>(ihdr_.width));
    }

    FileFormat format() const override { return FileFormat::Png; }
    int width() const override { return static_cast<int>(ihdr_.width); }
    int height() const override { return static_cast<int>(ihdr_.height); }
    bool readsRows() const override { return ihdr_.interlace_method == 0; }
    bool streamed() const override { return true; }
    bool topDown() const override { return true; }
    std::string compressionName() const override { return "deflate"; }

    Picture band(int rows, int width) const override
    {
        Picture picture = format_.sameFormat(width < 0 ? this->width() : width, rows);
        describe(picture);
        return picture;
    }

    void read(int first, Picture &band, int) override
    {
        start();
        std::uint8_t *bits = band.mutableBits();
        for (int j = 0; j < band.height(); ++j) {
            std::uint8_t *row = bits + static_cast<std::size_t>(j) * band.stride();
            if (first + j != nextRow_ || ended_ || !decodeRow(row)) {
                std::memset(row, 0, band.stride());
                continue;
            }
        }
    }

    Picture readWhole() override
    {
        Picture picture = emptyPicture(height(), width());
        start();
        if (!picture.isEmpty()) {
            std::uint8_t *bits = picture.mutableBits();
            // Interlaced rows come pass after pass, each to its place in the
            // picture; rows the file does not reach stay zero.
            while (!ended_) {
                spng_row_info info{};
                spng_get_row_info(spng_.ctx, &info);
                if (info.row_num >= ihdr_.height)
                    break;
                row_ = info;
                if (!decodeRow(bits + static_cast<std::size_t>(info.row_num) * picture.stride()))
                    break;
            }
        }
        describe(picture);
        return picture;
    }

private:
    static int readBytes(spng_ctx *, void *user, void *dst, std::size_t length)
    {
        auto *self = static_cast<PngReader *>(user);
        return self->callback_.guard(
            [&] { return self->feed_.read(static_cast<std::uint8_t *>(dst), length) ? 0 : SPNG_IO_EOF; });
    }

    // The library's failures in the user's terms: memory that ran out is
    // no fault of the file; limits are named.
    void check(int error)
    {
        callback_.rethrow();
        switch (error) {
        case 0:
            return;
        case SPNG_IO_EOF:
        case SPNG_EOF:
            throw InvalidPicture(InvalidPicture::Kind::Damaged, "PNG", "the file ends before its pixel data");
        case SPNG_EMEM:
            throw OutOfMemory();
        case SPNG_ECHUNK_LIMITS:
            throw InvalidPicture(InvalidPicture::Kind::Unsupported, "PNG",
                "chunks over the reader's limits (16 MiB a chunk, 64 MiB of text and profiles once "
                "decompressed, 1000 text chunks)");
        case SPNG_ECHUNK_CRC:
            throw InvalidPicture(InvalidPicture::Kind::Damaged, "PNG", "a bad checksum on a chunk");
        default:
            damaged(error);
        }
    }

    Picture emptyPicture(int rows, int width) const
    {
        const int depth = ihdr_.bit_depth;
        Picture picture;
        switch (ihdr_.color_type) {
        case SPNG_COLOR_TYPE_GRAYSCALE:
            picture = Picture(width, rows, PixelLayout::Grey, depth);
            break;
        case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
            picture = Picture(width, rows, PixelLayout::GreyAlpha, depth);
            break;
        case SPNG_COLOR_TYPE_TRUECOLOR:
            picture = Picture(width, rows, PixelLayout::Rgb, depth);
            break;
        case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
            picture = Picture(width, rows, PixelLayout::Rgba, depth);
            break;
        default: {
            picture = Picture(width, rows, depth);
            spng_plte plte{};
            if (spng_get_plte(spng_.ctx, &plte) == 0) {
                std::vector<ColourValue> palette(plte.n_entries);
                for (std::uint32_t i = 0; i < plte.n_entries; ++i)
                    palette[i]
                        = composeColour(plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue);
                picture.setPalette(std::move(palette));
            }
        }
        }
        // A grey or colour key shows as transparent.
        spng_trns trns{};
        if ((ihdr_.color_type == SPNG_COLOR_TYPE_GRAYSCALE || ihdr_.color_type == SPNG_COLOR_TYPE_TRUECOLOR)
            && spng_get_trns(spng_.ctx, &trns) == 0) {
            if (ihdr_.color_type == SPNG_COLOR_TYPE_GRAYSCALE)
                picture.setTransparentKey({trns.gray});
            else
                picture.setTransparentKey({trns.red, trns.green, trns.blue});
        }
        spng_phys phys{};
        if (spng_get_phys(spng_.ctx, &phys) == 0 && phys.unit_specifier == 1)
            picture.setResolution(
                static_cast<std::int32_t>(phys.ppu_x), static_cast<std::int32_t>(phys.ppu_y));
        return picture;
    }

    Metadata metadataSoFar() const
    {
        Metadata metadata = metadata_;
        if (source_->streamed())
            metadata.blobs = streamBlobs_;
        return metadata;
    }

    // The metadata read so far, and the orientation its eXIf chunk gives.
    void describe(Picture &picture) const
    {
        Metadata metadata = metadataSoFar();
        if (const MetadataBlob *exif = metadata.find("eXIf"))
            picture.setOrientation(exifOrientation(exif->bytes));
        picture.setMetadata(std::move(metadata));
    }

    std::size_t rowBytes() const
    {
        return (std::size_t{ihdr_.width} * channelsOf() * ihdr_.bit_depth + 7) / 8;
    }

    // Begins decoding at the first band asked for: the headers up to the
    // pixel data must be there, else the file is refused. The library's
    // own rows (a few, and the inflater's window) count against the
    // ceiling while the reader lives.
    void start()
    {
        if (started_)
            return;
        started_ = true;
        working_ = memory::Reservation(4 * (rowBytes() + 8) + (std::size_t{1} << 18));
        const int error = spng_decode_image(spng_.ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE);
        callback_.rethrow();
        if ((error == SPNG_IO_EOF || error == SPNG_EOF || error == SPNG_EIDAT_TOO_SHORT)
            && feed_.pixelDataBegun()) {
            ended_ = true;
            missing(0);
            return;
        }
        check(error);
    }

    // Rows first to the last are missing: a file cut short, or pixel data
    // that ends early.
    void missing(long long first)
    {
        if (first < ihdr_.height)
            warnings_.add(missingRowsWarning(first, ihdr_.height - 1, ihdr_.height));
    }

    // One row (of an interlaced pass: its pixels of the row) into out.
    // False when the file ends or breaks here: the rows it held stay, the
    // rest are zero, as in a BMP file cut short.
    bool decodeRow(std::uint8_t *out)
    {
        workDone(1);
        const int error = spng_decode_row(spng_.ctx, out, rowBytes());
        callback_.rethrow();
        if (error == 0) {
            ++nextRow_;
            return true;
        }
        ended_ = true;
        if (error == SPNG_EOI) {
            ++nextRow_;
            finish();
            return true;
        }
        // Only a file cut short, or pixel data that ends before the
        // picture does, keeps what it holds; broken pixel data, or a bad
        // checksum on it, refuses the file.
        if (error != SPNG_IO_EOF && error != SPNG_EOF && error != SPNG_EIDAT_TOO_SHORT)
            check(error);
        missing(ihdr_.interlace_method == 0
                ? nextRow_
                : firstIncompleteRow(ihdr_.width, ihdr_.height, row_.pass, row_.row_num));
        return false;
    }

    // After the last row: the rest of the file, whose first bytes end the
    // pixel data with its checksum, and whose chunks a stream shows only
    // now. A file that ends here has all its pixels and is taken.
    void finish()
    {
        const int error = spng_decode_chunks(spng_.ctx);
        callback_.rethrow();
        if (error != 0 && error != SPNG_IO_EOF && error != SPNG_EOF)
            check(error);
    }

    int channelsOf() const
    {
        switch (ihdr_.color_type) {
        case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
            return 2;
        case SPNG_COLOR_TYPE_TRUECOLOR:
            return 3;
        case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
            return 4;
        default:
            return 1;
        }
    }

    std::unique_ptr<ByteSource> source_;
    SpngContext spng_;
    spng_ihdr ihdr_{};
    CaughtInCallback callback_;
    Metadata metadata_;
    std::vector<MetadataBlob> streamBlobs_;
    KeptChunks kept_;
    LibraryFeed feed_;
    memory::Reservation working_;
    Picture format_;
    spng_row_info row_{};
    bool started_ = false;
    bool ended_ = false;
    int nextRow_ = 0;
};

bool sniffPng(std::span<const std::uint8_t> first)
{
    // A signature with a byte or two damaged (a file sent as text, say) is
    // still meant as PNG: the reader then names what is wrong.
    if (first.size() < kSignature.size())
        return false;
    int same = 0;
    for (std::size_t i = 0; i < kSignature.size(); ++i)
        same += first[i] == kSignature[i];
    return same >= 6;
}

std::unique_ptr<PictureReader> openPngReader(std::unique_ptr<ByteSource> source)
{
    return std::make_unique<PngReader>(std::move(source));
}

// The colour type and bit depth a picture of one of PNG's layouts has.
struct PngKind {
    std::uint8_t colourType;
    std::uint8_t depth;
    int channels;
};

PngKind kindOf(const Picture &picture)
{
    const auto depth = static_cast<std::uint8_t>(picture.bitsPerChannel());
    switch (picture.layout()) {
    case PixelLayout::Grey:
        return {SPNG_COLOR_TYPE_GRAYSCALE, depth, 1};
    case PixelLayout::GreyAlpha:
        return {SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, depth, 2};
    case PixelLayout::Rgb:
        return {SPNG_COLOR_TYPE_TRUECOLOR, depth, 3};
    case PixelLayout::Rgba:
        return {SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, depth, 4};
    default:
        return {SPNG_COLOR_TYPE_INDEXED, static_cast<std::uint8_t>(picture.bitsPerPixel()), 1};
    }
}

// Chunks that must come before the palette go first; every kept chunk may
// stand before it, so all of them are written right after the header.
std::vector<std::uint8_t> chunkBytes(const MetadataBlob &blob)
{
    std::vector<std::uint8_t> out(12 + blob.bytes.size());
    putBe32(out.data(), static_cast<std::uint32_t>(blob.bytes.size()));
    std::memcpy(out.data() + 4, blob.name.data(), 4);
    if (!blob.bytes.empty())
        std::memcpy(out.data() + 8, blob.bytes.data(), blob.bytes.size());
    const auto crc = crc32(0, out.data() + 4, static_cast<uInt>(4 + blob.bytes.size()));
    putBe32(out.data() + 8 + blob.bytes.size(), static_cast<std::uint32_t>(crc));
    return out;
}

// sBIT has one byte a channel: a grey picture converted into colour repeats
// its grey one; any other mismatch drops it.
std::optional<MetadataBlob> fittedSignificantBits(const MetadataBlob &blob, const PngKind &kind)
{
    const std::size_t wanted
        = kind.colourType == SPNG_COLOR_TYPE_INDEXED ? 3 : static_cast<std::size_t>(kind.channels);
    if (blob.bytes.size() == wanted)
        return blob;
    if (blob.bytes.size() == 1 && wanted == 3)
        return MetadataBlob{blob.name, {blob.bytes[0], blob.bytes[0], blob.bytes[0]}};
    if (blob.bytes.size() == 2 && wanted == 4)
        return MetadataBlob{blob.name, {blob.bytes[0], blob.bytes[0], blob.bytes[0], blob.bytes[1]}};
    return std::nullopt;
}

// Exif as an eXIf chunk holds it: TIFF data, without the "Exif\0\0" that
// some WebP writers keep before it.
MetadataBlob exifChunk(const std::vector<std::uint8_t> &exif)
{
    const std::span<const std::uint8_t> tiff = exifWithoutPrefix(exif);
    return {"eXIf", {tiff.begin(), tiff.end()}};
}

// An ICC profile as an iCCP chunk holds it: a name, the method, the
// profile deflated.
MetadataBlob iccpChunk(const std::vector<std::uint8_t> &profile)
{
    static constexpr char kName[] = "ICC profile"; // with its NUL
    uLongf size = compressBound(static_cast<uLong>(profile.size()));
    std::vector<std::uint8_t> out(sizeof kName + 1 + size);
    std::memcpy(out.data(), kName, sizeof kName);
    out[sizeof kName] = 0;
    compress(out.data() + sizeof kName + 1, &size, profile.data(), static_cast<uLong>(profile.size()));
    out.resize(sizeof kName + 1 + size);
    return {"iCCP", std::move(out)};
}

class PngWriter : public PictureWriter {
public:
    PngWriter(const std::string &path, const Picture &format, int height)
        : file_(path), spng_(SPNG_CTX_ENCODER), kind_(kindOf(format)), width_(format.width()), height_(height)
    {
        spng_ctx *ctx = spng_.ctx;
        spng_set_png_stream(ctx, &PngWriter::writeBytes, this);
        // Rows go unfiltered, as libvips writes them by default: trying
        // every filter on every row costs three to eight times the time of
        // the whole save for a fifth less size on photographs, and on
        // pictures of few distinct values, converted ones among them, it
        // makes files larger. The compression level stays the library's.
        spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING);
        spng_ihdr ihdr{};
        ihdr.width = static_cast<std::uint32_t>(format.width());
        ihdr.height = static_cast<std::uint32_t>(height);
        ihdr.bit_depth = kind_.depth;
        ihdr.color_type = kind_.colourType;
        check(spng_set_ihdr(ctx, &ihdr));
        if (kind_.colourType == SPNG_COLOR_TYPE_INDEXED) {
            spng_plte plte{};
            plte.n_entries = static_cast<std::uint32_t>(std::min<std::size_t>(format.palette().size(), 256));
            for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
                const ColourValue c = format.palette()[i];
                plte.entries[i] = {static_cast<std::uint8_t>(redOf(c)), static_cast<std::uint8_t>(greenOf(c)),
                    static_cast<std::uint8_t>(blueOf(c)), 255};
            }
            check(spng_set_plte(ctx, &plte));
        }
        bool physKept = false;
        for (const MetadataBlob &blob : format.metadata().blobs) {
            if (blob.name == "tRNS")
                continue; // below
            // A JPEG's Exif travels into eXIf; other blobs of another format
            // stay behind, but for those below.
            if (blob.name == "APP1" && format.metadata().format != "png"
                && !exifAfterPrefix(blob.bytes).empty()) {
                extra_.push_back(chunkBytes(exifChunk(blob.bytes)));
                continue;
            }
            // A WebP's Exif and ICC profile, or those of a format that keeps
            // them under the shared names (TIFF, JPEG XL...), travel into
            // eXIf and iCCP.
            const std::string &from = format.metadata().format;
            const bool shared = keepsSharedBlobNames(from);
            const bool exif
                = (from == "webp" && blob.name == "EXIF") || (shared && blob.name == kExifBlobName);
            const bool profile
                = (from == "webp" && blob.name == "ICCP") || (shared && blob.name == kIccBlobName);
            if (exif || profile) {
                extra_.push_back(chunkBytes(exif ? exifChunk(blob.bytes) : iccpChunk(blob.bytes)));
                continue;
            }
            if (blob.name.size() != 4 || !isKept(blob.name.c_str()))
                continue;
            if (blob.name == "sBIT") {
                if (const std::optional<MetadataBlob> fitted = fittedSignificantBits(blob, kind_))
                    extra_.push_back(chunkBytes(*fitted));
                continue;
            }
            physKept = physKept || blob.name == "pHYs";
            extra_.push_back(chunkBytes(blob));
        }
        // A picture from a BMP file keeps its resolution.
        if (!physKept && format.metadata().format != "png" && format.xPixelsPerMetre() > 0
            && format.yPixelsPerMetre() > 0) {
            MetadataBlob phys{"pHYs", std::vector<std::uint8_t>(9, 0)};
            putBe32(phys.bytes.data(), static_cast<std::uint32_t>(format.xPixelsPerMetre()));
            putBe32(phys.bytes.data() + 4, static_cast<std::uint32_t>(format.yPixelsPerMetre()));
            phys.bytes[8] = 1;
            extra_.push_back(chunkBytes(phys));
        }
        setTransparency(format);
        check(
            spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE));
    }

    bool inOrder() const override { return true; }
    bool topDown() const override { return true; }

    void write(int, const Picture &band, int) override
    {
        const std::size_t rowBytes
            = (static_cast<std::size_t>(width_) * kind_.channels * kind_.depth + 7) / 8;
        for (int y = 0; y < band.height(); ++y) {
            const int error = spng_encode_row(spng_.ctx, band.row(y), rowBytes);
            if (error != 0 && error != SPNG_EOI)
                check(error);
            workDone(1);
        }
    }

    void commit() override
    {
        if (height_ == 0 || width_ == 0)
            check(spng_encode_chunks(spng_.ctx));
        callback_.rethrow();
        file_.commit();
    }

private:
    // tRNS: a palette's alphas as the loaded file had them, or the
    // picture's key where it is still grey or colour without alpha.
    void setTransparency(const Picture &format)
    {
        spng_trns trns{};
        const std::vector<std::uint16_t> &key = format.transparentKey();
        const MetadataBlob *blob = format.metadata().find("tRNS");
        if (kind_.colourType == SPNG_COLOR_TYPE_INDEXED && blob && !blob->bytes.empty()
            && blob->bytes.size() <= 256) {
            trns.n_type3_entries = static_cast<std::uint32_t>(blob->bytes.size());
            std::copy(blob->bytes.begin(), blob->bytes.end(), trns.type3_alpha);
        } else if (kind_.colourType == SPNG_COLOR_TYPE_GRAYSCALE && key.size() == 1) {
            trns.gray = key[0];
        } else if (kind_.colourType == SPNG_COLOR_TYPE_TRUECOLOR && key.size() == 3) {
            trns.red = key[0];
            trns.green = key[1];
            trns.blue = key[2];
        } else {
            return;
        }
        spng_set_trns(spng_.ctx, &trns);
    }

    static int writeBytes(spng_ctx *, void *user, void *src, std::size_t length)
    {
        auto *self = static_cast<PngWriter *>(user);
        return self->callback_.guard([&] {
            // The kept chunks go right after the signature and the header.
            constexpr std::uint64_t kAfterHeader = 8 + 25;
            const auto *bytes = static_cast<const std::uint8_t *>(src);
            std::vector<std::span<const std::uint8_t>> pieces;
            const std::uint64_t end = self->produced_ + length;
            if (!self->extraWritten_ && end >= kAfterHeader) {
                const auto head = static_cast<std::size_t>(kAfterHeader - self->produced_);
                pieces.emplace_back(bytes, head);
                for (const std::vector<std::uint8_t> &chunk : self->extra_)
                    pieces.emplace_back(chunk);
                pieces.emplace_back(bytes + head, length - head);
                self->extraWritten_ = true;
            } else {
                pieces.emplace_back(bytes, length);
            }
            std::uint64_t total = 0;
            for (const auto &piece : pieces)
                total += piece.size();
            self->file_.write(self->offset_, pieces);
            self->offset_ += total;
            self->produced_ = end;
            return 0;
        });
    }

    void check(int error)
    {
        callback_.rethrow();
        if (error)
            throw InvalidPicture(InvalidPicture::Kind::Unsupported, "PNG", spng_strerror(error));
    }

    file::OutputFile file_;
    SpngContext spng_;
    PngKind kind_;
    int width_;
    int height_;
    std::vector<std::vector<std::uint8_t>> extra_;
    bool extraWritten_ = false;
    std::uint64_t produced_ = 0; // bytes the library has written
    std::uint64_t offset_ = 0; // bytes in the file, the kept chunks included
    CaughtInCallback callback_;
};

std::unique_ptr<PictureWriter> openPngWriter(
    const std::string &path, const Picture &format, int height, const SaveOptions &)
{
    return std::make_unique<PngWriter>(path, format, height);
}

// PNG holds tables of 1 to 8 bits (of at least one colour) and every
// channel layout; BMP's other pixels become 8-bit red, green and blue.
Picture storableAsPng(const Picture &picture)
{
    switch (picture.layout()) {
    case PixelLayout::Indexed:
        if (!picture.palette().empty() && picture.palette().size() <= 256)
            return picture;
        return relaid(picture, PixelLayout::Rgb);
    case PixelLayout::Grey:
    case PixelLayout::GreyAlpha:
    case PixelLayout::Rgb:
    case PixelLayout::Rgba:
        return picture;
    default:
        return relaid(picture, PixelLayout::Rgb);
    }
}

} // namespace

const Codec kPngCodec{FileFormat::Png, "png", sniffPng, openPngReader, openPngWriter, storableAsPng};

} // namespace velmora
