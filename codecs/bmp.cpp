// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The BMP codec. Reading is done in two steps, as in Qt's and Wuffs' readers:
// first every header field is read and checked (sizes in 64 bits, offsets
// against the file's length) and the picture's size is judged; only then is
// the picture allocated and its rows decoded, each write bounded by its row.
#include "codecs/bmp.h"

#include "codecs/codec.h"

#include "base/errors.h"
#include "base/parallel.h"
#include "base/progress.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <utility>

namespace velmora {

namespace {

constexpr std::uint64_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint64_t kMaskBytes = 12;

std::uint16_t le16(const std::uint8_t *p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t le32(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void put16(std::uint8_t *p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool isAcceptedHeaderSize(std::uint32_t size)
{
    switch (size) {
    case 12:
    case 40:
    case 52:
    case 56:
    case 108:
    case 124:
        return true;
    default:
        return false;
    }
}

bool isAcceptedDepth(int bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Reads exactly count bytes at offset, or throws StreamReadError: for the
// headers, masks and colour table, which must be complete.
void readExactly(ByteSource &source, std::uint64_t offset, std::uint8_t *out, std::size_t count)
{
    if (source.readAt(offset, out, count) != count)
        throw StreamReadError();
}

// Everything the headers say, checked, before any pixel is touched.
struct BmpLayout {
    int width = 0;
    int height = 0;
    bool topDown = false;
    int bitsPerPixel = 24;
    Compression compression = Compression::None;
    ChannelMasks masks;
    std::vector<ColourValue> palette;
    std::int32_t xPixelsPerMetre = 0;
    std::int32_t yPixelsPerMetre = 0;
    std::uint64_t pixelOffset = 0;
};

using Reason = InvalidBitmap::Reason;

// The 14-byte file header: "BM", then the offset of the pixel data.
std::uint64_t readFileHeader(ByteSource &source)
{
    std::array<std::uint8_t, kFileHeaderSize> header{};
    const std::size_t got = source.readAt(0, header.data(), header.size());
    // Two bytes are enough to tell a JPEG or PNG from a BMP; anything shorter
    // than the file header, including an empty file, is a file cut short.
    if (got >= 2 && (header[0] != 'B' || header[1] != 'M'))
        throw InvalidBitmap(Reason::NotBitmap);
    if (got < header.size())
        throw StreamReadError();
    return le32(header.data() + 10);
}

// The information header's fields, sizes in 64 bits; the bytes as read,
// for the masks that the longer headers hold.
struct InfoHeader {
    std::array<std::uint8_t, 124> bytes{};
    std::uint32_t size = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    int bitsPerPixel = 0;
    std::uint32_t compression = 0;
    std::int32_t xPixelsPerMetre = 0;
    std::int32_t yPixelsPerMetre = 0;
    std::uint64_t coloursUsed = 0;
};

InfoHeader readInfoHeader(ByteSource &source)
{
    InfoHeader h;
    const std::uint8_t *p = h.bytes.data();
    readExactly(source, kFileHeaderSize, h.bytes.data(), 4);
    h.size = le32(p);
    if (!isAcceptedHeaderSize(h.size))
        throw InvalidBitmap(Reason::HeaderSize);
    readExactly(source, kFileHeaderSize, h.bytes.data(), h.size);
    int planes = 0;
    if (h.size == kCoreHeaderSize) {
        h.width = le16(p + 4);
        h.height = le16(p + 6);
        planes = le16(p + 8);
        h.bitsPerPixel = le16(p + 10);
    } else {
        h.width = static_cast<std::int32_t>(le32(p + 4));
        h.height = static_cast<std::int32_t>(le32(p + 8));
        planes = le16(p + 12);
        h.bitsPerPixel = le16(p + 14);
        h.compression = le32(p + 16);
        h.xPixelsPerMetre = static_cast<std::int32_t>(le32(p + 24));
        h.yPixelsPerMetre = static_cast<std::int32_t>(le32(p + 28));
        h.coloursUsed = le32(p + 32);
    }
    if (planes != 1)
        throw InvalidBitmap(Reason::Planes);
    if (!isAcceptedDepth(h.bitsPerPixel))
        throw InvalidBitmap(Reason::BitDepth);
    return h;
}

// The compression a header names, where this reader takes it at that depth.
Compression compressionOf(std::uint32_t code, int bits)
{
    const auto onlyAt = [](bool depthFits, Compression c) {
        if (!depthFits)
            throw InvalidBitmap(Reason::CompressionForDepth);
        return c;
    };
    switch (code) {
    case 0:
        return Compression::None;
    case 1:
        return onlyAt(bits == 8, Compression::Rle8);
    case 2:
        return onlyAt(bits == 4, Compression::Rle4);
    case 3:
        return onlyAt(bits == 16 || bits == 32, Compression::BitFields);
    default: // JPEG, PNG and the rest are not BMP pixels we can hold
        throw InvalidBitmap(Reason::Compression);
    }
}

// Width, height and row order into the layout. No width or no height makes
// an empty picture; a negative height means rows stored top row first.
void takeSize(const InfoHeader &h, BmpLayout &layout)
{
    layout.topDown = h.height < 0;
    if (h.height == INT32_MIN)
        throw InvalidBitmap(Reason::HeightOutOfRange); // no int holds its row count
    const std::int64_t height = h.height < 0 ? -h.height : h.height;
    if (h.width < 0)
        throw InvalidBitmap(Reason::NegativeWidth);
    const bool runLength = layout.compression == Compression::Rle8 || layout.compression == Compression::Rle4;
    if (layout.topDown && runLength)
        throw InvalidBitmap(Reason::TopDownRunLength);
    if (static_cast<std::uint64_t>(h.width) * static_cast<std::uint64_t>(height) > kMaxPixelCount)
        throw PictureTooLarge(h.width, height);
    layout.width = static_cast<int>(h.width);
    layout.height = static_cast<int>(height);
}

// The channel masks: the file's own for bit fields (right after a 40-byte
// header, which moves tableOffset past them, or inside a longer one), else
// the depth's.
ChannelMasks readMasks(ByteSource &source, InfoHeader &h, const BmpLayout &layout, std::uint64_t &tableOffset)
{
    if (layout.compression != Compression::BitFields)
        return defaultMasks(layout.bitsPerPixel);
    std::uint8_t *maskBytes = h.bytes.data() + kInfoHeaderSize;
    if (h.size == kInfoHeaderSize) {
        readExactly(source, tableOffset, maskBytes, kMaskBytes);
        tableOffset += kMaskBytes;
    }
    const ChannelMasks masks{le32(maskBytes), le32(maskBytes + 4), le32(maskBytes + 8)};
    if (!masksUsable(masks, layout.bitsPerPixel))
        throw InvalidBitmap(Reason::Masks);
    return masks;
}

// The colour table at offset. The table a file declares must be there, even
// where the depth does not use it; a palette picture keeps no more entries
// than its indices reach.
std::vector<ColourValue> readColourTable(
    ByteSource &source, const InfoHeader &h, int bits, std::uint64_t offset)
{
    const std::uint64_t entrySize = h.size == kCoreHeaderSize ? 3 : 4;
    const std::uint64_t defaultEntries = bits <= 8 ? std::uint64_t{1} << bits : 0;
    const std::uint64_t entries = h.coloursUsed != 0 ? h.coloursUsed : defaultEntries;
    const std::uint64_t end = offset + entries * entrySize;
    if (end > source.size())
        throw StreamReadError();
    const std::size_t kept = static_cast<std::size_t>(std::min(entries, defaultEntries));
    std::vector<std::uint8_t> table(kept * entrySize);
    readExactly(source, offset, table.data(), table.size());
    // A stream's size is known only at its end: the table it declares must
    // still be there, and is read through to see.
    std::uint8_t last = 0;
    if (source.streamed() && end > offset && source.readAt(end - 1, &last, 1) != 1)
        throw StreamReadError();
    std::vector<ColourValue> palette(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        const std::uint8_t *e = table.data() + i * entrySize;
        palette[i] = composeColour(e[2], e[1], e[0]);
    }
    return palette;
}

BmpLayout readLayout(ByteSource &source)
{
    BmpLayout layout;
    // Pixels at an offset beyond the file are rows the file does not reach,
    // as in a file cut short inside them.
    layout.pixelOffset = readFileHeader(source);
    InfoHeader h = readInfoHeader(source);
    layout.bitsPerPixel = h.bitsPerPixel;
    layout.compression = compressionOf(h.compression, h.bitsPerPixel);
    takeSize(h, layout);
    std::uint64_t tableOffset = kFileHeaderSize + h.size;
    layout.masks = readMasks(source, h, layout, tableOffset);
    layout.palette = readColourTable(source, h, layout.bitsPerPixel, tableOffset);
    layout.xPixelsPerMetre = h.xPixelsPerMetre;
    layout.yPixelsPerMetre = h.yPixelsPerMetre;
    return layout;
}

// Bytes in one row of the file: the pixels, padded to a multiple of 4.
std::uint64_t fileStride(const BmpLayout &layout)
{
    return (static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.bitsPerPixel) + 31)
        / 32 * 4;
}

// Reads count bytes of row y of a plain file, from byte column into the row,
// into out, and says how many bytes the file had for them.
std::size_t readPlainRow(ByteSource &source, const BmpLayout &layout, int y, std::uint64_t column,
    std::uint8_t *out, std::size_t count)
{
    const int fileRow = layout.topDown ? y : layout.height - 1 - y;
    const std::uint64_t at
        = layout.pixelOffset + static_cast<std::uint64_t>(fileRow) * fileStride(layout) + column;
    return at < source.size() ? source.readAt(at, out, count) : 0;
}

// The warning for a file of plain rows that ends inside them, once its size
// is known (a stream's at its end): rows whose pixels the file does not
// hold whole are zero, in whole or in part. Nothing when it holds them all.
void warnOfMissingRows(ByteSource &source, const BmpLayout &layout, Warnings *warnings)
{
    const std::uint64_t stride = fileStride(layout);
    const std::uint64_t size = source.size();
    if (!warnings || stride == 0 || layout.height == 0 || size == ByteSource::kUnknownSize)
        return;
    const std::uint64_t held = size > layout.pixelOffset ? size - layout.pixelOffset : 0;
    // A row is held once its pixels are, whether or not its padding is.
    const std::uint64_t pixels
        = (static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.bitsPerPixel) + 7)
        / 8;
    const auto whole = static_cast<long long>(std::min<std::uint64_t>(
        held >= pixels ? (held - pixels) / stride + 1 : 0, static_cast<std::uint64_t>(layout.height)));
    const long long height = layout.height;
    if (whole == height)
        return;
    // Counted from the top: a bottom-up file lacks its top rows.
    if (layout.topDown)
        warnings->add(missingRowsWarning(whole, height - 1, height));
    else
        warnings->add(missingRowsWarning(0, height - 1 - whole, height));
}

void decodeRows(ByteSource &source, const BmpLayout &layout, Picture &picture, Warnings *warnings)
{
    const std::size_t stride = picture.stride();
    if (picture.isEmpty())
        return;
    std::uint8_t *bits = picture.mutableBits();
    if (source.streamed()) {
        // One row after another as the stream holds them, until it ends.
        for (int i = 0; i < layout.height; ++i) {
            const int y = layout.topDown ? i : layout.height - 1 - i;
            if (readPlainRow(source, layout, y, 0, bits + static_cast<std::size_t>(y) * stride, stride)
                < stride) {
                warnOfMissingRows(source, layout, warnings);
                break;
            }
            workDone(1);
        }
        return;
    }
    // Only the rows the file reaches are visited; the rest stay untouched
    // zero pages, so a few bytes claiming a huge picture cost what they hold.
    const std::uint64_t size = source.size();
    const std::uint64_t held = size > layout.pixelOffset ? size - layout.pixelOffset : 0;
    const auto rows = static_cast<int>(
        std::min<std::uint64_t>((held + stride - 1) / stride, static_cast<std::uint64_t>(layout.height)));
    // Copying the rows is most of a load's time, and much of that is the
    // first touch of the picture's pages: both spread over the cores.
    parallelFor(rows, static_cast<long long>(std::min<std::uint64_t>(held, std::uint64_t{stride} * rows)),
        [&](int begin, int end) {
            for (int i = begin; i < end; ++i) {
                const int y = layout.topDown ? i : layout.height - 1 - i;
                readPlainRow(source, layout, y, 0, bits + static_cast<std::size_t>(y) * stride, stride);
                workDone(1);
            }
        });
    warnOfMissingRows(source, layout, warnings);
}

// A zeroed picture of the layout's format with the given number of rows and
// the given width.
Picture pictureFor(const BmpLayout &layout, int rows, int width)
{
    Picture picture(width, rows, layout.bitsPerPixel);
    if (layout.bitsPerPixel <= 8)
        picture.setPalette(layout.palette);
    picture.setMasks(layout.masks);
    picture.setResolution(layout.xPixelsPerMetre, layout.yPixelsPerMetre);
    picture.setCompression(layout.compression);
    return picture;
}

// Sequential bytes from a source through a small buffer, for run-length data.
class ByteStream {
public:
    ByteStream(ByteSource &source, std::uint64_t offset) : source_(source), offset_(offset) { }

    // The next byte, or -1 where the source ends.
    int next()
    {
        if (at_ == filled_) {
            filled_ = source_.readAt(offset_, buffer_.data(), buffer_.size());
            offset_ += filled_;
            at_ = 0;
            if (filled_ == 0)
                return -1;
        }
        return buffer_[at_++];
    }

private:
    ByteSource &source_;
    std::uint64_t offset_;
    std::array<std::uint8_t, 64 * 1024> buffer_{};
    std::size_t filled_ = 0;
    std::size_t at_ = 0;
};

// Run-length data into a bottom-up picture. Pixels a code places beyond the
// right edge are dropped, and a code that moves below the last row ends the
// picture, so no code can write outside it; pixels no code reaches keep
// index 0. Data that ends before the code that ends the picture is a file
// cut short: warned of, from the row it ends in.
void decodeRunLength(ByteSource &source, const BmpLayout &layout, Picture &picture, Warnings *warnings)
{
    if (picture.isEmpty())
        return; // no row for any code to reach
    const bool four = layout.compression == Compression::Rle4;
    const int width = layout.width;
    const int height = layout.height;
    std::uint8_t *bits = picture.mutableBits();
    const std::size_t stride = picture.stride();
    ByteStream in(source, layout.pixelOffset);
    int x = 0;
    int y = 0; // counted from the bottom row
    const auto cut = [&] {
        if (warnings && y < height)
            warnings->add(missingRowsWarning(0, height - 1 - y, height));
    };
    auto put = [&](int index) {
        if (x < width)
            writeIndex(
                bits + static_cast<std::size_t>(height - 1 - y) * stride, x, layout.bitsPerPixel, index);
        x = std::min(x + 1, width);
    };
    for (;;) {
        const int count = in.next();
        const int value = in.next();
        if (count < 0 || value < 0)
            return cut(); // the rest stays zero
        if (count > 0) {
            const int n = std::min(count, width - x);
            for (int k = 0; k < n; ++k)
                put(four ? (k % 2 ? value & 0x0F : value >> 4) : value);
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            workDone(1);
            if (++y >= height)
                return;
        } else if (value == 1) { // end of picture
            return;
        } else if (value == 2) { // delta
            const int dx = in.next();
            const int dy = in.next();
            if (dx < 0 || dy < 0)
                return cut();
            x = std::min(x + dx, width);
            y += dy;
            workDone(dy);
            if (y >= height)
                return;
        } else { // absolute run of `value` pixels, padded to a 16-bit boundary
            const int bytes = four ? (value + 1) / 2 : value;
            int byte = 0;
            for (int k = 0; k < value; ++k) {
                if (!four || k % 2 == 0) {
                    byte = in.next();
                    if (byte < 0)
                        return cut();
                }
                put(four ? (k % 2 ? byte & 0x0F : byte >> 4) : byte);
            }
            if (bytes % 2 && in.next() < 0)
                return cut();
        }
    }
}

// The headers, masks and colour table of a file of height rows in the
// format of picture, up to the first row.
std::vector<std::uint8_t> encodeHeaders(const Picture &picture, int height)
{
    const int bits = picture.bitsPerPixel();
    const bool masked = bits == 16 || bits == 32;
    const std::size_t tableEntries = bits <= 8 ? picture.palette().size() : 0;
    const std::uint32_t pixelOffset = static_cast<std::uint32_t>(
        kFileHeaderSize + kInfoHeaderSize + (masked ? kMaskBytes : 0) + tableEntries * 4);
    const auto imageSize = static_cast<std::uint32_t>(picture.stride() * static_cast<std::size_t>(height));

    std::vector<std::uint8_t> out(pixelOffset, 0);
    std::uint8_t *p = out.data();
    p[0] = 'B';
    p[1] = 'M';
    put32(p + 2, pixelOffset + imageSize);
    put32(p + 10, pixelOffset);
    p += kFileHeaderSize;
    put32(p, kInfoHeaderSize);
    put32(p + 4, static_cast<std::uint32_t>(picture.width()));
    put32(p + 8, static_cast<std::uint32_t>(height));
    put16(p + 12, 1);
    put16(p + 14, static_cast<std::uint32_t>(bits));
    put32(p + 16, masked ? static_cast<std::uint32_t>(Compression::BitFields) : 0);
    put32(p + 20, imageSize);
    put32(p + 24, static_cast<std::uint32_t>(picture.xPixelsPerMetre()));
    put32(p + 28, static_cast<std::uint32_t>(picture.yPixelsPerMetre()));
    put32(p + 32, static_cast<std::uint32_t>(tableEntries));
    p += kInfoHeaderSize;
    if (masked) {
        put32(p, picture.masks().red);
        put32(p + 4, picture.masks().green);
        put32(p + 8, picture.masks().blue);
        p += kMaskBytes;
    }
    for (std::size_t i = 0; i < tableEntries; ++i, p += 4) {
        const ColourValue c = picture.palette()[i];
        p[0] = static_cast<std::uint8_t>(blueOf(c));
        p[1] = static_cast<std::uint8_t>(greenOf(c));
        p[2] = static_cast<std::uint8_t>(redOf(c));
    }
    return out;
}

// A stored row as the file holds it: the bytes the pixels use, then, when
// the last pixel ends inside a byte, that byte with its unused bits cleared,
// then zero padding. Pictures may carry any bytes in their padding (a file's
// own, or a conversion's), and none of it must reach a new file.
struct RowPieces {
    std::size_t fullBytes;
    std::uint8_t tailMask; // 0 when the pixels end on a byte boundary
    std::size_t padding;

    explicit RowPieces(const Picture &picture) : RowPieces(picture, picture.stride()) { }

    // The part of a file's row of rowBytes bytes that picture's rows are,
    // from the start of the row: the padding only if they reach its end.
    RowPieces(const Picture &picture, std::uint64_t rowBytes, std::uint64_t column = 0)
    {
        const std::size_t usedBits = static_cast<std::size_t>(picture.width()) * picture.bitsPerPixel();
        fullBytes = usedBits / 8;
        const int tailBits = static_cast<int>(usedBits % 8);
        tailMask = tailBits ? static_cast<std::uint8_t>(0xFF << (8 - tailBits)) : 0;
        const std::uint64_t end = column + fullBytes + (tailMask ? 1 : 0);
        // Only the piece that reaches the row's last pixel pads it: a row
        // pads its pixels with fewer than 4 bytes.
        padding = end + 3 >= rowBytes ? static_cast<std::size_t>(rowBytes - end) : 0;
    }
};

constexpr std::array<std::uint8_t, 4> kZeros{};

} // namespace

namespace {

Picture decodePixels(ByteSource &source, const BmpLayout &layout, Warnings *warnings = nullptr)
{
    Picture picture = pictureFor(layout, layout.height, layout.width);
    if (layout.compression == Compression::Rle8 || layout.compression == Compression::Rle4)
        decodeRunLength(source, layout, picture, warnings);
    else
        decodeRows(source, layout, picture, warnings);
    return picture;
}

} // namespace

Picture decodeBmp(ByteSource &source)
{
    return decodePixels(source, readLayout(source));
}

Picture decodeBmp(std::span<const std::uint8_t> file)
{
    MemorySource source(file);
    return decodeBmp(source);
}

std::vector<std::uint8_t> encodeBmp(const Picture &picture)
{
    std::vector<std::uint8_t> out = encodeHeaders(picture, picture.height());
    // A picture with no width may still claim billions of rows, each of no
    // bytes: there is nothing to visit them for.
    if (picture.stride() == 0)
        return out;
    const RowPieces pieces(picture);
    out.reserve(out.size() + picture.stride() * static_cast<std::size_t>(picture.height()));
    for (int y = picture.height() - 1; y >= 0; --y) {
        const std::uint8_t *row = picture.row(y);
        out.insert(out.end(), row, row + pieces.fullBytes);
        if (pieces.tailMask)
            out.push_back(row[pieces.fullBytes] & pieces.tailMask);
        out.insert(out.end(), pieces.padding, 0);
    }
    return out;
}

Picture readBmpFile(const std::string &path)
{
    FileBytes source(path);
    return decodeBmp(source);
}

struct BmpRowReader::State {
    std::unique_ptr<ByteSource> source;
    BmpLayout layout;
    Warnings warnings;

    explicit State(std::unique_ptr<ByteSource> bytes) : source(std::move(bytes)), layout(readLayout(*source))
    {
    }
};

BmpRowReader::BmpRowReader(const std::string &path) : BmpRowReader(std::make_unique<FileBytes>(path))
{
}

BmpRowReader::BmpRowReader(std::unique_ptr<ByteSource> source)
    : state_(std::make_unique<State>(std::move(source)))
{
}

BmpRowReader::~BmpRowReader() = default;

bool BmpRowReader::readsRows() const
{
    const Compression c = state_->layout.compression;
    return c != Compression::Rle8 && c != Compression::Rle4;
}

bool BmpRowReader::streamed() const
{
    return state_->source->streamed();
}

int BmpRowReader::width() const
{
    return state_->layout.width;
}

int BmpRowReader::height() const
{
    return state_->layout.height;
}

bool BmpRowReader::topDown() const
{
    return state_->layout.topDown;
}

Picture BmpRowReader::band(int rows, int width) const
{
    return pictureFor(state_->layout, rows, width < 0 ? state_->layout.width : width);
}

void BmpRowReader::read(int first, Picture &band, int x)
{
    const BmpLayout &layout = state_->layout;
    const std::size_t stride = band.stride();
    // A piece of a row takes only its own bytes (the bytes after it belong to
    // the next piece); a whole row takes its padding too.
    const std::uint64_t column
        = static_cast<std::uint64_t>(x) * static_cast<std::uint64_t>(layout.bitsPerPixel) / 8;
    const std::size_t count
        = static_cast<std::size_t>(std::min<std::uint64_t>(stride, fileStride(layout) - column));
    std::uint8_t *bits = band.mutableBits();
    // In the order the file holds the rows, which a stream asks for.
    for (int k = 0; k < band.height(); ++k) {
        const int j = layout.topDown ? k : band.height() - 1 - k;
        std::uint8_t *row = bits + static_cast<std::size_t>(j) * stride;
        const std::size_t got = readPlainRow(*state_->source, layout, first + j, column, row, count);
        std::memset(row + got, 0, stride - got); // the band still holds earlier rows
        if (got < count)
            warnOfMissingRows(*state_->source, layout, &state_->warnings);
    }
}

const Warnings &BmpRowReader::warnings() const
{
    return state_->warnings;
}

Picture BmpRowReader::readWhole()
{
    return decodePixels(*state_->source, state_->layout, &state_->warnings);
}

struct BmpFileWriter::State {
    file::OutputFile file;
    int height = 0;
    std::uint64_t stride = 0;
    std::uint64_t pixelOffset = 0;

    explicit State(const std::string &path) : file(path) { }
};

BmpFileWriter::BmpFileWriter(const std::string &path, const Picture &format, int height)
    : state_(std::make_unique<State>(path))
{
    State &s = *state_;
    s.height = height;
    s.stride = format.stride();
    const std::vector<std::uint8_t> headers = encodeHeaders(format, height);
    s.pixelOffset = headers.size();
    const std::span<const std::uint8_t> head(headers);
    s.file.write(0, std::span(&head, 1));
}

BmpFileWriter::~BmpFileWriter() = default;

bool BmpFileWriter::inOrder() const
{
    return state_->file.inOrder();
}

void BmpFileWriter::write(int first, const Picture &band, int x)
{
    State &s = *state_;
    if (band.stride() == 0)
        return; // rows of no bytes, however many
    const std::uint64_t column
        = static_cast<std::uint64_t>(x) * static_cast<std::uint64_t>(band.bitsPerPixel()) / 8;
    const RowPieces pieces(band, s.stride, column);
    constexpr int kRowsPerCall = 256;
    std::array<std::span<const std::uint8_t>, 3 * kRowsPerCall> parts{};
    std::array<std::uint8_t, kRowsPerCall> tails{};
    // The file holds the rows bottom-up: the band's last row comes first.
    for (int end = band.height(); end > 0;) {
        const int begin = std::max(0, end - kRowsPerCall);
        std::size_t used = 0;
        for (int j = end - 1; j >= begin; --j) {
            const std::uint8_t *row = band.row(j);
            parts[used++] = {row, pieces.fullBytes};
            if (pieces.tailMask) {
                tails[j - begin] = row[pieces.fullBytes] & pieces.tailMask;
                parts[used++] = {&tails[j - begin], 1};
            }
            if (pieces.padding)
                parts[used++] = {kZeros.data(), pieces.padding};
        }
        const int lastRow = first + end - 1; // the batch's first row in the file
        const std::uint64_t at
            = s.pixelOffset + static_cast<std::uint64_t>(s.height - 1 - lastRow) * s.stride + column;
        s.file.write(at, std::span(parts.data(), used));
        workDone(end - begin);
        end = begin;
    }
}

void BmpFileWriter::commit()
{
    state_->file.commit();
}

void writeBmpFile(const Picture &picture, const std::string &path)
{
    BmpFileWriter writer(path, picture, picture.height());
    writer.write(0, picture);
    writer.commit();
}

namespace {

class BmpReader : public PictureReader {
public:
    explicit BmpReader(std::unique_ptr<ByteSource> source) : rows_(std::move(source)) { }
    FileFormat format() const override { return FileFormat::Bmp; }
    int width() const override { return rows_.width(); }
    int height() const override { return rows_.height(); }
    bool readsRows() const override { return rows_.readsRows(); }
    bool streamed() const override { return rows_.streamed(); }
    bool topDown() const override { return rows_.topDown(); }
    bool readsPieces() const override { return true; }
    Picture band(int rows, int width) const override { return rows_.band(rows, width); }
    void read(int first, Picture &band, int x) override
    {
        rows_.read(first, band, x);
        warnings_.add(rows_.warnings());
    }
    Picture readWhole() override
    {
        Picture picture = rows_.readWhole();
        warnings_.add(rows_.warnings());
        return picture;
    }

private:
    BmpRowReader rows_;
};

class BmpWriter : public PictureWriter {
public:
    BmpWriter(const std::string &path, const Picture &format, int height) : file_(path, format, height) { }
    bool inOrder() const override { return file_.inOrder(); }
    bool topDown() const override { return false; }
    bool writesPieces() const override { return true; }
    void write(int first, const Picture &band, int x) override { file_.write(first, band, x); }
    void commit() override { file_.commit(); }

private:
    BmpFileWriter file_;
};

bool sniffBmp(std::span<const std::uint8_t> first)
{
    return first.size() >= 2 && first[0] == 'B' && first[1] == 'M';
}

std::unique_ptr<PictureReader> openBmpReader(std::unique_ptr<ByteSource> source)
{
    return std::make_unique<BmpReader>(std::move(source));
}

std::unique_ptr<PictureWriter> openBmpWriter(
    const std::string &path, const Picture &format, int height, const SaveOptions &)
{
    return std::make_unique<BmpWriter>(path, format, height);
}

// A BMP file holds colour tables of 1, 4 and 8 bits and pixels of 16, 24
// and 32 bits; grey becomes a table of greys, colour 24 bits, and colour
// with alpha 32 bits with alpha in the byte no channel uses.
Picture storableAsBmp(const Picture &picture)
{
    switch (picture.layout()) {
    case PixelLayout::Indexed:
        if (picture.bitsPerPixel() == 2) {
            Picture four(picture.width(), picture.height(), 4);
            four.setPalette(picture.palette());
            four.setResolution(picture.xPixelsPerMetre(), picture.yPixelsPerMetre());
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    writeIndex(four.mutableRow(y), x, 4, readIndex(picture.row(y), x, 2));
            return four;
        }
        return picture;
    case PixelLayout::Masked16:
    case PixelLayout::Bgr24:
    case PixelLayout::Bgrx32:
    case PixelLayout::Masked32:
        return picture;
    case PixelLayout::Grey: {
        const int bits = picture.bitsPerChannel() == 2 ? 4 : std::min(8, picture.bitsPerChannel());
        const int levels = (1 << std::min(8, picture.bitsPerChannel())) - 1;
        Picture indexed(picture.width(), picture.height(), bits);
        std::vector<ColourValue> greys(static_cast<std::size_t>(levels) + 1);
        for (int i = 0; i <= levels; ++i)
            greys[static_cast<std::size_t>(i)]
                = composeColour(i * 255 / levels, i * 255 / levels, i * 255 / levels);
        indexed.setPalette(greys);
        indexed.setResolution(picture.xPixelsPerMetre(), picture.yPixelsPerMetre());
        for (int y = 0; y < picture.height(); ++y) {
            std::uint8_t *out = indexed.mutableRow(y);
            for (int x = 0; x < picture.width(); ++x) {
                const int level = picture.bitsPerChannel() == 8 || picture.bitsPerChannel() == 16
                    ? redOf(picture.pixelInRow(picture.row(y), x))
                    : readIndex(picture.row(y), x, picture.bitsPerChannel());
                writeIndex(out, x, bits, level);
            }
        }
        return indexed;
    }
    case PixelLayout::Rgb:
        return relaid(picture, PixelLayout::Bgr24);
    case PixelLayout::GreyAlpha:
    case PixelLayout::Rgba:
        return relaid(picture, PixelLayout::Bgrx32);
    }
    return picture;
}

} // namespace

const Codec kBmpCodec{FileFormat::Bmp, "bmp", sniffBmp, openBmpReader, openBmpWriter, storableAsBmp, false};

} // namespace velmora
