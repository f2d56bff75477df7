// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The GIF codec, on giflib's record-by-record interface (never its
// whole-file reader, which holds every frame of a file of any size). The
// library walks the blocks and does the LZW coding; this file bounds what a
// file may make us hold, decides the picture and what travels with it:
//
// - The picture is the logical screen, a palette picture of the frame's own
//   table (else the global one) at 1, 2, 4 or 8 bits, the frame placed at
//   its offset; a frame reaching beyond the screen grows the screen, so no
//   pixel of it is lost. Pixels outside the frame, and rows a cut file
//   lacks, take the transparent index where there is one, else the
//   background index.
// - The transparent index becomes the entries' alphas as a PNG palette
//   keeps them (palette_alpha.h), so the other writers spell it out as they
//   do a PNG's; the background index, interlacing, comments, the XMP packet
//   and the ICC profile are kept as blobs and written back.
// - A file of more than one picture is refused: the program converts one.
// - A save of another layout puts its colours into the table exactly when
//   there are at most 256 of them (255 and the transparent entry when some
//   pixels have alpha under 128), and otherwise the nearest entry of a
//   256-colour table made by the library's median cut.
#include "codecs/codec.h"
#include "codecs/colour_profile.h"
#include "codecs/exif.h"
#include "codecs/palette_alpha.h"

#include "base/errors.h"
#include "base/file.h"
#include "base/memory.h"
#include "base/progress.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <unordered_map>

namespace velmora {

namespace {

constexpr const char *kFormat = "GIF";
constexpr const char *kBackgroundBlob = "background";
constexpr const char *kInterlacedBlob = "interlaced";
constexpr const char *kCommentBlob = "comment";
// Bounds on what the extensions may make us keep, as on PNG's chunks.
constexpr std::size_t kMaxBlobBytes = std::size_t{1} << 24;
constexpr std::size_t kMaxKeptBytes = std::size_t{1} << 26;
constexpr std::size_t kMaxKeptBlobs = 1000;
// The application extensions that hold metadata: their 8-byte name and
// 3-byte code in one.
constexpr char kXmpApplication[] = "XMP DataXMP";
constexpr char kIccApplication[] = "ICCRGBG1012";
constexpr std::size_t kApplicationIdBytes = 11;
// An XMP packet is stored as raw bytes that read as sub-blocks, followed by
// this "magic trailer" of 257 bytes (1, then 255 down to 0) that brings any
// reader walking them to the extension's terminator.
constexpr std::size_t kXmpTrailerBytes = 257;
// giflib's own working memory while it decodes or codes: its LZW tables
// and a block, a little under this.
constexpr std::uint64_t kLibraryWorkingBytes = std::uint64_t{1} << 16;
// Reads reach the source in pieces of this size, so the library's many
// small reads cost no call to the system each.
constexpr std::size_t kInputPiece = std::size_t{1} << 16;
// A stream is held in pieces of this size as it comes.
constexpr std::size_t kStreamPiece = std::size_t{1} << 20;

[[noreturn]] void damaged(const std::string &reason)
{
    throw InvalidPicture(InvalidPicture::Kind::Damaged, kFormat, reason);
}

std::array<std::uint8_t, kXmpTrailerBytes> xmpTrailer()
{
    std::array<std::uint8_t, kXmpTrailerBytes> trailer{};
    trailer[0] = 1;
    for (std::size_t i = 1; i < trailer.size(); ++i)
        trailer[i] = static_cast<std::uint8_t>(256 - i);
    return trailer;
}

// The library's reads, from any source, through a buffer. An exception
// cannot cross the library's C frames: the reader keeps what it caught,
// reports no bytes, and the caller throws it again.
class GifInput {
public:
    explicit GifInput(ByteSource &source) : source_(source), buffer_(kInputPiece) { }

    static int read(GifFileType *gif, GifByteType *out, int count)
    {
        return static_cast<GifInput *>(gif->UserData)->take(out, count);
    }
    void rethrow() const
    {
        if (caught_)
            std::rethrow_exception(caught_);
    }

private:
    int take(GifByteType *out, int count)
    {
        try {
            int done = 0;
            while (done < count) {
                if (at_ == end_) {
                    end_ = source_.readAt(offset_, buffer_.data(), buffer_.size());
                    offset_ += end_;
                    at_ = 0;
                    if (end_ == 0)
                        break;
                }
                const std::size_t n = std::min(end_ - at_, static_cast<std::size_t>(count - done));
                std::memcpy(out + done, buffer_.data() + at_, n);
                at_ += n;
                done += static_cast<int>(n);
            }
            return done;
        } catch (...) {
            caught_ = std::current_exception();
            return 0;
        }
    }

    ByteSource &source_;
    std::vector<std::uint8_t> buffer_;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    std::uint64_t offset_ = 0; // of the byte after the buffer's
    std::exception_ptr caught_;
};

struct Decoder {
    GifFileType *gif = nullptr;
    Decoder() = default;
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;
    ~Decoder()
    {
        if (gif)
            DGifCloseFile(gif, nullptr);
    }
};

std::string libraryReason(int error)
{
    const char *text = GifErrorString(error);
    return text ? text : "error " + std::to_string(error);
}

void openDecoder(Decoder &decoder, GifInput &input)
{
    int error = 0;
    decoder.gif = DGifOpen(&input, &GifInput::read, &error);
    input.rethrow();
    if (!decoder.gif) {
        if (error == D_GIF_ERR_NOT_ENOUGH_MEM)
            throw OutOfMemory();
        damaged(error == D_GIF_ERR_READ_FAILED || error == D_GIF_ERR_NO_SCRN_DSCR
                ? "the file ends inside its screen descriptor or colour table"
                : libraryReason(error));
    }
}

// The record the walk stands before, or the reason it cannot go on.
struct Step {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    bool failed = false;
};

Step nextRecord(GifFileType *gif, GifInput &input)
{
    Step step;
    step.failed = DGifGetRecordType(gif, &step.type) == GIF_ERROR;
    input.rethrow();
    return step;
}

// The frame: where it lies on the screen, and how its rows come.
struct Frame {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool interlaced = false;
};

// Reads an image descriptor the walk stands before.
Frame readFrame(GifFileType *gif, GifInput &input)
{
    const bool failed = DGifGetImageDesc(gif) == GIF_ERROR;
    input.rethrow();
    if (failed) {
        if (gif->Error == D_GIF_ERR_NOT_ENOUGH_MEM)
            throw OutOfMemory();
        damaged("the file ends inside its picture's descriptor or colour table");
    }
    const GifImageDesc &d = gif->Image;
    return {d.Left, d.Top, d.Width, d.Height, d.Interlace};
}

// The rows of a frame in the order the file holds them: top to bottom, or
// an interlaced frame's four passes (every 8th row from 0, every 8th from 4,
// every 4th from 2, every 2nd from 1).
template <class Row> void forRowsInFileOrder(int height, bool interlaced, Row row)
{
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            row(y);
        return;
    }
    constexpr int kStart[4] = {0, 4, 2, 1};
    constexpr int kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < height; y += kStep[pass])
            row(y);
}

int bitsForTable(std::size_t entries)
{
    return entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8;
}

class GifReader : public PictureReader {
public:
    explicit GifReader(std::unique_ptr<ByteSource> source) : source_(std::move(source))
    {
        std::array<std::uint8_t, 6> signature{};
        if (source_->readAt(0, signature.data(), signature.size()) != signature.size())
            damaged("the file ends inside its signature");
        if (std::memcmp(signature.data(), "GIF", 3) != 0)
            damaged("no GIF signature");
        if (std::memcmp(signature.data() + 3, "87a", 3) != 0
            && std::memcmp(signature.data() + 3, "89a", 3) != 0)
            damaged("an unknown version after its GIF signature");
        // The file is walked twice, once for its records and once for the
        // pixels: a stream, which cannot go back, is held.
        if (source_->streamed())
            holdStream();
        walkRecords();
    }

    FileFormat format() const override { return FileFormat::Gif; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    // An interlaced frame gives its rows out of order, and a frame smaller
    // than the screen only some of them: the whole is decoded at once.
    bool readsRows() const override { return false; }
    bool streamed() const override { return false; }
    bool topDown() const override { return true; }
    std::string compressionName() const override { return frame_.interlaced ? "lzw interlaced" : "lzw"; }

    Picture band(int rows, int width) const override
    {
        Picture picture(width < 0 ? width_ : width, rows, bitsPerPixel_);
        picture.setPalette(palette_);
        picture.setMetadata(metadata_);
        return picture;
    }

    void read(int first, Picture &band, int x) override
    {
        if (whole_.isEmpty())
            whole_ = readWhole();
        const std::size_t bits = static_cast<std::size_t>(bitsPerPixel_);
        for (int j = 0; j < band.height(); ++j) {
            std::uint8_t *row = band.mutableRow(j);
            std::memset(row, 0, band.stride());
            if (first + j >= height_)
                continue;
            if (x * bits % 8 == 0)
                std::memcpy(row, whole_.row(first + j) + x * bits / 8, (band.width() * bits + 7) / 8);
            else
                for (int i = 0; i < band.width(); ++i)
                    writeIndex(row, i, bitsPerPixel_, readIndex(whole_.row(first + j), x + i, bitsPerPixel_));
        }
    }

    Picture readWhole() override
    {
        Picture picture = band(height_, width_);
        if (fillIndex_ != 0)
            for (int y = 0; y < height_; ++y) {
                std::uint8_t *row = picture.mutableRow(y);
                if (bitsPerPixel_ == 8)
                    std::memset(row, fillIndex_, static_cast<std::size_t>(width_));
                else
                    for (int x = 0; x < width_; ++x)
                        writeIndex(row, x, bitsPerPixel_, fillIndex_);
            }
        const memory::Reservation working(kLibraryWorkingBytes + static_cast<std::uint64_t>(frame_.width));
        GifInput input(bytes());
        Decoder decoder;
        openDecoder(decoder, input);
        GifFileType *gif = decoder.gif;
        // The records before the picture were read once already.
        for (Step step = nextRecord(gif, input); step.type != IMAGE_DESC_RECORD_TYPE;
             step = nextRecord(gif, input)) {
            if (step.failed || step.type != EXTENSION_RECORD_TYPE || !skipExtension(gif, input))
                damaged("the records before the picture changed between two reads");
        }
        readFrame(gif, input);

        const int mask = (1 << bitsPerPixel_) - 1;
        std::vector<GifPixelType> line(bitsPerPixel_ == 8 ? 0 : static_cast<std::size_t>(frame_.width));
        int done = 0;
        bool cut = false;
        forRowsInFileOrder(frame_.height, frame_.interlaced, [&](int y) {
            if (cut)
                return;
            std::uint8_t *row = picture.mutableRow(frame_.top + y);
            GifPixelType *into = bitsPerPixel_ == 8 ? row + frame_.left : line.data();
            const bool failed = DGifGetLine(gif, into, frame_.width) == GIF_ERROR;
            input.rethrow();
            if (failed) {
                // The bytes end, or the LZW codes break: the rows decoded
                // so far stay, the rest keep the fill.
                warnings_.add(missingRowsWarning(done, frame_.height - 1, frame_.height));
                cut = true;
                return;
            }
            if (bitsPerPixel_ != 8)
                for (int x = 0; x < frame_.width; ++x)
                    writeIndex(row, frame_.left + x, bitsPerPixel_, line[static_cast<std::size_t>(x)] & mask);
            ++done;
            workDone(1);
        });
        // Rows outside the frame count as done too.
        workDone(height_ - done);
        return picture;
    }

private:
    ByteSource &bytes() { return held_ ? *held_ : *source_; }

    void holdStream()
    {
        std::uint64_t offset = 0;
        for (;;) {
            memory::require(heldBytes_.size() + kStreamPiece);
            const std::size_t at = heldBytes_.size();
            heldBytes_.resize(at + kStreamPiece);
            const std::size_t got = source_->readAt(offset, heldBytes_.data() + at, kStreamPiece);
            heldBytes_.resize(at + got);
            offset += got;
            if (got == 0)
                break;
        }
        heldBytes_.shrink_to_fit();
        holding_ = memory::Reservation(heldBytes_.size());
        held_ = std::make_unique<MemorySource>(heldBytes_);
    }

    // The sub-blocks of the extension the walk stands in, to its end. False
    // where the file ends or breaks first.
    static bool skipExtension(GifFileType *gif, GifInput &input)
    {
        int code = 0;
        GifByteType *block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
            return false;
        while (block) {
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                return false;
        }
        input.rethrow();
        return true;
    }

    // Every record once, before any pixel: the metadata wherever it lies,
    // the one frame's place and table; a second frame is refused.
    void walkRecords()
    {
        GifInput input(bytes());
        Decoder decoder;
        openDecoder(decoder, input);
        GifFileType *gif = decoder.gif;
        const int screenWidth = gif->SWidth, screenHeight = gif->SHeight;
        const int background = gif->SBackGroundColor;
        std::vector<ColourValue> global = tableOf(gif->SColorMap);
        bool framed = false;
        int transparent = -1;
        for (;;) {
            const Step step = nextRecord(gif, input);
            if (step.failed || step.type == TERMINATE_RECORD_TYPE) {
                // The trailer or what follows the picture may be missing.
                if (!framed)
                    damaged(step.failed ? "the file ends before its picture" : "no picture");
                break;
            }
            if (step.type == EXTENSION_RECORD_TYPE) {
                if (!readExtension(gif, input, framed ? nullptr : &transparent)) {
                    if (!framed)
                        damaged("the file ends inside an extension before its picture");
                    break;
                }
                continue;
            }
            if (framed)
                throw InvalidPicture(InvalidPicture::Kind::Unsupported, kFormat, "an animated picture");
            frame_ = readFrame(gif, input);
            framed = true;
            palette_ = gif->Image.ColorMap ? tableOf(gif->Image.ColorMap) : global;
            // The compressed rows are passed over here, unread; a file that
            // ends among them loses rows, told of when they are decoded.
            int codeSize = 0;
            GifByteType *block = nullptr;
            bool whole = DGifGetCode(gif, &codeSize, &block) != GIF_ERROR;
            while (whole && block)
                whole = DGifGetCodeNext(gif, &block) != GIF_ERROR;
            input.rethrow();
            if (!whole)
                break;
        }
        if (frame_.width == 0 || frame_.height == 0)
            damaged("a picture of no pixels");
        width_ = std::max(screenWidth, frame_.left + frame_.width);
        height_ = std::max(screenHeight, frame_.top + frame_.height);
        if (static_cast<std::uint64_t>(width_) * static_cast<std::uint64_t>(height_) > kMaxPixelCount)
            throw PictureTooLarge(width_, height_);
        // A file with no table at all leaves the colours to the reader:
        // grey levels, as many as the codes can name.
        if (palette_.empty()) {
            palette_.resize(256);
            for (int i = 0; i < 256; ++i)
                palette_[static_cast<std::size_t>(i)] = composeColour(i, i, i);
        }
        bitsPerPixel_ = bitsForTable(palette_.size());
        fillIndex_ = (transparent >= 0 ? transparent : background) & ((1 << bitsPerPixel_) - 1);

        metadata_.format = "gif";
        if (transparent >= 0) {
            std::vector<std::uint8_t> alphas(static_cast<std::size_t>(transparent) + 1, 255);
            alphas.back() = 0;
            metadata_.blobs.push_back({kPaletteAlphaBlobName, std::move(alphas)});
        }
        metadata_.blobs.push_back({kBackgroundBlob, {static_cast<std::uint8_t>(background)}});
        if (frame_.interlaced)
            metadata_.blobs.push_back({kInterlacedBlob, {}});
        for (MetadataBlob &blob : kept_)
            metadata_.blobs.push_back(std::move(blob));
        kept_.clear();
    }

    static std::vector<ColourValue> tableOf(const ColorMapObject *map)
    {
        std::vector<ColourValue> table;
        if (!map || !map->Colors)
            return table;
        for (int i = 0; i < map->ColorCount; ++i)
            table.push_back(composeColour(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue));
        return table;
    }

    // One extension to its end: the graphic control before the picture for
    // its transparent index, comments, the XMP packet and the ICC profile
    // kept, any other passed over. False where the file ends or breaks
    // inside it.
    bool readExtension(GifFileType *gif, GifInput &input, int *transparent)
    {
        int code = 0;
        GifByteType *block = nullptr;
        bool whole = DGifGetExtension(gif, &code, &block) != GIF_ERROR;
        input.rethrow();
        if (!whole)
            return false;
        enum class Kind { Skipped, Comment, Xmp, Icc } kind = Kind::Skipped;
        std::vector<std::uint8_t> bytes;
        bool tooLarge = false;
        const auto keep = [&](const GifByteType *data, std::size_t size) {
            if (bytes.size() + size > kMaxBlobBytes)
                tooLarge = true;
            else
                bytes.insert(bytes.end(), data, data + size);
        };
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && transparent)
            *transparent = (block[1] & 1) ? block[4] : -1;
        else if (code == COMMENT_EXT_FUNC_CODE) {
            kind = Kind::Comment;
            if (block)
                keep(block + 1, block[0]);
        } else if (code == APPLICATION_EXT_FUNC_CODE && block && block[0] == kApplicationIdBytes) {
            if (std::memcmp(block + 1, kXmpApplication, kApplicationIdBytes) == 0)
                kind = Kind::Xmp;
            else if (std::memcmp(block + 1, kIccApplication, kApplicationIdBytes) == 0)
                kind = Kind::Icc;
        }
        while (whole && block) {
            whole = DGifGetExtensionNext(gif, &block) != GIF_ERROR;
            input.rethrow();
            if (!whole || !block)
                break;
            // The XMP packet is the raw bytes, length bytes included.
            if (kind == Kind::Xmp)
                keep(block, std::size_t{block[0]} + 1);
            else if (kind != Kind::Skipped)
                keep(block + 1, block[0]);
        }
        if (!whole)
            return false;
        if (kind == Kind::Skipped)
            return true;
        const char *name = kind == Kind::Comment ? kCommentBlob
            : kind == Kind::Xmp                  ? kXmpBlobName
                                                 : kIccBlobName;
        if (kind == Kind::Xmp) {
            const auto trailer = xmpTrailer();
            if (bytes.size() >= trailer.size()
                && std::equal(
                    trailer.begin(), trailer.end(), bytes.end() - static_cast<long>(trailer.size())))
                bytes.resize(bytes.size() - trailer.size());
        }
        if (kept_.size() == kMaxKeptBlobs) {
            warnings_.add(leftOutWarning("the GIF comments and extensions after the first 1000"));
            return true;
        }
        if (tooLarge || keptBytes_ + bytes.size() > kMaxKeptBytes) {
            warnings_.add(leftOutWarning(std::string("a GIF ") + (kind == Kind::Comment ? "comment" : name)
                + (tooLarge ? " over 16 MiB" : " past 64 MiB of kept extensions in all")));
            return true;
        }
        if (kind != Kind::Comment && std::any_of(kept_.begin(), kept_.end(), [&](const MetadataBlob &b) {
                return b.name == name;
            })) {
            warnings_.add(leftOutWarning(std::string("the GIF ") + name + " extensions after the first"));
            return true;
        }
        keptBytes_ += bytes.size();
        kept_.push_back({name, std::move(bytes)});
        return true;
    }

    std::unique_ptr<ByteSource> source_;
    std::vector<std::uint8_t> heldBytes_;
    std::unique_ptr<MemorySource> held_;
    memory::Reservation holding_;
    Frame frame_;
    int width_ = 0;
    int height_ = 0;
    int bitsPerPixel_ = 8;
    int fillIndex_ = 0;
    std::vector<ColourValue> palette_;
    Metadata metadata_;
    std::vector<MetadataBlob> kept_;
    std::size_t keptBytes_ = 0;
    Picture whole_;
};

bool sniffGif(std::span<const std::uint8_t> first)
{
    // The version after the signature is checked by the reader, which says
    // what is wrong with it.
    return first.size() >= 3 && std::memcmp(first.data(), "GIF", 3) == 0;
}

std::unique_ptr<PictureReader> openGifReader(std::unique_ptr<ByteSource> source)
{
    return std::make_unique<GifReader>(std::move(source));
}

// The entry whose alpha is 0 in a palette's alphas when that is the only
// transparency they hold (every other entry opaque): GIF's one transparent
// index; -1 for none. -2 when the alphas hold more than GIF can.
int transparentIndexOf(const MetadataBlob *alphas)
{
    if (!alphas)
        return -1;
    int index = -1;
    for (std::size_t i = 0; i < alphas->bytes.size(); ++i) {
        const std::uint8_t a = alphas->bytes[i];
        if (a == 255)
            continue;
        if (a != 0 || index >= 0)
            return -2;
        index = static_cast<int>(i);
    }
    return index;
}

struct ColourTable {
    ColorMapObject *map = nullptr;
    // The entries, padded with black to the power of two from 2 to 256
    // that GIF's tables come in.
    explicit ColourTable(const std::vector<ColourValue> &entries)
    {
        int size = 2;
        while (size < static_cast<int>(entries.size()))
            size *= 2;
        std::vector<GifColorType> colours(static_cast<std::size_t>(size), GifColorType{0, 0, 0});
        for (std::size_t i = 0; i < entries.size(); ++i)
            colours[i] = {static_cast<GifByteType>(redOf(entries[i])),
                static_cast<GifByteType>(greenOf(entries[i])), static_cast<GifByteType>(blueOf(entries[i]))};
        map = GifMakeMapObject(size, colours.data());
        if (!map)
            throw OutOfMemory();
    }
    ~ColourTable() { GifFreeMapObject(map); }
    ColourTable(const ColourTable &) = delete;
    ColourTable &operator=(const ColourTable &) = delete;
};

// Pixels of a colour picture as they come, kept as indices into the table
// of their distinct colours while there are at most 256 of them, and as
// red, green and blue planes for the median cut from the first that is too
// many. Transparent pixels (alpha under 128) are one more "colour".
class ColourCollector {
public:
    ColourCollector(int width, int height)
        : pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)), indicesHeld_(pixels_),
          indices_(pixels_)
    {
    }

    void add(std::size_t at, const std::uint8_t *in, int n, int channels)
    {
        for (int x = 0; x < n; ++x, in += channels, ++at) {
            const bool clear = channels == 4 && in[3] < 128;
            const std::uint32_t key
                = clear ? kClear : (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
            if (!planes_.empty()) {
                putInPlanes(at, key);
                continue;
            }
            const auto [found, added] = keys_.try_emplace(key, static_cast<std::uint8_t>(table_.size()));
            if (added) {
                if (table_.size() == 256) {
                    keys_.erase(found);
                    toPlanes(at);
                    putInPlanes(at, key);
                    continue;
                }
                table_.push_back(key);
            }
            indices_[at] = found->second;
        }
    }

    // The table and every pixel's index into it, with the transparent
    // entry's index (-1 for none).
    std::vector<ColourValue> finish(int width, int height, int &transparent)
    {
        std::vector<ColourValue> table;
        transparent = -1;
        if (planes_.empty()) {
            for (std::size_t i = 0; i < table_.size(); ++i) {
                if (table_[i] == kClear)
                    transparent = static_cast<int>(i);
                table.push_back(table_[i] == kClear ? 0 : colourOf(table_[i]));
            }
            return table;
        }
        // Median cut into 256 colours, or 255 and the transparent entry.
        const std::size_t n = pixels_;
        std::uint8_t *red = planes_.data(), *green = red + n, *blue = green + n;
        int size = anyClear_ ? 255 : 256;
        std::array<GifColorType, 256> map{};
        if (GifQuantizeBuffer(static_cast<unsigned>(width), static_cast<unsigned>(height), &size, red, green,
                blue, indices_.data(), map.data())
            == GIF_ERROR)
            throw OutOfMemory();
        for (int i = 0; i < size; ++i)
            table.push_back(composeColour(map[static_cast<std::size_t>(i)].Red,
                map[static_cast<std::size_t>(i)].Green, map[static_cast<std::size_t>(i)].Blue));
        if (anyClear_) {
            transparent = size;
            table.push_back(0);
        }
        // Each pixel takes the nearest entry, worked out once per colour.
        const memory::Reservation nearestHeld(kColours + kColours / 8);
        std::vector<std::uint8_t> nearest(kColours);
        std::vector<std::uint8_t> known(kColours / 8, 0);
        const std::vector<ColourValue> opaque(table.begin(), table.begin() + size);
        for (std::size_t i = 0; i < n; ++i) {
            if (anyClear_ && (clear_[i / 8] >> (i % 8) & 1)) {
                indices_[i] = static_cast<std::uint8_t>(transparent);
                continue;
            }
            const std::uint32_t key
                = (std::uint32_t{red[i]} << 16) | (std::uint32_t{green[i]} << 8) | blue[i];
            if (!(known[key / 8] >> (key % 8) & 1)) {
                nearest[key] = static_cast<std::uint8_t>(nearestPaletteIndex(opaque, colourOf(key)));
                known[key / 8] = static_cast<std::uint8_t>(known[key / 8] | (1 << (key % 8)));
            }
            indices_[i] = nearest[key];
        }
        return table;
    }

    std::vector<std::uint8_t> &indices() { return indices_; }

private:
    static constexpr std::uint32_t kClear = 1u << 24;
    static constexpr std::size_t kColours = std::size_t{1} << 24;

    // A key is red, green and blue from the high byte down.
    static ColourValue colourOf(std::uint32_t key)
    {
        return composeColour(
            static_cast<int>(key >> 16), static_cast<int>(key >> 8 & 255), static_cast<int>(key & 255));
    }

    // The pixels before at, back from their indices into planes.
    void toPlanes(std::size_t at)
    {
        planesHeld_ = memory::Reservation(3 * static_cast<std::uint64_t>(pixels_) + pixels_ / 8 + 1);
        planes_.assign(3 * pixels_, 0);
        clear_.assign(pixels_ / 8 + 1, 0);
        for (std::size_t i = 0; i < at; ++i)
            putInPlanes(i, table_[indices_[i]]);
    }

    void putInPlanes(std::size_t at, std::uint32_t key)
    {
        if (key == kClear) {
            anyClear_ = true;
            clear_[at / 8] = static_cast<std::uint8_t>(clear_[at / 8] | (1 << (at % 8)));
            return;
        }
        planes_[at] = static_cast<std::uint8_t>(key >> 16);
        planes_[pixels_ + at] = static_cast<std::uint8_t>(key >> 8);
        planes_[2 * pixels_ + at] = static_cast<std::uint8_t>(key);
    }

    std::size_t pixels_;
    memory::Reservation indicesHeld_;
    std::vector<std::uint8_t> indices_;
    std::unordered_map<std::uint32_t, std::uint8_t> keys_;
    std::vector<std::uint32_t> table_;
    memory::Reservation planesHeld_;
    std::vector<std::uint8_t> planes_; // red, then green, then blue
    std::vector<std::uint8_t> clear_; // a bit a pixel
    bool anyClear_ = false;
};

struct Encoder {
    GifFileType *gif = nullptr;
    Encoder() = default;
    Encoder(const Encoder &) = delete;
    Encoder &operator=(const Encoder &) = delete;
    ~Encoder()
    {
        if (gif)
            EGifCloseFile(gif, nullptr);
    }
};

// A palette picture not interlaced goes to the coder row by row as it
// comes; an interlaced one, whose rows the file holds out of order, and a
// colour one, whose table needs every colour first, are held to the end
// (one byte a pixel, plus three for the median cut's planes when there are
// more than 256 colours).
class GifWriter : public PictureWriter {
public:
    GifWriter(const std::string &path, const Picture &format, int height)
        : file_(path), width_(format.width()), height_(height), metadata_(format.metadata()),
          indexed_(format.layout() == PixelLayout::Indexed), bitsPerPixel_(format.bitsPerPixel()),
          line_(static_cast<std::size_t>(width_))
    {
        const bool fromGif = metadata_.format == "gif";
        interlaced_ = fromGif && metadata_.find(kInterlacedBlob);
        if (const MetadataBlob *background = metadata_.find(kBackgroundBlob);
            fromGif && background && background->bytes.size() == 1)
            background_ = background->bytes[0];
        if (indexed_) {
            palette_ = format.palette();
            transparent_ = std::max(transparentIndexOf(paletteAlphas(format)), -1);
            if (interlaced_) {
                rowsHeld_ = memory::Reservation(
                    static_cast<std::uint64_t>(width_) * static_cast<std::uint64_t>(height_));
                rows_.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
            }
            begin();
        } else {
            channels_ = format.layout() == PixelLayout::Rgba ? 4 : 3;
            colours_ = std::make_unique<ColourCollector>(width_, height_);
        }
    }

    // An unfinished file is dropped: the library's last bytes go nowhere.
    ~GifWriter() override
    {
        abandoned_ = true;
        if (encoder_.gif)
            EGifCloseFile(encoder_.gif, nullptr);
        encoder_.gif = nullptr;
    }

    bool inOrder() const override { return true; }
    bool topDown() const override { return true; }

    void write(int first, const Picture &band, int) override
    {
        for (int y = 0; y < band.height(); ++y) {
            const std::size_t at = static_cast<std::size_t>(first + y) * static_cast<std::size_t>(width_);
            if (!indexed_) {
                colours_->add(at, band.row(y), width_, channels_);
            } else if (interlaced_) {
                unpack(band.row(y), rows_.data() + at);
            } else {
                unpack(band.row(y), line_.data());
                putLine(line_.data());
            }
            workDone(1);
        }
    }

    void commit() override
    {
        if (!indexed_) {
            palette_ = colours_->finish(width_, height_, transparent_);
            begin();
            putRows(colours_->indices().data());
        } else if (interlaced_) {
            putRows(rows_.data());
        }
        int error = 0;
        const bool failed = EGifCloseFile(encoder_.gif, &error) == GIF_ERROR;
        encoder_.gif = nullptr;
        rethrow();
        if (failed)
            fail(error);
        flush();
        file_.commit();
    }

private:
    void unpack(const std::uint8_t *row, std::uint8_t *out) const
    {
        if (bitsPerPixel_ == 8)
            std::memcpy(out, row, static_cast<std::size_t>(width_));
        else
            for (int x = 0; x < width_; ++x)
                out[x] = static_cast<std::uint8_t>(readIndex(row, x, bitsPerPixel_));
    }

    // The header, the table, the extensions and the frame's descriptor.
    void begin()
    {
        int error = 0;
        encoder_.gif = EGifOpen(this, &GifWriter::writeBytes, &error);
        if (!encoder_.gif)
            fail(error);
        GifFileType *gif = encoder_.gif;
        // A GIF's own comments, XMP and profile go back in their order;
        // another format's XMP and profile travel as GIF keeps them.
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> extensions;
        if (metadata_.format == "gif") {
            for (const MetadataBlob &blob : metadata_.blobs)
                if (blob.name == kCommentBlob || blob.name == kXmpBlobName || blob.name == kIccBlobName)
                    extensions.emplace_back(blob.name, blob.bytes);
        } else {
            if (std::vector<std::uint8_t> profile = colourProfileOf(metadata_); !profile.empty())
                extensions.emplace_back(kIccBlobName, std::move(profile));
            if (std::vector<std::uint8_t> xmp = portableXmp(metadata_); !xmp.empty())
                extensions.emplace_back(kXmpBlobName, std::move(xmp));
        }
        // A zero byte would end the raw packet early.
        const auto fits = [](const std::pair<std::string, std::vector<std::uint8_t>> &e) {
            return e.first != kXmpBlobName
                || std::find(e.second.begin(), e.second.end(), 0) == e.second.end();
        };
        EGifSetGifVersion(gif, transparent_ >= 0 || !extensions.empty());
        const ColourTable table(palette_);
        check(EGifPutScreenDesc(gif, width_, height_, 8, background_, table.map));
        for (const auto &extension : extensions) {
            const auto &[name, bytes] = extension;
            if (!fits(extension)) {
                warnings_.add(leftOutWarning("an XMP packet holding a zero byte, which GIF cannot"));
            } else if (name == kCommentBlob) {
                check(EGifPutExtensionLeader(gif, COMMENT_EXT_FUNC_CODE));
                putBlocks(bytes);
                check(EGifPutExtensionTrailer(gif));
            } else if (name == kIccBlobName) {
                check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE));
                check(EGifPutExtensionBlock(gif, kApplicationIdBytes, kIccApplication));
                putBlocks(bytes);
                check(EGifPutExtensionTrailer(gif));
            } else {
                // The packet and its trailer go out as raw bytes between the
                // library's leader and terminator, which it writes as they come.
                check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE));
                check(EGifPutExtensionBlock(gif, kApplicationIdBytes, kXmpApplication));
                const auto trailer = xmpTrailer();
                rawBytes(bytes.data(), bytes.size());
                rawBytes(trailer.data(), trailer.size());
                check(EGifPutExtensionTrailer(gif));
            }
        }
        if (transparent_ >= 0) {
            const GifByteType control[4] = {1, 0, 0, static_cast<GifByteType>(transparent_)};
            check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof control, control));
        }
        check(EGifPutImageDesc(gif, 0, 0, width_, height_, interlaced_, nullptr));
    }

    void putBlocks(const std::vector<std::uint8_t> &bytes)
    {
        for (std::size_t at = 0; at < bytes.size(); at += 255)
            check(EGifPutExtensionBlock(encoder_.gif,
                static_cast<int>(std::min<std::size_t>(255, bytes.size() - at)), bytes.data() + at));
    }

    void putLine(std::uint8_t *line) { check(EGifPutLine(encoder_.gif, line, width_)); }

    void putRows(std::uint8_t *rows)
    {
        forRowsInFileOrder(height_, interlaced_,
            [&](int y) { putLine(rows + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_)); });
    }

    static int writeBytes(GifFileType *gif, const GifByteType *bytes, int count)
    {
        auto *self = static_cast<GifWriter *>(gif->UserData);
        if (self->abandoned_)
            return count;
        try {
            self->rawBytes(bytes, static_cast<std::size_t>(count));
            return count;
        } catch (...) {
            self->caught_ = std::current_exception();
            return 0;
        }
    }

    void rawBytes(const std::uint8_t *bytes, std::size_t count)
    {
        out_.insert(out_.end(), bytes, bytes + count);
        if (out_.size() >= kStreamPiece)
            flush();
    }

    void flush()
    {
        const std::span<const std::uint8_t> piece(out_);
        file_.write(offset_, std::span(&piece, 1));
        offset_ += out_.size();
        out_.clear();
    }

    void rethrow() const
    {
        if (caught_)
            std::rethrow_exception(caught_);
    }

    void check(int result)
    {
        rethrow();
        if (result == GIF_ERROR)
            fail(encoder_.gif ? encoder_.gif->Error : 0);
    }

    [[noreturn]] static void fail(int error)
    {
        if (error == E_GIF_ERR_NOT_ENOUGH_MEM)
            throw OutOfMemory();
        throw InvalidPicture(InvalidPicture::Kind::Unsupported, kFormat, libraryReason(error));
    }

    file::OutputFile file_;
    int width_;
    int height_;
    Metadata metadata_;
    bool indexed_;
    int bitsPerPixel_;
    int channels_ = 3;
    bool interlaced_ = false;
    int background_ = 0;
    int transparent_ = -1;
    std::vector<ColourValue> palette_;
    std::vector<std::uint8_t> line_;
    memory::Reservation rowsHeld_;
    std::vector<std::uint8_t> rows_;
    std::unique_ptr<ColourCollector> colours_;
    Encoder encoder_;
    std::vector<std::uint8_t> out_;
    std::uint64_t offset_ = 0;
    bool abandoned_ = false;
    std::exception_ptr caught_;
};

std::unique_ptr<PictureWriter> openGifWriter(
    const std::string &path, const Picture &format, int height, const SaveOptions &)
{
    // Refused before the file is made: the format's own limits.
    if (format.width() > 65535 || height > 65535)
        throw InvalidPicture(InvalidPicture::Kind::Unsupported, kFormat, "a side longer than 65535 pixels");
    if (format.width() == 0 || height == 0)
        throw InvalidPicture(InvalidPicture::Kind::Unsupported, kFormat, "a picture of no pixels");
    return std::make_unique<GifWriter>(path, format, height);
}

// GIF holds tables of up to 256 entries with at most one transparent
// entry: such a palette picture is itself; one whose alphas hold more
// becomes colour and alpha, and every other layout 8-bit colour (with
// alpha where it has any), whose colours the writer puts in a table.
Picture storableAsGif(const Picture &picture)
{
    const Picture keyed = keyAsAlpha(picture);
    const PixelLayout layout = keyed.layout();
    if (layout == PixelLayout::Indexed && !keyed.palette().empty() && keyed.palette().size() <= 256) {
        const MetadataBlob *alphas = paletteAlphas(keyed);
        if (transparentIndexOf(alphas) >= -1)
            return keyed;
        return withPaletteAlphas(keyed, *alphas);
    }
    if (layout == PixelLayout::Rgba || layout == PixelLayout::GreyAlpha)
        return keyed.bitsPerChannel() == 8 && layout == PixelLayout::Rgba ? keyed
                                                                          : relaid(keyed, PixelLayout::Rgba);
    if (layout == PixelLayout::Rgb && keyed.bitsPerChannel() == 8)
        return keyed;
    return relaid(keyed, PixelLayout::Rgb);
}

} // namespace

const Codec kGifCodec{FileFormat::Gif, "gif", sniffGif, openGifReader, openGifWriter, storableAsGif, true};

} // namespace velmora
