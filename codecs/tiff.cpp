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
#include "base/memory.h"
#include "base/progress.h"
#include "base/translation.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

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

// The name a directory pointer's directory goes by in warnings.
std::string directoryName(std::uint16_t tag)
{
    return tag == TIFFTAG_GPSIFD ? "GPS" : tag == 40965 ? "Interoperability" : "Exif";
}

// Reads classic TIFF directories from bytes at any offset, in the byte
// order the bytes' header gives. One reader serves all the directories of
// one file: it reads each directory once, and no more entries in all than
// the bounds allow, so that directories pointing at each other cost no more
// than their bytes.
class IfdReader {
public:
    IfdReader(ByteSource &source, bool bigEndian) : source_(source), bigEndian_(bigEndian) { }

    std::uint64_t unsignedAt(std::uint64_t at, int bytes) const
    {
        std::array<std::uint8_t, 8> b{};
        if (source_.readAt(at, b.data(), static_cast<std::size_t>(bytes)) != static_cast<std::size_t>(bytes))
            return 0;
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | b[static_cast<std::size_t>(bigEndian_ ? i : bytes - 1 - i)];
        return v;
    }
    std::uint64_t u64(std::uint64_t at) const { return unsignedAt(at, 8); }
    std::uint32_t u32(std::uint64_t at) const { return static_cast<std::uint32_t>(unsignedAt(at, 4)); }
    std::uint16_t u16(std::uint64_t at) const { return static_cast<std::uint16_t>(unsignedAt(at, 2)); }

    // The directory named name at offset, with the directories its
    // pointers name; nothing where it was read before (a loop, warned of).
    // Entries that cannot be read whole are left out, and those that would
    // pass the bounds with a warning.
    std::optional<std::vector<IfdEntry>> read(std::uint64_t offset, const std::string &name, int depth = 0)
    {
        if (offset == 0)
            return std::vector<IfdEntry>{};
        if (!visited_.insert(offset).second) {
            warnings_.add(directoryLoopWarning(name));
            return std::nullopt;
        }
        std::vector<IfdEntry> entries;
        int count = u16(offset);
        if (count > kMaxEntries - entriesRead_) {
            warnings_.add(leftOutWarning(fillIn(translate("velmora::Warnings",
                                                    "Exif、GPS、相互運用性ディレクトリの %1 個目より後の項目"),
                {std::to_string(kMaxEntries)})));
            count = kMaxEntries - entriesRead_;
        }
        entriesRead_ += count;
        for (int i = 0; i < count; ++i) {
            const std::uint64_t at = offset + 2 + 12 * static_cast<std::uint64_t>(i);
            IfdEntry entry;
            entry.tag = u16(at);
            entry.type = u16(at + 2);
            entry.count = u32(at + 4);
            const int size = typeSize(entry.type);
            const std::uint64_t bytes = std::uint64_t{entry.count} * static_cast<std::uint64_t>(size);
            if (size == 0)
                continue;
            if (isDirectoryPointer(entry.tag) && entry.count == 1
                && (entry.type == TIFF_LONG || entry.type == TIFF_IFD)) {
                const std::string inner = directoryName(entry.tag);
                const std::uint64_t target = u32(at + 8);
                if (visited_.count(target)) {
                    warnings_.add(directoryLoopWarning(inner));
                    continue;
                }
                if (depth + 1 >= kMaxDepth) {
                    warnings_.add(leftOutWarning(fillIn(
                        translate("velmora::Warnings", "%2 段より深く入れ子になった %1 ディレクトリ"),
                        {inner, std::to_string(kMaxDepth - 1)})));
                    continue;
                }
                std::optional<std::vector<IfdEntry>> directory = read(target, inner, depth + 1);
                if (!directory)
                    continue;
                entry.isDirectory = true;
                entry.directory = std::move(*directory);
                entries.push_back(std::move(entry));
                continue;
            }
            if (bytes > kMaxTagBytes || kept_ + bytes > kMaxKeptBytes) {
                warnings_.add(tooLargeWarning(name + " " + std::to_string(entry.tag), bytes));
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

    // The bytes kept so far, which count against kMaxKeptBytes; and more
    // kept elsewhere of the same file.
    std::uint64_t kept() const { return kept_; }
    void keep(std::uint64_t bytes) { kept_ += bytes; }
    const Warnings &warnings() const { return warnings_; }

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
    int entriesRead_ = 0;
    std::set<std::uint64_t> visited_;
    Warnings warnings_;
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
    // The library's own allocations stay within what the ceiling leaves; it
    // has no bound on all of them together (not before 4.7), which the
    // checks of every claimed size before decoding stand in for.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options,
        static_cast<tmsize_t>(std::clamp<std::uint64_t>(
            memory::available(), 1, static_cast<std::uint64_t>(kMaxLibraryAllocation))));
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

std::vector<IfdEntry> exifPointers(const std::vector<std::uint8_t> &block, Warnings &warnings)
{
    if (block.size() < 8 || (block[0] != 'I' && block[0] != 'M') || block[1] != block[0])
        return {};
    MemorySource source(block);
    IfdReader reader(source, block[0] == 'M');
    std::vector<IfdEntry> pointers;
    for (IfdEntry &e : reader.read(reader.u32(4), "IFD0").value_or(std::vector<IfdEntry>{}))
        if (e.isDirectory && e.tag != 40965)
            pointers.push_back(std::move(e));
    warnings.add(reader.warnings());
    return pointers;
}

std::string directoryLoopWarning(const std::string &directory)
{
    return fillIn(translate("velmora::Warnings", "%1 ディレクトリは既に読んだディレクトリを指す輪になっているため、保たれません"),
        {directory});
}

std::string tooLargeWarning(const std::string &name, std::uint64_t bytes)
{
    return leftOutWarning(fillIn(translate("velmora::Warnings", "%1 (%2 バイト)"), {name, std::to_string(bytes)}));
}

void LibraryMessages::noteMemory()
{
    // The library's words for an allocation past the handle's limit, and
    // for memory the system would not give.
    static constexpr std::string_view kLimit = "byte limit defined in open options";
    static constexpr std::string_view kAllocation = "allocation of ";
    if (error.find(kLimit) != std::string::npos) {
        const auto at = error.find(kAllocation);
        refusedAllocation = at == std::string::npos
            ? 1
            : std::max<std::uint64_t>(std::strtoull(error.c_str() + at + kAllocation.size(), nullptr, 10), 1);
        return;
    }
    for (const std::string_view words : {"Out of memory", "No space", "Cannot allocate", "Failed to allocate"})
        if (error.find(words) != std::string::npos)
            outOfMemory = true;
}

void LibraryMessages::throwIfMemory() const
{
    if (refusedAllocation > 0)
        throw MemoryCeilingExceeded(memory::held() + refusedAllocation, memory::ceiling());
    if (outOfMemory)
        throw OutOfMemory();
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

// What the file's chain of directories holds past its first: nothing,
// further pages, or a pointer back to a directory already met (to the first
// itself, or after further pages).
enum class Chain { OnePage, Pages, LoopToFirst, Loop };

Chain walkChain(ByteSource &source)
{
    std::array<std::uint8_t, 4> header{};
    if (source.readAt(0, header.data(), 4) != 4)
        return Chain::OnePage;
    const IfdReader reader(source, header[0] == 'M');
    const bool big = reader.u16(2) == 43;
    std::uint64_t offset = big ? reader.u64(8) : reader.u32(4);
    std::set<std::uint64_t> seen;
    for (int pages = 0; offset != 0 && pages < kMaxPages; ++pages) {
        if (!seen.insert(offset).second)
            return seen.size() == 1 ? Chain::LoopToFirst : Chain::Loop;
        offset = big ? reader.u64(offset + 8 + 20 * reader.u64(offset))
                     : reader.u32(offset + 2 + 12 * std::uint64_t{reader.u16(offset)});
    }
    return seen.size() > 1 ? Chain::Pages : Chain::OnePage;
}

TiffLayout readLayout(TIFF *tif, std::uint64_t fileSize, Chain chain)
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

    if (chain == Chain::Loop)
        damaged("a directory loop");
    if (chain == Chain::Pages)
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
        // A tile needs no more than the picture, rounded up to whole tiles
        // of 16: anything more is memory the file claims for nothing.
        const auto roundedUp = [](std::uint32_t v) { return (std::uint64_t{v} + 15) / 16 * 16; };
        if (l.tileWidth > roundedUp(l.width) || l.groupRows > roundedUp(l.height))
            damaged("a tile larger than its picture");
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

// The kept tags of the directory being read; what the bounds leave out is
// warned of.
std::vector<MetadataBlob> readTags(TIFF *tif, ByteSource &source, Warnings &warnings)
{
    std::vector<MetadataBlob> blobs;
    std::size_t kept = 0;
    const auto keep = [&](const char *name, const void *data, std::size_t size) {
        if (!data || size == 0)
            return;
        if (size > kMaxTagBytes || kept + size > kMaxKeptBytes) {
            warnings.add(tooLargeWarning(name, size));
            return;
        }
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
        reader.keep(kept);
        std::vector<IfdEntry> pointers;
        for (const ttag_t tag : {TIFFTAG_EXIFIFD, TIFFTAG_GPSIFD}) {
            std::uint64_t offset = 0;
            if (TIFFGetField(tif, tag, &offset) && offset > 0) {
                IfdEntry entry;
                entry.tag = static_cast<std::uint16_t>(tag);
                entry.isDirectory = true;
                entry.directory = reader.read(offset, directoryName(entry.tag), 1).value_or(std::vector<IfdEntry>{});
                if (!entry.directory.empty())
                    pointers.push_back(std::move(entry));
            }
        }
        warnings.add(reader.warnings());
        kept = static_cast<std::size_t>(reader.kept());
        if (!pointers.empty()) {
            std::vector<std::uint8_t> block = {'I', 'I', 42, 0, 8, 0, 0, 0};
            appendIfd(block, 0, pointers);
            // Its entries were counted as they were read.
            kept = 0;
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

// Where a handle reads: the file's bytes at any offset and, while a strip
// the file cuts short is decoded, pad bytes past the end up to the end the
// strip claims, so that the rows the file does hold decode.
struct Cursor {
    Cursor() = default;
    Cursor(ByteSource *from, std::uint64_t bytesHeld, std::uint64_t padTo = 0, std::uint8_t padByte = 0)
        : bytes(from), size(bytesHeld), padUntil(padTo), pad(padByte)
    {
    }

    ByteSource *bytes = nullptr;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::uint64_t padUntil = 0;
    std::uint8_t pad = 0;
    // A failure of our own (the source) in a call from the library.
    std::exception_ptr caught;

    static tmsize_t read(thandle_t user, void *out, tmsize_t count)
    {
        auto *self = static_cast<Cursor *>(user);
        try {
            auto *to = static_cast<std::uint8_t *>(out);
            const auto wanted = static_cast<std::size_t>(count);
            std::size_t got = self->offset < self->size ? self->bytes->readAt(self->offset, to, wanted) : 0;
            const std::uint64_t end = self->offset + got;
            if (got < wanted && end >= self->size && end < self->padUntil) {
                const std::size_t padded = static_cast<std::size_t>(
                    std::min<std::uint64_t>(wanted - got, self->padUntil - end));
                std::memset(to + got, self->pad, padded);
                got += padded;
            }
            self->offset += got;
            return static_cast<tmsize_t>(got);
        } catch (...) {
            if (!self->caught)
                self->caught = std::current_exception();
            return -1;
        }
    }
    static tmsize_t noWrite(thandle_t, void *, tmsize_t) { return -1; }
    static toff_t seek(thandle_t user, toff_t offset, int whence)
    {
        auto *self = static_cast<Cursor *>(user);
        if (whence == SEEK_CUR)
            offset += self->offset;
        else if (whence == SEEK_END)
            offset += self->size;
        self->offset = offset;
        return offset;
    }
    static toff_t sizeOf(thandle_t user) { return static_cast<Cursor *>(user)->size; }
};

Handle openReading(Cursor &cursor, LibraryMessages &messages)
{
    return Handle(openHandle("rO", &cursor, messages, Cursor::read, Cursor::noWrite, Cursor::seek, Cursor::sizeOf),
        HandleCloser{false});
}

// A working buffer of the decoder, counted against the memory ceiling
// while it is held.
class CountedBuffer {
public:
    std::uint8_t *data() { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    void resize(std::size_t size)
    {
        if (size > bytes_.size()) {
            reserved_ = memory::Reservation();
            reserved_ = memory::Reservation(size);
        }
        bytes_.resize(size);
    }

private:
    std::vector<std::uint8_t> bytes_;
    memory::Reservation reserved_;
};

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
        const Chain chain = walkChain(*bytes_);
        if (chain == Chain::LoopToFirst)
            warnings_.add(directoryLoopWarning("IFD1"));
        cursor_ = Cursor(bytes_, size_);
        handle_ = openReading(cursor_, messages_);
        tif_ = handle_.get();
        if (!tif_) {
            check();
            damaged("not a TIFF file");
        }
        if (cursor_.caught)
            std::rethrow_exception(cursor_.caught);
        messages_.throwIfMemory();
        // The library tells of a tag it cannot take (an orientation of 0, a
        // value of an unknown type) as an error, and reads the directory on
        // without it: such a tag is as if absent, and the picture is read.
        messages_.clear();
        l_ = readLayout(tif_, size_, chain);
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

    std::string compressionName() const override
    {
        switch (l_.coding.compression) {
        case COMPRESSION_LZW:
            return "lzw";
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
            return "deflate";
        case COMPRESSION_JPEG:
            return "jpeg";
        case COMPRESSION_PACKBITS:
            return "packbits";
        case COMPRESSION_CCITTRLE:
            return "ccitt-rle";
        case COMPRESSION_CCITTFAX3:
            return "ccitt-g3";
        case COMPRESSION_CCITTFAX4:
            return "ccitt-g4";
        default:
            return "none";
        }
    }

    Picture band(int rows, int width) const override
    {
        return format_.sameFormat(width < 0 ? this->width() : width, rows);
    }

    void read(int first, Picture &band, int) override
    {
        std::uint8_t *bits = band.mutableBits();
        const std::size_t stride = band.stride();
        const std::size_t groupStride = format_.stride();
        // Rows are reported as they come, a strip or a row of tiles at once.
        int reported = 0;
        for (int j = 0; j < band.height();) {
            workDone(j - reported);
            reported = j;
            const auto y = static_cast<std::uint32_t>(first + j);
            std::uint8_t *row = bits + static_cast<std::size_t>(j) * stride;
            if (y >= l_.height) {
                std::memset(row, 0, stride);
                ++j;
                continue;
            }
            if (!l_.tiled && l_.planes == 1) {
                readRow(y, row, stride);
                ++j;
                continue;
            }
            const std::uint32_t group = y / l_.groupRows;
            const std::uint32_t top = group * l_.groupRows;
            const std::uint32_t rows = std::min(l_.groupRows, l_.height - top);
            // A band that holds the whole strip or row of tiles (the whole
            // picture, say) takes it straight, with no copy between.
            if (group != decodedGroup_ && y == top && static_cast<std::uint32_t>(band.height() - j) >= rows) {
                decodeGroup(group, [&](std::uint32_t r) { return row + r * stride; }, stride);
                j += static_cast<int>(rows);
                continue;
            }
            if (group != decodedGroup_) {
                group_.resize(static_cast<std::size_t>(l_.groupRows) * groupStride);
                decodedGroup_ = ~std::uint32_t{0};
                decodeGroup(group, [&](std::uint32_t r) { return group_.data() + r * groupStride; }, groupStride);
                decodedGroup_ = group;
            }
            std::memcpy(row, group_.data() + (y - top) * groupStride, std::min(stride, groupStride));
            ++j;
        }
        workDone(band.height() - reported);
    }

    Picture readWhole() override
    {
        Picture picture = band(height(), width());
        if (!picture.isEmpty())
            read(0, picture, 0);
        return picture;
    }

private:
    // A failure the library reported, or one our callbacks caught.
    void check()
    {
        if (cursor_.caught)
            std::rethrow_exception(cursor_.caught);
        messages_.throwIfMemory();
        if (!messages_.error.empty())
            damaged(messages_.error);
    }

    // After a strip or tile was decoded: a failure of our own (the source,
    // memory) is thrown; the library's word on the file's bytes is not kept,
    // as the rows it spoils are warned of.
    void afterDecode()
    {
        if (cursor_.caught)
            std::rethrow_exception(cursor_.caught);
        messages_.throwIfMemory();
        messages_.clear();
    }

    void warnMissing(std::uint32_t first, std::uint32_t last)
    {
        warnings_.add(missingRowsWarning(first, last, l_.height));
    }

    // What every handle on the file is told before it decodes.
    void prepare(TIFF *tif) const
    {
        if (l_.photometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }

    Picture emptyPicture(int rows, int width)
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
        metadata.blobs = readTags(tif_, *bytes_, warnings_);
        metadata.blobs.push_back({kCodingBlob, codingBytes(l_.coding)});
        // Outside 1 to 8 (0, 9, 65535) the orientation is as if absent:
        // upright, as in a JPEG file's Exif.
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

    // One row of chunky strips, decoded by the library a row at a time
    // straight into the band: a strip of the whole picture costs a row of
    // memory and its compressed bytes, and the rows before a cut or a fault
    // in its bytes are kept.
    void readRow(std::uint32_t y, std::uint8_t *row, std::size_t stride)
    {
        const std::uint32_t strip = y / l_.groupRows;
        if (strip != rowStrip_)
            enterStrip(strip);
        if (y >= heldEnd_) {
            std::memset(row, 0, stride);
            return;
        }
        const int decoded = TIFFReadScanline(tif_, row, y, 0);
        afterDecode();
        if (decoded < 0) {
            std::memset(row, 0, stride);
            warnMissing(y, stripEnd_ - 1);
            heldEnd_ = y;
            return;
        }
        finishRow(row);
    }

    // Sets up the decoding of a strip row by row: of a strip the file cuts
    // short, only the rows its bytes hold.
    void enterStrip(std::uint32_t strip)
    {
        rowStrip_ = strip;
        const std::uint32_t top = strip * l_.groupRows;
        stripEnd_ = std::min(top + l_.groupRows, l_.height);
        heldEnd_ = stripEnd_;
        cursor_.padUntil = 0;
        int failed = 0;
        const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tif_, strip, &failed);
        const std::uint64_t count = TIFFGetStrileByteCountWithErr(tif_, strip, &failed);
        messages_.clear();
        if (failed || (offset <= size_ && count <= size_ - offset))
            return;
        // Pad for the missing bytes, unless the strip claims more than its
        // rows could take (a lie, which the library refuses on its own).
        const std::uint64_t decodedBytes = rowBytes_ * (stripEnd_ - top);
        const std::uint64_t missing = offset >= size_ ? count : count - (size_ - offset);
        if (offset < size_ && missing <= decodedBytes + (std::uint64_t{1} << 20))
            cursor_.padUntil = offset + count;
        heldEnd_ = cursor_.padUntil ? top + heldRows(top, stripEnd_ - top, cursor_.padUntil) : top;
        if (heldEnd_ < stripEnd_)
            warnMissing(heldEnd_, stripEnd_ - 1);
    }

    // How many rows from top a cut strip's own bytes give: the rows that
    // decode alike whether the missing bytes read as 0x00 or as 0xFF, up to
    // the first that differs or fails. Two handles of their own decode them
    // side by side, a row at a time.
    std::uint32_t heldRows(std::uint32_t top, std::uint32_t rows, std::uint64_t padUntil)
    {
        Cursor low(bytes_, size_, padUntil, 0x00), high(bytes_, size_, padUntil, 0xFF);
        LibraryMessages lowMessages, highMessages;
        const Handle lowHandle = openReading(low, lowMessages), highHandle = openReading(high, highMessages);
        std::uint32_t held = 0;
        if (lowHandle && highHandle) {
            prepare(lowHandle.get());
            prepare(highHandle.get());
            std::vector<std::uint8_t> a(rowBytes_), b(rowBytes_);
            while (held < rows && TIFFReadScanline(lowHandle.get(), a.data(), top + held, 0) >= 0
                && TIFFReadScanline(highHandle.get(), b.data(), top + held, 0) >= 0 && a == b)
                ++held;
        }
        for (const Cursor *cursor : {&low, &high})
            if (cursor->caught)
                std::rethrow_exception(cursor->caught);
        lowMessages.throwIfMemory();
        highMessages.throwIfMemory();
        return held;
    }

    // Decodes one strip of separate planes, or one row of tiles, into the
    // rows rowAt gives, in the picture's layout. What cannot be decoded
    // (cut short, damaged) is zero, and warned of.
    template <class RowAt> void decodeGroup(std::uint32_t group, RowAt rowAt, std::size_t stride)
    {
        const std::uint32_t top = group * l_.groupRows;
        const std::uint32_t rows = std::min(l_.groupRows, l_.height - top);
        for (std::uint32_t r = 0; r < rows; ++r)
            std::memset(rowAt(r), 0, stride);
        cursor_.padUntil = 0;
        bool whole = true;
        for (int p = 0; p < l_.planes; ++p)
            whole = (l_.tiled ? decodeTiles(group, p, rows, rowAt, stride) : decodePlane(group, p, rows, rowAt))
                && whole;
        if (!whole)
            warnMissing(top, top + rows - 1);
        for (std::uint32_t r = 0; r < rows; ++r)
            finishRow(rowAt(r));
    }

    template <class RowAt> bool decodePlane(std::uint32_t group, int plane, std::uint32_t rows, RowAt rowAt)
    {
        const std::uint32_t strip
            = group + static_cast<std::uint32_t>(plane) * (TIFFNumberOfStrips(tif_) / static_cast<std::uint32_t>(l_.planes));
        if (!strileInFile(strip))
            return false;
        plane_.resize(rowBytes_ * rows);
        const tmsize_t got = TIFFReadEncodedStrip(tif_, strip, plane_.data(), static_cast<tmsize_t>(rowBytes_ * rows));
        afterDecode();
        if (got < 0)
            return false;
        for (std::uint32_t r = 0; r < rows; ++r)
            placeSamples(plane_.data() + r * rowBytes_, rowAt(r), 0, l_.width, plane);
        return true;
    }

    template <class RowAt>
    bool decodeTiles(std::uint32_t group, int plane, std::uint32_t rows, RowAt rowAt, std::size_t stride)
    {
        const std::size_t tileRowBytes = static_cast<std::size_t>(TIFFTileRowSize(tif_));
        // A tile as wide as the picture whose rows lie as the picture's do
        // is decoded in place: a picture of one tile takes no second copy.
        if (l_.planes == 1 && l_.tileWidth >= l_.width && tileRowBytes == stride) {
            const std::uint32_t tile = TIFFComputeTile(tif_, 0, group * l_.groupRows, 0, 0);
            if (!strileInFile(tile))
                return false;
            const tmsize_t got
                = TIFFReadEncodedTile(tif_, tile, rowAt(0), static_cast<tmsize_t>(tileRowBytes * rows));
            afterDecode();
            return got >= 0;
        }
        tile_.resize(static_cast<std::size_t>(TIFFTileSize(tif_)));
        bool whole = true;
        for (std::uint32_t x = 0; x < l_.width; x += l_.tileWidth) {
            const std::uint32_t tile
                = TIFFComputeTile(tif_, x, group * l_.groupRows, 0, static_cast<std::uint16_t>(plane));
            if (!strileInFile(tile)) {
                whole = false;
                continue;
            }
            const tmsize_t got = TIFFReadEncodedTile(tif_, tile, tile_.data(), static_cast<tmsize_t>(tile_.size()));
            afterDecode();
            if (got < 0) {
                whole = false;
                continue;
            }
            const std::uint32_t count = std::min(l_.tileWidth, l_.width - x);
            for (std::uint32_t r = 0; r < rows; ++r)
                placeSamples(tile_.data() + r * tileRowBytes, rowAt(r), x, count, plane);
        }
        return whole;
    }

    // count pixels' samples of one plane (of all, for chunky files) from in
    // into the picture's row from pixel x on.
    void placeSamples(const std::uint8_t *in, std::uint8_t *row, std::uint32_t x, std::uint32_t count, int plane) const
    {
        if (l_.planes == 1) {
            const auto bitsPerPixel = static_cast<std::size_t>(l_.samples * l_.bits);
            std::memcpy(row + x * bitsPerPixel / 8, in, (count * bitsPerPixel + 7) / 8);
            return;
        }
        const auto sampleBytes = static_cast<std::size_t>(l_.bits / 8);
        const auto channels = static_cast<std::size_t>(l_.samples);
        std::uint8_t *out = row + (x * channels + static_cast<std::size_t>(plane)) * sampleBytes;
        for (std::uint32_t i = 0; i < count; ++i)
            std::memcpy(out + i * channels * sampleBytes, in + i * sampleBytes, sampleBytes);
    }

    // True when the strip or tile's bytes lie inside the file.
    bool strileInFile(std::uint32_t strile)
    {
        int failed = 0;
        const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tif_, strile, &failed);
        const std::uint64_t count = TIFFGetStrileByteCountWithErr(tif_, strile, &failed);
        messages_.clear();
        return !failed && offset <= size_ && count <= size_ - offset;
    }

    // A decoded row in the picture's layout: grey with its minimum black,
    // alpha straight.
    void finishRow(std::uint8_t *row) const
    {
        if (l_.minIsWhite && !l_.indexed)
            invertGreyRow(row, l_.width, l_.samples, l_.bits);
        if (l_.associatedAlpha) {
            if (l_.bits == 16)
                unpremultiplyRow(reinterpret_cast<std::uint16_t *>(row), l_.width, l_.samples, 65535u);
            else
                unpremultiplyRow(row, l_.width, l_.samples, 255u);
        }
    }

    // Associated alpha made straight: each colour sample over its alpha,
    // rounded, at most full.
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
    Cursor cursor_;
    LibraryMessages messages_;
    Handle handle_;
    TIFF *tif_ = nullptr;
    TiffLayout l_;
    Picture format_;
    std::size_t rowBytes_ = 0; // of one row of one plane as decoded
    // Chunky strips, read a row at a time: the strip being read, the row
    // after it, and the row after those its bytes hold.
    std::uint32_t rowStrip_ = ~std::uint32_t{0};
    std::uint32_t stripEnd_ = 0;
    std::uint32_t heldEnd_ = 0;
    // Tiles and separate planes: the strip or row of tiles last decoded
    // for bands that each hold part of it, and the decoder's buffers.
    CountedBuffer group_;
    CountedBuffer plane_;
    CountedBuffer tile_;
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
    FileFormat::Tiff, "tiff", sniffTiff, openTiffReader, tiff::openTiffWriter, tiff::storableAsTiff, true};

} // namespace velmora
