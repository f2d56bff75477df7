// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "codecs/exif.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace velmora {

std::span<const std::uint8_t> exifWithoutPrefix(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() >= kExifPrefix.size()
        && std::equal(kExifPrefix.begin(), kExifPrefix.end(), bytes.begin()))
        return bytes.subspan(kExifPrefix.size());
    return bytes;
}

std::span<const std::uint8_t> exifAfterPrefix(std::span<const std::uint8_t> bytes)
{
    const std::span<const std::uint8_t> tiff = exifWithoutPrefix(bytes);
    return tiff.size() < bytes.size() ? tiff : std::span<const std::uint8_t>();
}

int exifOrientation(std::span<const std::uint8_t> tiff)
{
    const std::size_t size = tiff.size();
    if (size < 8 || (tiff[0] != 'I' && tiff[0] != 'M'))
        return 1;
    const bool little = tiff[0] == 'I';
    // Every read is checked against the size first: the offsets are the
    // file's word.
    const auto u16 = [&](std::size_t at) {
        return little ? tiff[at] | (tiff[at + 1] << 8) : (tiff[at] << 8) | tiff[at + 1];
    };
    const auto u32 = [&](std::size_t at) {
        return little ? std::uint32_t{tiff[at]} | (std::uint32_t{tiff[at + 1]} << 8)
                | (std::uint32_t{tiff[at + 2]} << 16) | (std::uint32_t{tiff[at + 3]} << 24)
                      : (std::uint32_t{tiff[at]} << 24) | (std::uint32_t{tiff[at + 1]} << 16)
                | (std::uint32_t{tiff[at + 2]} << 8) | tiff[at + 3];
    };
    const std::uint64_t directory = u32(4);
    if (directory + 2 > size)
        return 1;
    const int entries = u16(static_cast<std::size_t>(directory));
    for (int i = 0; i < entries; ++i) {
        const std::uint64_t at = directory + 2 + 12 * static_cast<std::uint64_t>(i);
        if (at + 12 > size)
            break;
        if (u16(static_cast<std::size_t>(at)) == 0x0112) {
            const int value = u16(static_cast<std::size_t>(at) + 8);
            return value >= 1 && value <= 8 ? value : 1;
        }
    }
    return 1;
}

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kStripOffsetsTag = 0x0111;
constexpr std::uint16_t kStripByteCountsTag = 0x0117;
constexpr std::uint16_t kThumbnailOffsetTag = 0x0201;
constexpr std::uint16_t kThumbnailLengthTag = 0x0202;
constexpr std::uint16_t kGpsTag = 0x8825;
constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;
// Strips of an uncompressed thumbnail read at most: a real one has a few.
constexpr std::uint32_t kMaxStrips = 4096;
// GPS directories, and entries in them, whose bytes are zeroed at most: a
// real block has one directory of a few tens. Hostile data that names one
// directory from every entry of the first costs one visit.
constexpr std::size_t kMaxDirectories = 16;
constexpr std::size_t kMaxEntries = 4096;

// Bytes of one value of a TIFF field type; 0 for a type Exif does not use.
std::uint64_t typeBytes(std::uint16_t type)
{
    switch (type) {
    case 1: // BYTE
    case 2: // ASCII
    case 6: // SBYTE
    case 7: // UNDEFINED
        return 1;
    case 3: // SHORT
    case 8: // SSHORT
        return 2;
    case 4: // LONG
    case 9: // SLONG
    case 11: // FLOAT
    case 13: // IFD
        return 4;
    case 5: // RATIONAL
    case 10: // SRATIONAL
    case 12: // DOUBLE
        return 8;
    default:
        return 0;
    }
}

// Bytes begin to end of the data.
struct Range {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

// One directory: where its entry count lies, and the entries that lie
// inside the data with room for the next-directory offset after them.
struct Directory {
    std::size_t at = 0;
    std::size_t entries = 0;
    // False where the count claims entries beyond the data: those are not
    // read, and the directory has no next one.
    bool whole = false;
    std::size_t entry(std::size_t i) const { return at + 2 + 12 * i; }
    Range table() const { return {at, at + 2 + 12 * entries + 4}; }
};

// Exif data in TIFF form, copied to be edited in place. Every read is
// checked against the size by its caller through fits().
class ExifData {
public:
    explicit ExifData(std::span<const std::uint8_t> tiff) : bytes_(tiff.begin(), tiff.end())
    {
        little_ = bytes_.size() >= 2 && bytes_[0] == 'I';
        valid_ = bytes_.size() >= 8 && (bytes_[0] == 'I' || bytes_[0] == 'M') && bytes_[1] == bytes_[0]
            && u16(2) == 42;
    }

    bool valid() const { return valid_; }
    std::vector<std::uint8_t> &bytes() { return bytes_; }
    std::size_t size() const { return bytes_.size(); }
    bool fits(std::uint64_t at, std::uint64_t count) const { return at <= size() && count <= size() - at; }

    std::uint32_t u16(std::size_t at) const
    {
        return little_ ? bytes_[at] | (bytes_[at + 1] << 8) : (bytes_[at] << 8) | bytes_[at + 1];
    }
    std::uint32_t u32(std::size_t at) const
    {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i)
            v |= std::uint32_t{bytes_[at + i]} << (little_ ? 8 * i : 24 - 8 * i);
        return v;
    }
    void put16(std::size_t at, std::uint32_t v)
    {
        for (std::size_t i = 0; i < 2; ++i)
            bytes_[at + i] = static_cast<std::uint8_t>(v >> (little_ ? 8 * i : 8 - 8 * i));
    }
    void put32(std::size_t at, std::uint32_t v)
    {
        for (std::size_t i = 0; i < 4; ++i)
            bytes_[at + i] = static_cast<std::uint8_t>(v >> (little_ ? 8 * i : 24 - 8 * i));
    }

    // The first directory, which the header points to.
    std::optional<Directory> first() const { return valid_ ? directory(u32(4)) : std::nullopt; }

    // The directory at offset, none where not even its count and next
    // offset fit. Offsets below 8 would lie in the header.
    std::optional<Directory> directory(std::uint64_t offset) const
    {
        if (offset < 8 || !fits(offset, 6))
            return std::nullopt;
        Directory d;
        d.at = static_cast<std::size_t>(offset);
        const std::size_t declared = u16(d.at);
        const std::size_t room = (size() - d.at - 6) / 12;
        d.entries = std::min(declared, room);
        d.whole = declared <= room;
        return d;
    }

    std::uint32_t next(const Directory &d) const { return d.whole ? u32(d.entry(d.entries)) : 0; }

    // The first entry of a tag.
    std::optional<std::size_t> find(const Directory &d, std::uint16_t tag) const
    {
        for (std::size_t i = 0; i < d.entries; ++i)
            if (u16(d.entry(i)) == tag)
                return d.entry(i);
        return std::nullopt;
    }

    // Where an entry's values lie, inside the entry or elsewhere in the
    // data; none where they would lie beyond it.
    std::optional<Range> values(std::size_t entry) const
    {
        const std::uint64_t bytes = typeBytes(static_cast<std::uint16_t>(u16(entry + 2))) * u32(entry + 4);
        const std::uint64_t at = bytes <= 4 ? entry + 8 : u32(entry + 8);
        if (bytes == 0 || !fits(at, bytes))
            return std::nullopt;
        return Range{at, at + bytes};
    }

    // Up to most of an entry's SHORT or LONG values.
    std::vector<std::uint32_t> numbers(std::size_t entry, std::uint32_t most) const
    {
        const std::uint32_t type = u16(entry + 2);
        const std::optional<Range> range = values(entry);
        if ((type != kShort && type != kLong) || !range)
            return {};
        std::vector<std::uint32_t> out;
        const std::uint32_t count = std::min(u32(entry + 4), most);
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto at = static_cast<std::size_t>(range->begin);
            out.push_back(type == kShort ? u16(at + 2 * i) : u32(at + 4 * std::size_t{i}));
        }
        return out;
    }

    // One number, as one LONG.
    void setLong(std::size_t entry, std::uint32_t v)
    {
        put16(entry + 2, kLong);
        put32(entry + 4, 1);
        put32(entry + 8, v);
    }

    // Zeroes the ranges, all but the bytes of the directories kept: ranges
    // that overlap are zeroed once, so hostile entries that all name the
    // whole data cost one pass over it.
    void zero(std::vector<Range> ranges, const std::vector<Range> &kept)
    {
        std::sort(
            ranges.begin(), ranges.end(), [](const Range &a, const Range &b) { return a.begin < b.begin; });
        std::uint64_t done = 0;
        for (const Range &r : ranges) {
            for (std::uint64_t at = std::max(r.begin, done); at < std::min<std::uint64_t>(r.end, size());
                 ++at) {
                const bool keep = std::any_of(
                    kept.begin(), kept.end(), [&](const Range &k) { return at >= k.begin && at < k.end; });
                if (!keep)
                    bytes_[static_cast<std::size_t>(at)] = 0;
            }
            done = std::max(done, r.end);
        }
    }

private:
    std::vector<std::uint8_t> bytes_;
    bool little_ = true;
    bool valid_ = false;
};

} // namespace

namespace {

// Where the JPEG thumbnail lies in the data, and the entries that say so.
struct ThumbnailPlace {
    Range bytes;
    std::size_t offsetEntry = 0;
    std::size_t lengthEntry = 0;
};

std::optional<ThumbnailPlace> thumbnailPlace(const ExifData &data, const Directory &thumbnail)
{
    const std::optional<std::size_t> offsetEntry = data.find(thumbnail, kThumbnailOffsetTag);
    const std::optional<std::size_t> lengthEntry = data.find(thumbnail, kThumbnailLengthTag);
    if (!offsetEntry || !lengthEntry)
        return std::nullopt;
    const std::vector<std::uint32_t> offset = data.numbers(*offsetEntry, 1);
    const std::vector<std::uint32_t> length = data.numbers(*lengthEntry, 1);
    if (offset.size() != 1 || length.size() != 1 || length[0] == 0 || !data.fits(offset[0], length[0]))
        return std::nullopt;
    return ThumbnailPlace{{offset[0], std::uint64_t{offset[0]} + length[0]}, *offsetEntry, *lengthEntry};
}

// The second directory, where it is one and not the first again.
std::optional<Directory> secondDirectory(const ExifData &data, const Directory &first)
{
    const std::uint32_t second = data.next(first);
    return second == 0 || second == first.at ? std::nullopt : data.directory(second);
}

} // namespace

std::span<const std::uint8_t> exifThumbnail(std::span<const std::uint8_t> tiff)
{
    const ExifData data(tiff);
    const std::optional<Directory> first = data.first();
    const std::optional<Directory> second = first ? secondDirectory(data, *first) : std::nullopt;
    const std::optional<ThumbnailPlace> place = second ? thumbnailPlace(data, *second) : std::nullopt;
    if (!place)
        return {};
    return tiff.subspan(static_cast<std::size_t>(place->bytes.begin),
        static_cast<std::size_t>(place->bytes.end - place->bytes.begin));
}

std::optional<std::vector<std::uint8_t>> exifWithThumbnailRemade(
    std::span<const std::uint8_t> tiff, const ThumbnailMaker &make, std::size_t limit)
{
    ExifData data(tiff);
    const std::optional<Directory> first = data.first();
    if (!first || data.next(*first) == 0)
        return std::nullopt;
    const auto dropSecond = [&] {
        data.put32(first->entry(first->entries), 0);
        return std::move(data.bytes());
    };
    // A second directory that lies outside the data, or is the first one
    // again, holds no thumbnail: only its link goes.
    const std::optional<Directory> thumbnail = secondDirectory(data, *first);
    if (!thumbnail)
        return dropSecond();
    const std::optional<std::size_t> offsetEntry = data.find(*thumbnail, kThumbnailOffsetTag);
    const std::optional<std::size_t> stripsEntry = data.find(*thumbnail, kStripOffsetsTag);
    if (!offsetEntry && !stripsEntry)
        return std::nullopt;

    // The old thumbnail's bytes, which are zeroed whatever comes in their
    // place: its colours are the unconverted picture's.
    std::vector<Range> old;
    const std::optional<ThumbnailPlace> jpeg = thumbnailPlace(data, *thumbnail);
    if (jpeg)
        old.push_back(jpeg->bytes);
    if (stripsEntry) {
        const std::optional<std::size_t> countsEntry = data.find(*thumbnail, kStripByteCountsTag);
        const std::vector<std::uint32_t> offsets = data.numbers(*stripsEntry, kMaxStrips);
        const std::vector<std::uint32_t> counts
            = countsEntry ? data.numbers(*countsEntry, kMaxStrips) : std::vector<std::uint32_t>{};
        for (std::size_t i = 0; i < std::min(offsets.size(), counts.size()); ++i)
            if (data.fits(offsets[i], counts[i]))
                old.push_back({offsets[i], std::uint64_t{offsets[i]} + counts[i]});
    }
    // Uncompressed thumbnails are rare enough to be dropped, not remade.
    std::vector<std::uint8_t> made;
    if (jpeg && !stripsEntry) {
        const Range r = jpeg->bytes;
        made = make(
            std::span<const std::uint8_t>(data.bytes())
                .subspan(static_cast<std::size_t>(r.begin), static_cast<std::size_t>(r.end - r.begin)));
    }

    const std::vector<Range> directories = {first->table(), thumbnail->table()};
    data.zero(old, directories);
    // An old thumbnail at the end, as cameras place it, is cut off rather
    // than left as zeros, where no directory lies in what is cut.
    if (jpeg && jpeg->bytes.end == data.size()
        && std::all_of(directories.begin(), directories.end(),
            [&](const Range &r) { return r.end <= jpeg->bytes.begin; }))
        data.bytes().resize(static_cast<std::size_t>(jpeg->bytes.begin));
    if (!made.empty()) {
        const std::size_t at = data.size() + data.size() % 2;
        if (at + made.size() <= limit) {
            data.bytes().resize(at, 0);
            data.bytes().insert(data.bytes().end(), made.begin(), made.end());
            data.setLong(jpeg->offsetEntry, static_cast<std::uint32_t>(at));
            data.setLong(jpeg->lengthEntry, static_cast<std::uint32_t>(made.size()));
            return std::move(data.bytes());
        }
    }
    return dropSecond();
}

std::vector<std::uint8_t> exifUpright(std::span<const std::uint8_t> tiff)
{
    ExifData data(tiff);
    const std::optional<Directory> first = data.first();
    const std::optional<std::size_t> entry = first ? data.find(*first, kOrientationTag) : std::nullopt;
    // Where exifOrientation reads it, whatever the entry's type claims.
    if (entry)
        data.put16(*entry + 8, 1);
    return std::move(data.bytes());
}

std::vector<std::uint8_t> exifWithoutLocation(std::span<const std::uint8_t> tiff)
{
    ExifData data(tiff);
    const std::optional<Directory> first = data.first();
    if (!first)
        return {tiff.begin(), tiff.end()};
    const std::uint32_t next = data.next(*first);
    const Range table = first->table();
    // Each GPS directory's entries and their values, but what lies in the
    // first directory (hostile data may point there).
    // Each GPS directory is visited once, however many pointers name it,
    // and the values of at most kMaxEntries entries are zeroed in all.
    std::vector<Range> gone;
    std::vector<std::size_t> visited;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < first->entries; ++i) {
        const std::size_t entry = first->entry(i);
        if (data.u16(entry) == kGpsTag) {
            const std::optional<Directory> gps = data.directory(data.u32(entry + 8));
            if (gps && std::find(visited.begin(), visited.end(), gps->at) == visited.end()
                && visited.size() < kMaxDirectories) {
                visited.push_back(gps->at);
                gone.push_back(gps->table());
                for (std::size_t j = 0; j < gps->entries && gone.size() < kMaxEntries; ++j)
                    if (const std::optional<Range> values = data.values(gps->entry(j)))
                        gone.push_back(*values);
            }
            continue;
        }
        if (kept != i)
            std::copy_n(data.bytes().begin() + static_cast<std::ptrdiff_t>(entry), 12,
                data.bytes().begin() + static_cast<std::ptrdiff_t>(first->entry(kept)));
        ++kept;
    }
    if (kept == first->entries && first->whole)
        return {tiff.begin(), tiff.end()};
    data.put16(first->at, static_cast<std::uint32_t>(kept));
    data.put32(first->entry(kept), next);
    gone.push_back({first->entry(kept) + 4, table.end});
    data.zero(gone, {{table.begin, first->entry(kept) + 4}});
    return std::move(data.bytes());
}

std::vector<std::uint8_t> orientationExif(int orientation)
{
    return {'I', 'I', 42, 0, 8, 0, 0, 0, // header, the first directory at 8
        1, 0, // one entry
        kOrientationTag & 0xFF, kOrientationTag >> 8, kShort, 0, 1, 0, 0, 0,
        static_cast<std::uint8_t>(orientation), 0, 0, 0, //
        0, 0, 0, 0}; // no next directory
}

namespace {

// The bytes before the TIFF data where the blob is Exif in the form its
// format keeps it (JPEG's APP1 after its prefix, PNG's eXIf, WebP's EXIF
// with or without the prefix, the Exif blob of the other formats); none
// where it is no Exif.
std::optional<std::size_t> exifPrefixOf(const MetadataBlob &blob)
{
    const std::size_t prefixed = blob.bytes.size() - exifWithoutPrefix(blob.bytes).size();
    if (blob.name == "APP1")
        return prefixed > 0 ? std::optional(prefixed) : std::nullopt;
    if (blob.name == "EXIF")
        return prefixed;
    if (blob.name == "eXIf" || blob.name == kExifBlobName)
        return 0;
    return std::nullopt;
}

// The blob with its TIFF data replaced, after the same prefix.
MetadataBlob withTiffData(const MetadataBlob &blob, std::size_t prefix, std::span<const std::uint8_t> tiff)
{
    MetadataBlob out{
        blob.name, {blob.bytes.begin(), blob.bytes.begin() + static_cast<std::ptrdiff_t>(prefix)}};
    out.bytes.insert(out.bytes.end(), tiff.begin(), tiff.end());
    return out;
}

bool contains(const std::vector<std::uint8_t> &bytes, std::string_view text)
{
    return std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()).find(text)
        != std::string_view::npos;
}

bool startsWith(const std::vector<std::uint8_t> &bytes, std::string_view text)
{
    return bytes.size() >= text.size() && std::equal(text.begin(), text.end(), bytes.begin());
}

// Blobs besides Exif that may tell where a picture was taken: an XMP
// packet with a GPS position, and Exif some programs keep in a PNG text
// chunk, coded as text this codec cannot edit.
bool holdsLocation(const MetadataBlob &blob)
{
    const bool xmp = contains(blob.bytes, "xmpmeta") || contains(blob.bytes, "xapmeta");
    if (xmp && (contains(blob.bytes, "GPSLatitude") || contains(blob.bytes, "GPSLongitude")))
        return true;
    const bool text = blob.name == "tEXt" || blob.name == "zTXt" || blob.name == "iTXt";
    return text
        && (startsWith(blob.bytes, "Raw profile type exif")
            || startsWith(blob.bytes, "Raw profile type APP1"));
}

// What StripMetadata::All keeps of a format's blobs: the colour profile, and
// what codes the pixels rather than tells of them. PNG's colour chunks
// (sRGB, gAMA, cHRM) say how the numbers are to be shown, as a profile
// does; sBIT and tRNS are part of the pixels; the resolution (pHYs, and
// JPEG's JFIF density inside its tables, a TIFF's own tags) is the print
// size, which every format keeps as the picture's own.
bool keptByStripAll(const std::string &format, const MetadataBlob &blob)
{
    const auto named = [&](std::initializer_list<std::string_view> names) {
        return std::find(names.begin(), names.end(), blob.name) != names.end();
    };
    if (format == "jpeg")
        return blob.name == "tables" || (blob.name == "APP2" && startsWith(blob.bytes, {"ICC_PROFILE\0", 12}))
            || (blob.name == "APP14" && startsWith(blob.bytes, "Adobe"));
    if (format == "png")
        return named({"iCCP", "sRGB", "gAMA", "cHRM", "sBIT", "tRNS", "pHYs"});
    if (format == "webp")
        return named({"coding", "ICCP"});
    if (format == "tiff")
        return named({"coding", "resolution", "ICCProfile"});
    // A GIF's transparent index (as palette alphas), background index and
    // interlacing code its pixels.
    if (format == "gif")
        return named({"tRNS", "background", "interlaced", "ICCProfile"});
    if (format == "heic" || format == "avif")
        return named({"coding", "chroma", "nclx", "depth", "ICCProfile"});
    if (format == "jxl")
        return named({"coding", "depth", "ICCProfile"});
    return false;
}

// Exif of the orientation alone, as the format keeps Exif; none for a
// format that keeps no Exif.
std::optional<MetadataBlob> orientationBlob(const std::string &format, int orientation)
{
    std::vector<std::uint8_t> tiff = orientationExif(orientation);
    if (format == "jpeg") {
        std::vector<std::uint8_t> bytes(kExifPrefix.begin(), kExifPrefix.end());
        bytes.insert(bytes.end(), tiff.begin(), tiff.end());
        return MetadataBlob{"APP1", std::move(bytes)};
    }
    if (format == "png")
        return MetadataBlob{"eXIf", std::move(tiff)};
    if (format == "webp")
        return MetadataBlob{"EXIF", std::move(tiff)};
    if (format == "tiff")
        return MetadataBlob{"Exif", std::move(tiff)};
    return std::nullopt;
}

} // namespace

bool keepsSharedBlobNames(const std::string &format)
{
    return format == "tiff" || format == "heic" || format == "avif" || format == "gif" || format == "jxl";
}

std::vector<std::uint8_t> portableExif(const Metadata &metadata)
{
    for (const MetadataBlob &blob : metadata.blobs) {
        if (blob.name == kExifBlobName || blob.name == "eXIf")
            return blob.bytes;
        if (blob.name == "EXIF") {
            const std::span<const std::uint8_t> tiff = exifWithoutPrefix(blob.bytes);
            return {tiff.begin(), tiff.end()};
        }
        if (const auto tiff = exifAfterPrefix(blob.bytes); blob.name == "APP1" && !tiff.empty())
            return {tiff.begin(), tiff.end()};
    }
    return {};
}

std::vector<std::uint8_t> portableXmp(const Metadata &metadata)
{
    // JPEG's APP1 puts the namespace and its NUL before the packet; PNG's
    // iTXt the keyword, its NUL, the compression flag and method, and the
    // language and translated keyword each ended by NUL.
    static constexpr std::string_view kJpegXmp{"http://ns.adobe.com/xap/1.0/\0", 29};
    static constexpr std::string_view kPngXmp{"XML:com.adobe.xmp\0", 18};
    for (const MetadataBlob &blob : metadata.blobs) {
        if (blob.name == kXmpBlobName || blob.name == "XMP ")
            return blob.bytes;
        if (blob.name == "APP1" && startsWith(blob.bytes, kJpegXmp))
            return {blob.bytes.begin() + static_cast<std::ptrdiff_t>(kJpegXmp.size()), blob.bytes.end()};
        // Uncompressed iTXt only: XMP writers never compress the packet.
        if (blob.name == "iTXt" && startsWith(blob.bytes, kPngXmp) && blob.bytes.size() > kPngXmp.size() + 2
            && blob.bytes[kPngXmp.size()] == 0) {
            auto text = blob.bytes.begin() + static_cast<std::ptrdiff_t>(kPngXmp.size()) + 2;
            for (int field = 0; field < 2 && text != blob.bytes.end(); ++field) {
                text = std::find(text, blob.bytes.end(), std::uint8_t{0});
                if (text != blob.bytes.end())
                    ++text;
                else
                    return {};
            }
            return {text, blob.bytes.end()};
        }
    }
    return {};
}

std::optional<Metadata> withThumbnailsRemade(const Metadata &metadata, const ThumbnailMaker &make)
{
    std::optional<Metadata> out;
    for (std::size_t i = 0; i < metadata.blobs.size(); ++i) {
        const MetadataBlob &blob = metadata.blobs[i];
        const std::optional<std::size_t> prefix = exifPrefixOf(blob);
        if (!prefix)
            continue;
        const std::span<const std::uint8_t> tiff = std::span(blob.bytes).subspan(*prefix);
        std::optional<std::vector<std::uint8_t>> remade
            = exifWithThumbnailRemade(tiff, make, std::max(kMaxExifInJpeg, tiff.size()));
        if (!remade)
            continue;
        if (!out)
            out = metadata;
        out->blobs[i] = withTiffData(blob, *prefix, *remade);
    }
    return out;
}

Metadata strippedMetadata(const Metadata &metadata, StripMetadata strip, int orientation)
{
    if (strip == StripMetadata::Nothing)
        return metadata;
    Metadata out{metadata.format, {}};
    for (const MetadataBlob &blob : metadata.blobs) {
        if (strip == StripMetadata::All) {
            if (keptByStripAll(metadata.format, blob))
                out.blobs.push_back(blob);
        } else if (const std::optional<std::size_t> prefix = exifPrefixOf(blob)) {
            out.blobs.push_back(
                withTiffData(blob, *prefix, exifWithoutLocation(std::span(blob.bytes).subspan(*prefix))));
        } else if (!holdsLocation(blob)) {
            out.blobs.push_back(blob);
        }
    }
    if (strip == StripMetadata::All && orientation >= 2 && orientation <= 8)
        if (std::optional<MetadataBlob> exif = orientationBlob(metadata.format, orientation))
            out.blobs.insert(out.blobs.begin(), std::move(*exif));
    return out;
}

} // namespace velmora
