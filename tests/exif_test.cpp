// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The privacy of saved photos: the Exif thumbnail a conversion makes anew
// from the converted colours (and a copy leaves alone), what --strip
// location and --strip all leave of the metadata in every format that
// carries Exif, and Exif data that points into itself.
#include "actions/complement.h"
#include "actions/conversion_action.h"
#include "actions/file_conversion.h"
#include "actions/slot_actions.h"
#include "codecs/colour_profile.h"
#include "codecs/exif.h"
#include "codecs/formats.h"
#include "deflated.h"
#include "picture/conversion_pass.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

using namespace velmora;
using velmora::test::deflated;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text)
{
    return {text.begin(), text.end()};
}

std::vector<std::uint8_t> joined(std::vector<std::uint8_t> a, const std::vector<std::uint8_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool contains(const std::vector<std::uint8_t> &bytes, std::string_view text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

bool contains(const std::vector<std::uint8_t> &bytes, const std::vector<std::uint8_t> &part)
{
    return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

// Smooth colours, which JPEG codes closely, with every channel varying.
Picture gradient(int width, int height)
{
    Picture p(width, height, PixelLayout::Rgb, 8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.setPixel(x, y, composeColour(40 + x * 160 / width, 200 - y * 150 / height, 90 + (x + y) % 7));
    return p;
}

// One directory entry: its value already in the data's byte order.
struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::vector<std::uint8_t> value;
};

// Exif data in TIFF form, written a directory at a time, each directory's
// long values right after it; pointers are patched once their targets lie.
class TiffBytes {
public:
    explicit TiffBytes(bool big) : big_(big)
    {
        bytes = big ? std::vector<std::uint8_t>{'M', 'M', 0, 42, 0, 0, 0, 8}
                    : std::vector<std::uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0};
    }
    std::vector<std::uint8_t> n16(std::uint32_t v) const
    {
        return big_ ? std::vector<std::uint8_t>{std::uint8_t(v >> 8), std::uint8_t(v), 0, 0}
                    : std::vector<std::uint8_t>{std::uint8_t(v), std::uint8_t(v >> 8), 0, 0};
    }
    std::vector<std::uint8_t> n32(std::uint32_t v) const
    {
        std::vector<std::uint8_t> out(4);
        for (int i = 0; i < 4; ++i)
            out[std::size_t(i)] = std::uint8_t(v >> (big_ ? 24 - 8 * i : 8 * i));
        return out;
    }
    void patch32(std::size_t at, std::uint32_t v)
    {
        const std::vector<std::uint8_t> n = n32(v);
        std::copy(n.begin(), n.end(), bytes.begin() + std::ptrdiff_t(at));
    }
    // Appends a directory; gives where each entry's value field lies, and
    // then where its next-directory offset lies.
    std::vector<std::size_t> directory(const std::vector<Entry> &entries)
    {
        if (bytes.size() % 2)
            bytes.push_back(0);
        const std::size_t at = bytes.size();
        bytes.resize(at + 2 + 12 * entries.size() + 4, 0);
        std::copy_n(n16(std::uint32_t(entries.size())).begin(), 2, bytes.begin() + std::ptrdiff_t(at));
        std::vector<std::size_t> fields;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry &e = entries[i];
            const std::size_t entry = at + 2 + 12 * i;
            std::copy_n(n16(e.tag).begin(), 2, bytes.begin() + std::ptrdiff_t(entry));
            std::copy_n(n16(e.type).begin(), 2, bytes.begin() + std::ptrdiff_t(entry + 2));
            patch32(entry + 4, e.count);
            if (e.value.size() <= 4) {
                std::copy(e.value.begin(), e.value.end(), bytes.begin() + std::ptrdiff_t(entry + 8));
            } else {
                patch32(entry + 8, std::uint32_t(bytes.size()));
                bytes.insert(bytes.end(), e.value.begin(), e.value.end());
            }
            fields.push_back(entry + 8);
        }
        fields.push_back(at + 2 + 12 * entries.size());
        return fields;
    }
    std::vector<std::uint8_t> bytes;

private:
    bool big_;
};

constexpr std::string_view kPlace = "SECRET-PLACE-WGS-84"; // in the GPS directory alone
constexpr std::string_view kTakenAt = "2026:01:02 03:04:05"; // in the Exif directory
constexpr std::string_view kComment = "a secret comment";

// Exif as a camera writes it: the first directory (orientation, pointers
// to the Exif and GPS directories, and to the thumbnail's), those
// directories, and the thumbnail last.
std::vector<std::uint8_t> cameraExif(
    const std::vector<std::uint8_t> &thumbnail, int orientation = 6, bool big = false)
{
    TiffBytes t(big);
    const std::vector<std::size_t> first = t.directory({{0x0112, 3, 1, t.n16(std::uint32_t(orientation))},
        {0x8769, 4, 1, t.n32(0)}, {0x8825, 4, 1, t.n32(0)}});
    t.patch32(first[1], std::uint32_t(t.bytes.size()));
    t.directory({{0x9003, 2, 20, joined(bytesOf(kTakenAt), {0})}});
    t.patch32(first[2], std::uint32_t(t.bytes.size() + t.bytes.size() % 2));
    t.directory({{0x0001, 2, 2, {'N', 0}}, {0x0012, 2, 20, joined(bytesOf(kPlace), {0})}});
    t.patch32(first[3], std::uint32_t(t.bytes.size() + t.bytes.size() % 2));
    const std::vector<std::size_t> second
        = t.directory({{0x0103, 3, 1, t.n16(6)}, {0x0201, 4, 1, t.n32(0)}, {0x0202, 4, 1, t.n32(0)}});
    t.patch32(second[1], std::uint32_t(t.bytes.size()));
    t.patch32(second[2], std::uint32_t(thumbnail.size()));
    t.bytes.insert(t.bytes.end(), thumbnail.begin(), thumbnail.end());
    return t.bytes;
}

// The tags of the first directory.
std::vector<std::uint16_t> firstTags(std::span<const std::uint8_t> tiff)
{
    const bool big = tiff[0] == 'M';
    const auto u16 = [&](std::size_t at) {
        return big ? (tiff[at] << 8) | tiff[at + 1] : tiff[at] | (tiff[at + 1] << 8);
    };
    const auto u32 = [&](std::size_t at) {
        return (std::uint32_t(u16(big ? at : at + 2)) << 16) | u16(big ? at + 2 : at);
    };
    const std::size_t ifd = u32(4);
    std::vector<std::uint16_t> tags;
    for (int i = 0; i < u16(ifd); ++i)
        tags.push_back(std::uint16_t(u16(ifd + 2 + 12 * std::size_t(i))));
    return tags;
}

bool hasTag(std::span<const std::uint8_t> tiff, std::uint16_t tag)
{
    const std::vector<std::uint16_t> tags = firstTags(tiff);
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

const std::vector<std::uint8_t> kProfile
    = joined(bytesOf("a colour profile of no particular colours "), std::vector<std::uint8_t>(90, 7));
const std::vector<std::uint8_t> kXmp
    = bytesOf("<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF><rdf:Description exif:GPSLatitude='35,41N' "
              "exif:GPSLongitude='139,41E'/></rdf:RDF></x:xmpmeta>");

// The blobs a file of the format holds for that Exif, the profile, an XMP
// packet naming a place, a comment, and what codes the pixels.
Metadata photoMetadata(const std::string &format, const std::vector<std::uint8_t> &exif)
{
    const std::vector<std::uint8_t> prefix(kExifPrefix.begin(), kExifPrefix.end());
    if (format == "jpeg")
        return {format,
            {{"APP1", joined(prefix, exif)},
                {"APP1", joined(bytesOf({"http://ns.adobe.com/xap/1.0/\0", 29}), kXmp)},
                {"APP2", joined(bytesOf({"ICC_PROFILE\0\1\1", 14}), kProfile)}, {"COM", bytesOf(kComment)}}};
    if (format == "png")
        return {format,
            {{"eXIf", exif}, {"iCCP", joined(bytesOf({"ICC profile\0\0", 13}), deflated(kProfile))},
                {"gAMA", {0, 0, 0xB1, 0x8F}}, {"tEXt", joined(bytesOf({"Comment\0", 8}), bytesOf(kComment))},
                {"iTXt", joined(bytesOf({"XML:com.adobe.xmp\0\0\0\0\0", 22}), kXmp)}}};
    if (format == "webp")
        return {format,
            {{"coding", bytesOf("lossless")}, {"EXIF", joined(prefix, exif)}, {"ICCP", kProfile},
                {"XMP ", kXmp}}};
    return {format,
        {{"Exif", exif}, {"ICCProfile", kProfile}, {"XMP", kXmp}, {"ImageDescription", bytesOf(kComment)}}};
}

// The Exif of a loaded picture, in TIFF form; empty for none.
std::vector<std::uint8_t> exifOf(const Picture &picture)
{
    for (const MetadataBlob &blob : picture.metadata().blobs) {
        const std::span<const std::uint8_t> bytes(blob.bytes);
        if (blob.name == "APP1" && !exifAfterPrefix(bytes).empty())
            return {exifAfterPrefix(bytes).begin(), exifAfterPrefix(bytes).end()};
        if (blob.name == "eXIf" || blob.name == "EXIF" || blob.name == "Exif")
            return {exifWithoutPrefix(bytes).begin(), exifWithoutPrefix(bytes).end()};
    }
    return {};
}

// The largest and the mean difference of two pictures' channels.
struct Difference {
    int most = 0;
    double mean = 0;
};

Difference difference(const Picture &a, const Picture &b)
{
    Difference d;
    long long sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const ColourValue p = a.pixel(x, y), q = b.pixel(x, y);
            for (const int diff : {redOf(p) - redOf(q), greenOf(p) - greenOf(q), blueOf(p) - blueOf(q)}) {
                d.most = std::max(d.most, std::abs(diff));
                sum += std::abs(diff);
            }
        }
    d.mean = double(sum) / (3.0 * a.width() * a.height());
    return d;
}

class Privacy : public ::testing::Test {
protected:
    fs::path dir = test::freshFolder("velmora-privacy");
    ~Privacy() override { fs::remove_all(dir); }
    std::string path(const std::string &name) const { return (dir / name).string(); }

    const std::vector<std::uint8_t> thumbnail = encodeSmallJpeg(gradient(40, 30), 90);

    // A photograph of the format, turned a quarter clockwise, with that
    // Exif; its path.
    std::string photo(const std::string &format, const std::vector<std::uint8_t> &exif, int orientation = 6)
    {
        Picture picture = gradient(64, 48);
        picture.setMetadata(photoMetadata(format, exif));
        picture.setOrientation(orientation);
        const std::string name = path("photo." + format);
        writePictureFile(picture, name);
        return name;
    }
};

} // namespace

// A conversion makes the thumbnail anew from the old one's pixels,
// converted as the picture is, as often, on the band path and the window's
// path alike; a copy leaves the Exif as it was, byte for byte.
TEST_F(Privacy, ConvertRemakesTheThumbnailAndCopyKeepsIt)
{
    struct Case {
        const char *format;
        long long times;
        const char *opposite; // entries outside 0-255 take the window's path
    };
    const Case cases[] = {
        {"jpeg", 1, nullptr},
        {"jpeg", 2, nullptr},
        {"jpeg", 1, "300,-5,0"},
        {"png", 1, nullptr},
        {"webp", 2, nullptr},
    };
    const std::vector<std::uint8_t> exif = cameraExif(thumbnail);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.times) + (c.opposite ? " outside" : ""));
        const std::string in = photo(c.format, exif);
        ConversionChoice choice;
        if (c.opposite)
            choice.opposite = {300, -5, 255};
        convertFile(choice, c.times, in, path("converted." + std::string(c.format)));
        convertFile(choice, 0, in, path("copied." + std::string(c.format)));

        const std::vector<std::uint8_t> converted
            = exifOf(readPictureFile(path("converted." + std::string(c.format))));
        const std::span<const std::uint8_t> made = exifThumbnail(converted);
        ASSERT_FALSE(made.empty());
        EXPECT_FALSE(contains(converted, thumbnail)) << "the old thumbnail's bytes stay";
        EXPECT_LE(converted.size(), kMaxExifInJpeg);
        EXPECT_EQ(exifOrientation(converted), 6);
        EXPECT_TRUE(contains(converted, kPlace));

        Picture expected = decodePicture(thumbnail);
        const Picture old = expected;
        for (long long i = 0; i < c.times; ++i)
            convertPixels(expected, conversionFactors(choice));
        ASSERT_GT(difference(old, expected).mean, 20) << "a conversion that changes too little to tell";
        const Picture remade = decodePicture(made);
        ASSERT_EQ(remade.width(), 40);
        ASSERT_EQ(remade.height(), 30);
        const Difference d = difference(remade, expected);
        EXPECT_LE(d.most, 24);
        EXPECT_LE(d.mean, 2.5);

        EXPECT_EQ(exifOf(readPictureFile(path("copied." + std::string(c.format)))), exif);
    }
}

// The window's conversion remakes the working picture's thumbnail at each
// click; restoring gives back the loaded picture with its old Exif.
TEST_F(Privacy, TheWindowsConversionRemakesTheThumbnailAndRestoreBringsItBack)
{
    const Picture loaded = readPictureFile(photo("jpeg", cameraExif(thumbnail)));
    PictureSlots slots;
    loadIntoSlots(slots, loaded);
    Settings s;
    colourConversion(s, slots);
    const std::vector<std::uint8_t> once = exifOf(slots.working);
    ASSERT_FALSE(exifThumbnail(once).empty());
    EXPECT_NE(once, exifOf(loaded));
    EXPECT_EQ(exifOf(slots.source), once);
    colourConversion(s, slots);
    EXPECT_NE(exifOf(slots.working), once);
    restoreSlots(slots);
    EXPECT_EQ(exifOf(slots.working), exifOf(loaded));
}

// A thumbnail that cannot be remade goes, its directory with it; one that
// can stays within the limit given, in either byte order.
TEST(ExifThumbnail, RemadeWhereItCanBeRemovedWhereNot)
{
    const std::vector<std::uint8_t> old = encodeSmallJpeg(gradient(16, 8), 90);
    const std::vector<std::uint8_t> fresh(300, 0xAB);
    struct Case {
        const char *name;
        bool big;
        std::vector<std::uint8_t> made;
        std::size_t limit;
        bool kept;
    };
    const Case cases[] = {
        {"little-endian", false, fresh, kMaxExifInJpeg, true},
        {"big-endian", true, fresh, kMaxExifInJpeg, true},
        {"not made", false, {}, kMaxExifInJpeg, false},
        {"too large for the limit", true, std::vector<std::uint8_t>(70000, 1), kMaxExifInJpeg, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> exif = cameraExif(old, 3, c.big);
        std::vector<std::uint8_t> given;
        const std::optional<std::vector<std::uint8_t>> remade = exifWithThumbnailRemade(
            exif,
            [&](std::span<const std::uint8_t> bytes) {
                given.assign(bytes.begin(), bytes.end());
                return c.made;
            },
            c.limit);
        ASSERT_TRUE(remade);
        EXPECT_EQ(given, old);
        EXPECT_FALSE(contains(*remade, old));
        EXPECT_LE(remade->size(), c.limit);
        EXPECT_EQ(exifOrientation(*remade), 3);
        EXPECT_TRUE(contains(*remade, kPlace));
        if (c.kept)
            EXPECT_EQ(std::vector<std::uint8_t>(exifThumbnail(*remade).begin(), exifThumbnail(*remade).end()),
                c.made);
        else
            EXPECT_TRUE(exifThumbnail(*remade).empty());
    }
    // Nothing to remake: no second directory.
    EXPECT_FALSE(exifWithThumbnailRemade(
        orientationExif(6), [](auto) { return std::vector<std::uint8_t>{1}; }, 1000));
}

// --strip location leaves out the GPS directory, its bytes too, and an XMP
// packet that names a place; everything else stays, the thumbnail as it
// was on a copy.
TEST_F(Privacy, StripLocationLeavesOutTheGpsAndKeepsTheRest)
{
    const std::vector<std::uint8_t> exif = cameraExif(thumbnail);
    for (const std::string format : {"jpeg", "png", "webp", "tiff"}) {
        SCOPED_TRACE(format);
        const std::string in = photo(format, exif);
        ASSERT_TRUE(contains(test::readFile(in), kPlace));
        SaveChoice choice;
        choice.options.strip = StripMetadata::Location;
        convertFile(ConversionChoice{}, 0, in, path("stripped." + format), choice);

        const std::vector<std::uint8_t> saved = test::readFile(path("stripped." + format));
        EXPECT_FALSE(contains(saved, kPlace));
        EXPECT_FALSE(contains(saved, "GPSLatitude"));
        EXPECT_TRUE(contains(saved, kTakenAt));
        EXPECT_TRUE(contains(saved, kComment) || format == "webp");
        const Picture back = readPictureFile(path("stripped." + format));
        EXPECT_EQ(back.orientation(), 6);
        const std::vector<std::uint8_t> kept = exifOf(back);
        EXPECT_FALSE(hasTag(kept, 0x8825));
        EXPECT_TRUE(hasTag(kept, 0x8769));
        if (format != "tiff") { // a TIFF file keeps only the Exif and GPS directories
            EXPECT_EQ(
                std::vector<std::uint8_t>(exifThumbnail(kept).begin(), exifThumbnail(kept).end()), thumbnail);
        }
        const Metadata loaded = readPictureFile(in).metadata();
        for (const char *profile : {"APP2", "iCCP", "ICCP", "ICCProfile"})
            if (const MetadataBlob *was = loaded.find(profile)) {
                const MetadataBlob *now = back.metadata().find(profile);
                ASSERT_TRUE(now);
                EXPECT_EQ(now->bytes, was->bytes);
            }
    }
}

// --strip all keeps the colour profile and the orientation, as an Exif of
// that alone, and what codes the pixels; a photograph that stands upright
// as stored keeps no Exif at all. Converting keeps it so too, into another
// format as well.
TEST_F(Privacy, StripAllKeepsTheProfileAndTheOrientation)
{
    struct Case {
        std::string from;
        std::string to;
        long long times;
        int orientation;
    };
    const Case cases[] = {
        {"jpeg", "jpeg", 0, 6},
        {"png", "png", 0, 6},
        {"webp", "webp", 1, 6},
        {"tiff", "tiff", 0, 6},
        {"jpeg", "webp", 1, 8},
        {"tiff", "jpeg", 1, 6},
        {"png", "png", 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from + " to " + c.to + " orientation " + std::to_string(c.orientation));
        const std::string in = photo(c.from, cameraExif(thumbnail, c.orientation), c.orientation);
        SaveChoice choice;
        choice.options.strip = StripMetadata::All;
        const std::string out = path("stripped." + c.to);
        convertFile(ConversionChoice{}, c.times, in, out, choice);

        const std::vector<std::uint8_t> saved = test::readFile(out);
        for (const std::string_view gone : {kPlace, kTakenAt, kComment, std::string_view("xmpmeta")})
            EXPECT_FALSE(contains(saved, gone)) << gone;
        EXPECT_FALSE(contains(saved, thumbnail));
        const Picture back = readPictureFile(out);
        EXPECT_EQ(back.orientation(), c.orientation);
        const std::vector<std::uint8_t> kept = exifOf(back);
        if (c.orientation == 1 || c.to == "tiff")
            EXPECT_TRUE(kept.empty()) << "a TIFF file keeps the orientation in its own tag";
        else
            EXPECT_EQ(firstTags(kept), std::vector<std::uint16_t>{0x0112});
        const Metadata &metadata = back.metadata();
        const bool profile = metadata.find("APP2") || metadata.find("iCCP") || metadata.find("ICCP")
            || metadata.find("ICCProfile");
        EXPECT_TRUE(profile);
        if (c.from == "png" && c.to == "png") {
            EXPECT_TRUE(metadata.find("gAMA"));
        }
    }
}

// Exif data whose directories point into themselves, or beyond the data,
// or claim more than it holds: every edit ends, and none makes it larger.
TEST(ExifThumbnail, HostileDirectoriesNeitherLoopNorGrow)
{
    const std::vector<std::uint8_t> small = encodeSmallJpeg(gradient(8, 8), 90);
    const auto hostile = [&](const std::string &kind) {
        TiffBytes t(kind == "big-endian loop");
        std::vector<Entry> entries
            = {{0x0112, 3, 1, t.n16(6)}, {0x8825, 4, 1, t.n32(8)}, {0x8769, 4, 1, t.n32(8)}};
        if (kind == "every entry names the first as GPS")
            entries.insert(entries.end(), 3000, {0x8825, 4, 1, t.n32(8)});
        const std::vector<std::size_t> first = t.directory(entries);
        if (kind == "first points to itself" || kind == "big-endian loop") {
            t.patch32(first[3], 8);
        } else if (kind == "second points to itself") {
            t.patch32(first[3], std::uint32_t(t.bytes.size()));
            const std::vector<std::size_t> second
                = t.directory({{0x0201, 4, 1, t.n32(0)}, {0x0202, 4, 1, t.n32(0xFFFFFFF0)}});
            t.patch32(second[2], std::uint32_t(t.bytes.size() - 30));
        } else if (kind == "counts beyond the data") {
            t.patch32(first[3], std::uint32_t(t.bytes.size()));
            t.directory({{0x0111, 4, 0x40000000, t.n32(0)}, {0x0117, 4, 0x40000000, t.n32(0)}});
            t.bytes[8] = 0xFF; // the first directory's count
        } else if (kind == "thumbnail over the directories") {
            t.patch32(first[3], std::uint32_t(t.bytes.size()));
            const std::vector<std::size_t> second
                = t.directory({{0x0201, 4, 1, t.n32(8)}, {0x0202, 4, 1, t.n32(0)}});
            t.patch32(second[1], std::uint32_t(t.bytes.size() - 8));
        }
        return t.bytes;
    };
    for (const std::string kind :
        {"first points to itself", "big-endian loop", "second points to itself", "counts beyond the data",
            "thumbnail over the directories", "every entry names the first as GPS"}) {
        SCOPED_TRACE(kind);
        const std::vector<std::uint8_t> exif = hostile(kind);
        const std::optional<std::vector<std::uint8_t>> remade = exifWithThumbnailRemade(
            exif, [&](auto) { return small; }, exif.size());
        EXPECT_LE(remade.value_or(exif).size(), exif.size());
        const std::vector<std::uint8_t> located = exifWithoutLocation(exif);
        EXPECT_EQ(located.size(), exif.size());
        EXPECT_FALSE(hasTag(located, 0x8825));
        EXPECT_EQ(exifOrientation(located), 6);
        exifThumbnail(exif);
    }
}

// The same data in files: converted, copied and stripped, each ends, and
// the Exif it saves is no larger than the one it read.
TEST_F(Privacy, AFileWhoseExifPointsToItself)
{
    TiffBytes t(false);
    const std::vector<std::size_t> first
        = t.directory({{0x0112, 3, 1, t.n16(6)}, {0x8825, 4, 1, t.n32(8)}, {0x8769, 4, 1, t.n32(8)}});
    t.patch32(first[3], 8);
    const std::string in = photo("jpeg", t.bytes);
    for (const StripMetadata strip : {StripMetadata::Nothing, StripMetadata::Location, StripMetadata::All}) {
        for (const long long times : {0LL, 1LL}) {
            SCOPED_TRACE(std::to_string(int(strip)) + " " + std::to_string(times));
            SaveChoice choice;
            choice.options.strip = strip;
            convertFile(ConversionChoice{}, times, in, path("out.jpeg"), choice);
            const Picture back = readPictureFile(path("out.jpeg"));
            EXPECT_LE(exifOf(back).size(), t.bytes.size());
            EXPECT_EQ(back.orientation(), 6);
        }
    }
}

// Exif, XMP and the colour profile travel from a file of every format into
// a file of every other, and from a picture whose format keeps them under
// the shared names (HEIC, AVIF, GIF, JPEG XL as their readers name them).
TEST_F(Privacy, ExifXmpAndProfileTravelBetweenEveryFormat)
{
    const std::vector<std::uint8_t> exif = cameraExif(thumbnail);
    for (const std::string from : {"jpeg", "png", "webp", "tiff", "heic"}) {
        Picture source = gradient(64, 48);
        if (from == "heic")
            source.setMetadata({from, {{kExifBlobName, exif}, {kXmpBlobName, kXmp}, {kIccBlobName, kProfile}}});
        else
            source = readPictureFile(photo(from, exif));
        for (const std::string to : {"jpeg", "png", "webp", "tiff"}) {
            SCOPED_TRACE(from + " to " + to);
            const std::string out = path("travelled." + to);
            writePictureFile(source, out);
            const Metadata back = readPictureFile(out).metadata();
            const std::vector<std::uint8_t> kept = portableExif(back);
            ASSERT_FALSE(kept.empty());
            EXPECT_TRUE(hasTag(kept, 0x8825));
            EXPECT_TRUE(hasTag(kept, 0x8769));
            EXPECT_EQ(portableXmp(back), kXmp);
            EXPECT_EQ(colourProfileOf(back), kProfile);
        }
    }
}
