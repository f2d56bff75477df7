// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The TIFF codec, on libtiff, and its reader (the writer is
// tiff_write.cpp). The library parses the directory and decodes the strips
// and tiles; this file decides which files make a picture, bounds what one
// may make us hold, turns the decoded samples into the picture's layouts
// (planes interleaved, minimum-is-white grey inverted, associated alpha
// made straight), and keeps the tags a save puts back. The Exif and GPS
// directories are copied entry by entry, as bytes, because the library's
// own Exif interface turns rationals into floating point and so cannot give
// them back unchanged.
#include "codecs/tiff_parts.h"

#include "codecs/exif.h"
#include "codecs/jpeg_quality.h"

#include "base/errors.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <mutex>

namespace velmora::tiff {

namespace {

// The library's handlers for messages of no particular file print to the
// terminal; every file's own go to its handle's handlers below.
void silenceLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

// The tags that point to a directory of further tags: Exif, GPS, and
// interoperability.
bool isDirectoryPointer(std::uint16_t tag)
{
    return tag == TIFFTAG_EXIFIFD || tag == TIFFTAG_GPSIFD || tag == 40965;
}

// Bytes of one value of a type, and the unit whose bytes a change of byte
// order reverses; 0 for a type this codec does not know.
int typeSize(int type)
{
    switch (type) {
    case TIFF_BYTE:
    case TIFF_ASCII:
    case TIFF_SBYTE:
    case TIFF_UNDEFINED:
        return 1;
    case TIFF_SHORT:
    case TIFF_SSHORT:
        return 2;
    case TIFF_LONG:
    case TIFF_SLONG:
    case TIFF_FLOAT:
    case TIFF_IFD:
        return 4;
    case TIFF_RATIONAL:
    case TIFF_SRATIONAL:
    case TIFF_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

int swapUnit(int type)
{
    return type == TIFF_RATIONAL || type == TIFF_SRATIONAL ? 4 : typeSize(type);
}

// Reads classic TIFF directories from bytes at any offset, in the byte
// order the bytes' header gives.
class IfdReader {
public:
    IfdReader(ByteSource &source, bool bigEndian) : source_(source), bigEndian_(bigEndian) { }

    std::uint32_t u32(std::uint64_t at) const
    {
        std::array<std::uint8_t, 4> b{};
        if (source_.readAt(at, b.data(), 4) != 4)
            return 0;
        return bigEndian_
            ? (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3]
            : (std::uint32_t{b[3]} << 24) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[1]} << 8) | b[0];
    }
    std::uint16_t u16(std::uint64_t at) const
    {
        std::array<std::uint8_t, 2> b{};
        if (source_.readAt(at, b.data(), 2) != 2)
            return 0;
        return static_cast<std::uint16_t>(bigEndian_ ? (b[0] << 8) | b[1] : (b[1] << 8) | b[0]);
    }

    // The directory at offset, with the directories its pointers name;
    // entries that cannot be read whole, or would pass the bounds, are left
    // out.
    std::vector<IfdEntry> read(std::uint64_t offset, int depth = 0)
    {
        std::vector<IfdEntry> entries;
        if (depth >= kMaxDepth || offset == 0)
            return entries;
        const int count = std::min<int>(u16(offset), kMaxEntries);
        for (int i = 0; i < count; ++i) {
            const std::uint64_t at = offset + 2 + 12 * static_cast<std::uint64_t>(i);
            IfdEntry entry;
            entry.tag = u16(at);
            entry.type = u16(at + 2);
            entry.count = u32(at + 4);
            const int size = typeSize(entry.type);
            const std::uint64_t bytes = std::uint64_t{entry.count} * static_cast<std::uint64_t>(size);
            if (size == 0 || bytes > kMaxTagBytes || kept_ + bytes > kMaxKeptBytes)
                continue;
            if (isDirectoryPointer(entry.tag) && entry.count == 1
                && (entry.type == TIFF_LONG || entry.type == TIFF_IFD)) {
                entry.isDirectory = true;
                entry.directory = read(u32(at + 8), depth + 1);
                entries.push_back(std::move(entry));
                continue;
            }
            entry.value.resize(static_cast<std::size_t>(bytes));
            const std::uint64_t from = bytes <= 4 ? at + 8 : u32(at + 8);
            if (source_.readAt(from, entry.value.data(), entry.value.size()) != entry.value.size())
                continue;
            if (bigEndian_)
                toLittleEndian(entry.value, swapUnit(entry.type));
            kept_ += bytes;
            entries.push_back(std::move(entry));
        }
        return entries;
    }

private:
    static void toLittleEndian(std::vector<std::uint8_t> &value, int unit)
    {
        for (std::size_t i = 0; unit > 1 && i + static_cast<std::size_t>(unit) <= value.size(); i += unit)
            std::reverse(value.begin() + static_cast<std::ptrdiff_t>(i),
                value.begin() + static_cast<std::ptrdiff_t>(i) + unit);
    }

    ByteSource &source_;
    bool bigEndian_;
    std::uint64_t kept_ = 0;
};

} // namespace

[[noreturn]] void unsupported(const std::string &reason)
{
    throw InvalidPicture(InvalidPicture::Kind::Unsupported, kFormatName, reason);
}

[[noreturn]] void damaged(const std::string &reason)
{
    throw InvalidPicture(InvalidPicture::Kind::Damaged, kFormatName, reason);
}

TIFF *openHandle(const char *mode, thandle_t user, LibraryMessages &messages, TIFFReadWriteProc read,
    TIFFReadWriteProc write, TIFFSeekProc seek, TIFFSizeProc size)
{
    silenceLibrary();
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (!options)
        throw OutOfMemory();
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxLibraryAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options, &LibraryMessages::onError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &LibraryMessages::onWarning, &messages);
    const auto close = [](thandle_t) { return 0; };
    const auto map = [](thandle_t, void **, toff_t *) { return 0; };
    const auto unmap = [](thandle_t, void *, toff_t) {};
    TIFF *tif = TIFFClientOpenExt("velmora", mode, user, read, write, seek, close, size, map, unmap, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

std::vector<std::uint8_t> codingBytes(const Coding &c)
{
    const std::string text = "compression=" + std::to_string(c.compression)
        + " predictor=" + std::to_string(c.predictor) + " planar=" + std::to_string(c.planar)
        + " photometric=" + std::to_string(c.photometric) + " extrasample=" + std::to_string(c.extraSample)
        + " jpegquality=" + std::to_string(c.jpegQuality) + " subsampling=" + std::to_string(c.subsampleX)
        + "," + std::to_string(c.subsampleY);
    return {text.begin(), text.end()};
}

Coding parseCoding(const std::vector<std::uint8_t> &bytes)
{
    Coding c;
    const std::string text(bytes.begin(), bytes.end());
    const auto value = [&](const char *key, int fallback) {
        const std::string wanted = std::string(key) + "=";
        const auto at = text.find(wanted);
        if (at == std::string::npos)
            return fallback;
        try {
            return std::stoi(text.substr(at + wanted.size(), 6));
        } catch (const std::exception &) {
            return fallback;
        }
    };
    c.compression = value("compression", c.compression);
    c.predictor = value("predictor", c.predictor);
    c.planar = value("planar", c.planar);
    c.photometric = value("photometric", c.photometric);
    c.extraSample = value("extrasample", c.extraSample);
    c.jpegQuality = value("jpegquality", c.jpegQuality);
    c.subsampleX = value("subsampling", c.subsampleX);
    const auto comma = text.find(',', text.find("subsampling="));
    if (comma != std::string::npos && text.find("subsampling=") != std::string::npos)
        c.subsampleY = std::clamp(std::atoi(text.c_str() + comma + 1), 1, 4);
    c.subsampleX = std::clamp(c.subsampleX, 1, 4);
    return c;
}

void putLe16(std::vector<std::uint8_t> &out, std::size_t at, std::uint32_t v)
{
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void putLe32(std::vector<std::uint8_t> &out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t appendIfd(
    std::vector<std::uint8_t> &out, std::uint64_t base, const std::vector<IfdEntry> &entries)
{
    if (out.size() % 2)
        out.push_back(0);
    const std::size_t start = out.size();
    out.resize(start + 2 + 12 * entries.size() + 4, 0);
    putLe16(out, start, static_cast<std::uint32_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const IfdEntry &e = entries[i];
        const std::size_t at = start + 2 + 12 * i;
        putLe16(out, at, e.tag);
        putLe16(out, at + 2, e.isDirectory ? std::uint32_t{TIFF_LONG} : e.type);
        putLe32(out, at + 4, e.isDirectory ? 1 : e.count);
        if (e.isDirectory) {
            putLe32(out, at + 8, appendIfd(out, base, e.directory));
        } else if (e.value.size() <= 4) {
            std::copy(e.value.begin(), e.value.end(), out.begin() + static_cast<std::ptrdiff_t>(at + 8));
        } else {
            if (out.size() % 2)
                out.push_back(0);
            putLe32(out, at + 8, static_cast<std::uint32_t>(base + out.size()));
            out.insert(out.end(), e.value.begin(), e.value.end());
        }
    }
    return static_cast<std::uint32_t>(base + start);
}

std::vector<IfdEntry> exifPointers(const std::vector<std::uint8_t> &block)
{
    if (block.size() < 8 || (block[0] != 'I' && block[0] != 'M') || block[1] != block[0])
        return {};
    MemorySource source(block);
    IfdReader reader(source, block[0] == 'M');
    std::vector<IfdEntry> pointers;
    for (IfdEntry &e : reader.read(reader.u32(4)))
        if (e.isDirectory && e.tag != 40965)
            pointers.push_back(std::move(e));
    return pointers;
}

void invertGreyRow(std::uint8_t *row, std::uint32_t width, int samples, int bits)
{
    if (samples == 1) {
        const std::size_t bytes = (std::size_t{width} * static_cast<std::size_t>(bits) + 7) / 8;
        for (std::size_t i = 0; i < bytes; ++i)
            row[i] = static_cast<std::uint8_t>(~row[i]);
        return;
    }
    const std::size_t sampleBytes = static_cast<std::size_t>(bits) / 8;
    for (std::uint32_t x = 0; x < width; ++x)
        for (std::size_t i = 0; i < sampleBytes; ++i)
            row[x * sampleBytes * 2 + i] = static_cast<std::uint8_t>(~row[x * sampleBytes * 2 + i]);
}

} // namespace velmora::tiff

namespace velmora {

using namespace tiff;

namespace {

// The layout and coding a file's directory gives, checked.
struct TiffLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bits = 0;
    int samples = 0;
    int photometric = 0;
    int planes = 1; // separate planes: one a sample
    bool tiled = false;
    std::uint32_t groupRows = 0; // rows a strip or a row of tiles holds
    std::uint32_t tileWidth = 0;
    bool minIsWhite = false;
    bool associatedAlpha = false;
    PixelLayout layout = PixelLayout::Grey;
    bool indexed = false;
    Coding coding;
};

template <class T> T field(TIFF *tif, ttag_t tag, T fallback)
{
    T value{};
    return TIFFGetField(tif, tag, &value) ? value : fallback;
}

template <class T> T defaulted(TIFF *tif, ttag_t tag)
{
    T value{};
    TIFFGetFieldDefaulted(tif, tag, &value);
    return value;
}

// The quality the first quantisation table of a JPEG-compressed file's
// shared tables was made at, which a copy is coded at again; 0 where there
// is none.
int jpegTablesQuality(TIFF *tif)
{
    // Where each coefficient of a table, stored in zigzag order, lies.
    static constexpr std::array<int, 64> kNaturalOrder = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4,
        5, 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29,
        22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    std::uint32_t count = 0;
    const std::uint8_t *tables = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_JPEGTABLES, &count, &tables) || !tables)
        return 0;
    // The first DQT marker: its first table, of 8- or 16-bit entries.
    for (std::uint32_t at = 0; at + 5 < count; ++at) {
        if (tables[at] != 0xFF || tables[at + 1] != 0xDB)
            continue;
        const bool wide = tables[at + 4] >> 4;
        const std::uint32_t first = at + 5;
        if (first + (wide ? 128u : 64u) > count)
            return 0;
        std::array<std::uint16_t, 64> table{};
        for (std::size_t k = 0; k < 64; ++k)
            table[static_cast<std::size_t>(kNaturalOrder[k])] = static_cast<std::uint16_t>(
                wide ? (tables[first + 2 * k] << 8) | tables[first + 2 * k + 1] : tables[first + k]);
        return jpegQuality(table);
    }
    return 0;
}

TiffLayout readLayout(TIFF *tif, std::uint64_t fileSize)
{
    TiffLayout l;
    l.width = field<std::uint32_t>(tif, TIFFTAG_IMAGEWIDTH, 0);
    l.height = field<std::uint32_t>(tif, TIFFTAG_IMAGELENGTH, 0);
    l.bits = defaulted<std::uint16_t>(tif, TIFFTAG_BITSPERSAMPLE);
    l.samples = defaulted<std::uint16_t>(tif, TIFFTAG_SAMPLESPERPIXEL);
    l.photometric = field<std::uint16_t>(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    const int format = defaulted<std::uint16_t>(tif, TIFFTAG_SAMPLEFORMAT);
    const int compression = defaulted<std::uint16_t>(tif, TIFFTAG_COMPRESSION);
    const int planar = defaulted<std::uint16_t>(tif, TIFFTAG_PLANARCONFIG);

    if (!TIFFLastDirectory(tif))
        unsupported("the file holds several pages");
    switch (l.photometric) {
    case PHOTOMETRIC_SEPARATED:
        unsupported("CMYK colours");
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
        unsupported("LAB colours");
    default:
        break;
    }
    if (format == SAMPLEFORMAT_IEEEFP)
        unsupported("floating-point samples");
    if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID)
        unsupported("signed samples");
    switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
    case COMPRESSION_LZW:
    case COMPRESSION_JPEG:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS:
        break;
    default:
        unsupported("compression " + std::to_string(compression));
    }
    if (l.width > INT_MAX || l.height > INT_MAX
        || std::uint64_t{l.width} * std::uint64_t{l.height} > kMaxPixelCount)
        throw PictureTooLarge(l.width, l.height);

    const int extra = [&] {
        switch (l.photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_PALETTE:
            return l.samples - 1;
        case PHOTOMETRIC_RGB:
        case PHOTOMETRIC_YCBCR:
            return l.samples - 3;
        default:
            unsupported("photometric interpretation " + std::to_string(l.photometric));
        }
    }();
    if (extra < 0 || extra > 1)
        unsupported(std::to_string(l.samples) + " samples a pixel");
    std::uint16_t extraCount = 0;
    std::uint16_t *extraKinds = nullptr;
    if (extra == 1 && TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) && extraCount == 1)
        l.coding.extraSample = extraKinds[0];
    l.associatedAlpha = extra == 1 && l.coding.extraSample == EXTRASAMPLE_ASSOCALPHA;

    const bool deep = l.bits == 8 || l.bits == 16;
    switch (l.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
        if (extra ? !deep : !(deep || l.bits == 1 || l.bits == 2 || l.bits == 4))
            unsupported(std::to_string(l.bits) + "-bit grey");
        l.layout = extra ? PixelLayout::GreyAlpha : PixelLayout::Grey;
        l.indexed = l.bits == 1;
        l.minIsWhite = l.photometric == PHOTOMETRIC_MINISWHITE;
        break;
    case PHOTOMETRIC_PALETTE:
        if (extra || l.bits > 8 || (l.bits & (l.bits - 1)) != 0)
            unsupported(std::to_string(l.bits) + "-bit palette");
        l.indexed = true;
        break;
    case PHOTOMETRIC_YCBCR:
        if (compression != COMPRESSION_JPEG || extra || l.bits != 8)
            unsupported("YCbCr colours without JPEG compression");
        // The library's JPEG decoder turns YCbCr into RGB.
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        {
            std::uint16_t h = 2, v = 2;
            TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &h, &v);
            l.coding.subsampleX = h;
            l.coding.subsampleY = v;
        }
        l.layout = PixelLayout::Rgb;
        break;
    default: // RGB
        if (!deep)
            unsupported(std::to_string(l.bits) + "-bit colour");
        l.layout = extra ? PixelLayout::Rgba : PixelLayout::Rgb;
    }
    if ((compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3
            || compression == COMPRESSION_CCITTFAX4)
        && (l.bits != 1 || l.samples != 1))
        damaged("CCITT compression of more than one bit a pixel");

    l.planes = planar == PLANARCONFIG_SEPARATE ? l.samples : 1;
    l.tiled = TIFFIsTiled(tif);
    std::uint64_t groups = 0;
    if (l.tiled) {
        l.tileWidth = field<std::uint32_t>(tif, TIFFTAG_TILEWIDTH, 0);
        l.groupRows = field<std::uint32_t>(tif, TIFFTAG_TILELENGTH, 0);
        if (l.tileWidth == 0 || l.groupRows == 0 || l.tileWidth % 16 || l.groupRows % 16)
            damaged("tiles of " + std::to_string(l.tileWidth) + " × " + std::to_string(l.groupRows));
        groups = TIFFNumberOfTiles(tif);
        const std::uint64_t across = (std::uint64_t{l.width} + l.tileWidth - 1) / l.tileWidth;
        const std::uint64_t down = (std::uint64_t{l.height} + l.groupRows - 1) / l.groupRows;
        if (groups != across * down * static_cast<std::uint64_t>(l.planes))
            damaged("the tile count does not match the picture");
    } else {
        l.groupRows = std::min(defaulted<std::uint32_t>(tif, TIFFTAG_ROWSPERSTRIP), std::max(l.height, 1u));
        if (l.groupRows == 0)
            damaged("no rows a strip");
        groups = TIFFNumberOfStrips(tif);
    }
    // Each strip or tile takes at least a few bytes of the file for where it
    // lies and how long it is: a directory that claims more than the file
    // can hold is refused before anything is set aside for them.
    if (groups > 1 && groups * 4 > fileSize)
        damaged("the file claims " + std::to_string(groups) + (l.tiled ? " tiles" : " strips") + " but holds "
            + std::to_string(fileSize) + " bytes");

    l.coding.compression = compression;
    // Only the codecs that difference their rows know the tag.
    if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE
        || compression == COMPRESSION_DEFLATE)
        l.coding.predictor = defaulted<std::uint16_t>(tif, TIFFTAG_PREDICTOR);
    l.coding.planar = planar;
    l.coding.photometric = l.photometric;
    if (compression == COMPRESSION_JPEG)
        l.coding.jpegQuality = jpegTablesQuality(tif);
    return l;
}

// The kept tags of the directory being read.
std::vector<MetadataBlob> readTags(TIFF *tif, ByteSource &source)
{
    std::vector<MetadataBlob> blobs;
    std::size_t kept = 0;
    const auto keep = [&](const char *name, const void *data, std::size_t size) {
        if (!data || size == 0 || size > kMaxTagBytes || kept + size > kMaxKeptBytes)
            return;
        kept += size;
        const auto *bytes = static_cast<const std::uint8_t *>(data);
        blobs.push_back({name, std::vector<std::uint8_t>(bytes, bytes + size)});
    };
    std::uint32_t count = 0;
    void *data = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &count, &data))
        keep(kIccBlob, data, count);
    if (TIFFGetField(tif, TIFFTAG_XMLPACKET, &count, &data))
        keep(kXmpBlob, data, count);
    for (const TextTag &text : kTextTags) {
        char *value = nullptr;
        if (TIFFGetField(tif, text.tag, &value) && value)
            keep(text.name, value, std::strlen(value));
    }
    float x = 0, y = 0;
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y)) {
        const std::uint16_t unit = defaulted<std::uint16_t>(tif, TIFFTAG_RESOLUTIONUNIT);
        std::array<std::uint8_t, 10> bytes{};
        std::memcpy(bytes.data(), &x, 4);
        std::memcpy(bytes.data() + 4, &y, 4);
        std::memcpy(bytes.data() + 8, &unit, 2);
        keep(kResolutionBlob, bytes.data(), bytes.size());
    }
    // The Exif and GPS directories as a block of their own, in the form a
    // JPEG or PNG file holds Exif data.
    std::array<std::uint8_t, 4> header{};
    if (source.readAt(0, header.data(), 4) == 4 && header[2] + header[3] == 42) {
        IfdReader reader(source, header[0] == 'M');
        std::vector<IfdEntry> pointers;
        for (const ttag_t tag : {TIFFTAG_EXIFIFD, TIFFTAG_GPSIFD}) {
            std::uint64_t offset = 0;
            if (TIFFGetField(tif, tag, &offset) && offset > 0) {
                IfdEntry entry;
                entry.tag = static_cast<std::uint16_t>(tag);
                entry.isDirectory = true;
                entry.directory = reader.read(offset, 1);
                if (!entry.directory.empty())
                    pointers.push_back(std::move(entry));
            }
        }
        if (!pointers.empty()) {
            std::vector<std::uint8_t> block = {'I', 'I', 42, 0, 8, 0, 0, 0};
            appendIfd(block, 0, pointers);
            keep(kExifBlob, block.data(), block.size());
        }
    }
    return blobs;
}

// Refuses a first directory with an entry whose values would lie beyond
// the end of the file (a tag of a gigabyte, the offsets of a million
// strips), before the library reads it and sets memory aside for it.
void checkDirectory(ByteSource &source, std::uint64_t size)
{
    std::array<std::uint8_t, 4> header{};
    if (source.readAt(0, header.data(), 4) != 4 || header[2] + header[3] != 42)
        return; // BigTIFF: the library's own bounds
    const IfdReader reader(source, header[0] == 'M');
    const std::uint64_t directory = reader.u32(4);
    const int entries = reader.u16(directory);
    for (int i = 0; i < entries; ++i) {
        const std::uint64_t at = directory + 2 + 12 * static_cast<std::uint64_t>(i);
        const std::uint64_t bytes
            = std::uint64_t{reader.u32(at + 4)} * static_cast<std::uint64_t>(typeSize(reader.u16(at + 2)));
        const std::uint64_t offset = reader.u32(at + 8);
        if (bytes > 4 && (offset > size || bytes > size - offset))
            damaged("tag " + std::to_string(reader.u16(at)) + " claims " + std::to_string(bytes)
                + " bytes beyond the end of the file");
    }
}

class TiffReader : public PictureReader {
public:
    explicit TiffReader(std::unique_ptr<ByteSource> source) : source_(std::move(source))
    {
        // The library moves about the file as it pleases: a stream is
        // held whole first.
        bytes_ = source_.get();
        if (source_->streamed()) {
            constexpr std::size_t kChunk = std::size_t{1} << 20;
            for (;;) {
                const std::size_t had = held_.size();
                held_.resize(had + kChunk);
                const std::size_t got = source_->readAt(had, held_.data() + had, kChunk);
                held_.resize(had + got);
                if (got == 0)
                    break;
            }
            memory_ = std::make_unique<MemorySource>(held_);
            bytes_ = memory_.get();
        }
        size_ = bytes_->size();
        checkDirectory(*bytes_, size_);
        handle_ = Handle(
            openHandle("rO", this, messages_, readBytes, noWrite, seek, sizeOf), HandleCloser{false});
        tif_ = handle_.get();
        if (!tif_)
            damaged(messages_.error.empty() ? "not a TIFF file" : messages_.error);
        check();
        l_ = readLayout(tif_, size_);
        check();
        format_ = emptyPicture(0, static_cast<int>(l_.width));
        rowBytes_
            = (std::size_t{l_.width} * static_cast<std::size_t>(l_.samples / l_.planes * l_.bits) + 7) / 8;
    }

    FileFormat format() const override { return FileFormat::Tiff; }
    int width() const override { return static_cast<int>(l_.width); }
    int height() const override { return static_cast<int>(l_.height); }
    bool readsRows() const override { return !l_.tiled; }
    // Bands one at a time, top first: the library's handle serves one
    // caller, and a strip is decoded once for all the bands it feeds.
    bool streamed() const override { return true; }
    bool topDown() const override { return true; }

    Picture band(int rows, int width) const override
    {
        return format_.sameFormat(width < 0 ? this->width() : width, rows);
    }

    void read(int first, Picture &band, int) override
    {
        std::uint8_t *bits = band.mutableBits();
        const std::size_t stride = band.stride();
        for (int j = 0; j < band.height(); ++j) {
            const auto y = static_cast<std::uint32_t>(first + j);
            std::uint8_t *row = bits + static_cast<std::size_t>(j) * stride;
            if (y >= l_.height) {
                std::memset(row, 0, stride);
                continue;
            }
            const std::uint32_t group = y / l_.groupRows;
            if (group != decodedGroup_)
                decodeGroup(group);
            const std::size_t groupStride = format_.stride();
            std::memcpy(
                row, group_.data() + (y - group * l_.groupRows) * groupStride, std::min(stride, groupStride));
        }
    }

    Picture readWhole() override
    {
        Picture picture = band(height(), width());
        if (!picture.isEmpty())
            read(0, picture, 0);
        return picture;
    }

private:
    static tmsize_t readBytes(thandle_t user, void *out, tmsize_t count)
    {
        auto *self = static_cast<TiffReader *>(user);
        try {
            const std::size_t got = self->bytes_->readAt(
                self->offset_, static_cast<std::uint8_t *>(out), static_cast<std::size_t>(count));
            self->offset_ += got;
            return static_cast<tmsize_t>(got);
        } catch (...) {
            if (!self->caught_)
                self->caught_ = std::current_exception();
            return -1;
        }
    }
    static tmsize_t noWrite(thandle_t, void *, tmsize_t) { return -1; }
    static toff_t seek(thandle_t user, toff_t offset, int whence)
    {
        auto *self = static_cast<TiffReader *>(user);
        if (whence == SEEK_CUR)
            offset += self->offset_;
        else if (whence == SEEK_END)
            offset += self->size_;
        self->offset_ = offset;
        return offset;
    }
    static toff_t sizeOf(thandle_t user) { return static_cast<TiffReader *>(user)->size_; }

    // A failure the library reported, or one our callbacks caught.
    void check()
    {
        if (caught_)
            std::rethrow_exception(caught_);
        if (!messages_.error.empty())
            damaged(messages_.error);
    }

    Picture emptyPicture(int rows, int width) const
    {
        Picture picture;
        if (l_.indexed) {
            picture = Picture(width, rows, l_.bits);
            std::vector<ColourValue> palette;
            if (l_.photometric == PHOTOMETRIC_PALETTE) {
                std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
                if (!TIFFGetField(tif_, TIFFTAG_COLORMAP, &red, &green, &blue))
                    damaged("a palette picture without a colour map");
                const std::size_t entries = std::size_t{1} << l_.bits;
                // Some writers store 8-bit entries in the 16-bit map.
                const bool narrow = std::all_of(red, red + entries, [](std::uint16_t v) { return v < 256; })
                    && std::all_of(green, green + entries, [](std::uint16_t v) { return v < 256; })
                    && std::all_of(blue, blue + entries, [](std::uint16_t v) { return v < 256; });
                const auto channel = [narrow](std::uint16_t v) { return narrow ? v : narrowChannel(v); };
                for (std::size_t i = 0; i < entries; ++i)
                    palette.push_back(composeColour(channel(red[i]), channel(green[i]), channel(blue[i])));
            } else {
                const ColourValue black = composeColour(0, 0, 0), white = composeColour(255, 255, 255);
                palette = l_.minIsWhite ? std::vector{white, black} : std::vector{black, white};
            }
            picture.setPalette(std::move(palette));
        } else {
            picture = Picture(width, rows, l_.layout, l_.bits);
        }
        Metadata metadata;
        metadata.format = "tiff";
        metadata.blobs = readTags(tif_, *bytes_);
        metadata.blobs.push_back({kCodingBlob, codingBytes(l_.coding)});
        const int orientation = field<std::uint16_t>(tif_, TIFFTAG_ORIENTATION, 1);
        if (orientation >= 1 && orientation <= 8)
            picture.setOrientation(orientation);
        if (const MetadataBlob *resolution = metadata.find(kResolutionBlob)) {
            float x = 0, y = 0;
            std::uint16_t unit = 0;
            std::memcpy(&x, resolution->bytes.data(), 4);
            std::memcpy(&y, resolution->bytes.data() + 4, 4);
            std::memcpy(&unit, resolution->bytes.data() + 8, 2);
            const double perMetre = unit == RESUNIT_INCH ? 1 / 0.0254 : unit == RESUNIT_CENTIMETER ? 100 : 0;
            const auto scaled = [perMetre](float v) {
                const double m = v * perMetre + 0.5;
                return m >= 1 && m < INT_MAX ? static_cast<std::int32_t>(m) : 0;
            };
            picture.setResolution(scaled(x), scaled(y));
        }
        picture.setMetadata(std::move(metadata));
        return picture;
    }

    // Decodes one strip, or one row of tiles, into group_ in the picture's
    // layout. One that cannot be decoded (cut short, damaged) is zero.
    void decodeGroup(std::uint32_t group)
    {
        const std::uint32_t top = group * l_.groupRows;
        const std::uint32_t rows = std::min(l_.groupRows, l_.height - top);
        const std::size_t stride = format_.stride();
        group_.assign(static_cast<std::size_t>(l_.groupRows) * stride, 0);
        decodedGroup_ = group;
        const std::size_t planeBytes = rowBytes_ * l_.groupRows;
        plane_.resize(planeBytes);
        const int sampleBytes = l_.bits / 8;
        const int channels = l_.samples;
        for (int p = 0; p < l_.planes; ++p) {
            if (!decodePlane(group, p, rows))
                return;
            if (l_.planes == 1) {
                for (std::uint32_t r = 0; r < rows; ++r)
                    std::memcpy(group_.data() + r * stride, plane_.data() + r * rowBytes_, rowBytes_);
                continue;
            }
            for (std::uint32_t r = 0; r < rows; ++r) {
                const std::uint8_t *in = plane_.data() + r * rowBytes_;
                std::uint8_t *out = group_.data() + r * stride + static_cast<std::size_t>(p) * sampleBytes;
                for (std::uint32_t x = 0; x < l_.width; ++x)
                    std::memcpy(out + static_cast<std::size_t>(x) * channels * sampleBytes,
                        in + static_cast<std::size_t>(x) * sampleBytes,
                        static_cast<std::size_t>(sampleBytes));
            }
        }
        if (l_.minIsWhite && !l_.indexed)
            invertGrey(rows);
        if (l_.associatedAlpha)
            unpremultiply(rows);
    }

    bool decodePlane(std::uint32_t group, int plane, std::uint32_t rows)
    {
        const std::size_t wanted = rowBytes_ * rows;
        if (!l_.tiled) {
            const std::uint32_t strip
                = group + static_cast<std::uint32_t>(plane) * TIFFNumberOfStrips(tif_) / l_.planes;
            if (!stripInFile(strip))
                return false;
            const tmsize_t got
                = TIFFReadEncodedStrip(tif_, strip, plane_.data(), static_cast<tmsize_t>(wanted));
            return afterDecode(got >= 0);
        }
        const std::size_t tileRowBytes = static_cast<std::size_t>(TIFFTileRowSize(tif_));
        tile_.resize(static_cast<std::size_t>(TIFFTileSize(tif_)));
        for (std::uint32_t x = 0; x < l_.width; x += l_.tileWidth) {
            const std::uint32_t tile
                = TIFFComputeTile(tif_, x, group * l_.groupRows, 0, static_cast<std::uint16_t>(plane));
            if (!stripInFile(tile))
                return false;
            if (!afterDecode(
                    TIFFReadEncodedTile(tif_, tile, tile_.data(), static_cast<tmsize_t>(tile_.size())) >= 0))
                return false;
            const std::size_t column = static_cast<std::size_t>(x)
                * static_cast<std::size_t>(l_.samples / l_.planes * l_.bits) / 8;
            const std::size_t bytes = std::min(tileRowBytes, rowBytes_ - column);
            for (std::uint32_t r = 0; r < rows; ++r)
                std::memcpy(plane_.data() + r * rowBytes_ + column, tile_.data() + r * tileRowBytes, bytes);
        }
        return true;
    }

    // True when the strip or tile's bytes lie inside the file.
    bool stripInFile(std::uint32_t strile)
    {
        int failed = 0;
        const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tif_, strile, &failed);
        const std::uint64_t count = TIFFGetStrileByteCountWithErr(tif_, strile, &failed);
        messages_.error.clear();
        return !failed && offset <= size_ && count <= size_ - offset;
    }

    // A strip that did not decode leaves its group zero; a failure of our
    // own (memory, the source) is thrown.
    bool afterDecode(bool decoded)
    {
        if (caught_)
            std::rethrow_exception(caught_);
        messages_.error.clear();
        if (!decoded)
            std::fill(group_.begin(), group_.end(), 0);
        return decoded;
    }

    void invertGrey(std::uint32_t rows)
    {
        for (std::uint32_t r = 0; r < rows; ++r)
            invertGreyRow(group_.data() + r * format_.stride(), l_.width, l_.samples, l_.bits);
    }

    // Associated alpha made straight: each colour sample over its alpha,
    // rounded, at most full.
    void unpremultiply(std::uint32_t rows)
    {
        const std::size_t stride = format_.stride();
        const int channels = l_.samples;
        for (std::uint32_t r = 0; r < rows; ++r) {
            std::uint8_t *row = group_.data() + r * stride;
            if (l_.bits == 16)
                unpremultiplyRow(reinterpret_cast<std::uint16_t *>(row), l_.width, channels, 65535u);
            else
                unpremultiplyRow(row, l_.width, channels, 255u);
        }
    }

    template <class T>
    static void unpremultiplyRow(T *row, std::uint32_t width, int channels, std::uint32_t full)
    {
        for (std::uint32_t x = 0; x < width; ++x) {
            T *pixel = row + static_cast<std::size_t>(x) * channels;
            const std::uint32_t alpha = pixel[channels - 1];
            if (alpha == 0 || alpha == full)
                continue;
            for (int c = 0; c < channels - 1; ++c)
                pixel[c] = static_cast<T>(
                    std::min<std::uint64_t>(full, (std::uint64_t{pixel[c]} * full + alpha / 2) / alpha));
        }
    }

    std::unique_ptr<ByteSource> source_;
    std::vector<std::uint8_t> held_;
    std::unique_ptr<MemorySource> memory_;
    ByteSource *bytes_ = nullptr;
    std::uint64_t size_ = 0;
    std::uint64_t offset_ = 0;
    std::exception_ptr caught_;
    LibraryMessages messages_;
    Handle handle_;
    TIFF *tif_ = nullptr;
    TiffLayout l_;
    Picture format_;
    std::size_t rowBytes_ = 0; // of one row of one plane as decoded
    std::vector<std::uint8_t> group_;
    std::vector<std::uint8_t> plane_;
    std::vector<std::uint8_t> tile_;
    std::uint32_t decodedGroup_ = ~std::uint32_t{0};
};

bool sniffTiff(std::span<const std::uint8_t> first)
{
    if (first.size() < 4)
        return false;
    const bool little = first[0] == 'I' && first[1] == 'I' && first[2] == 42 && first[3] == 0;
    const bool big = first[0] == 'M' && first[1] == 'M' && first[2] == 0 && first[3] == 42;
    const bool bigTiff = (first[0] == 'I' && first[1] == 'I' && first[2] == 43 && first[3] == 0)
        || (first[0] == 'M' && first[1] == 'M' && first[2] == 0 && first[3] == 43);
    return little || big || bigTiff;
}

std::unique_ptr<PictureReader> openTiffReader(std::unique_ptr<ByteSource> source)
{
    return std::make_unique<TiffReader>(std::move(source));
}

} // namespace

const Codec kTiffCodec{
    FileFormat::Tiff, "tiff", sniffTiff, openTiffReader, tiff::openTiffWriter, tiff::storableAsTiff};

} // namespace velmora
