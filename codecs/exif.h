// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Exif data, which JPEG files carry in an APP1 marker, PNG files in an eXIf
// chunk, WebP files in an EXIF chunk and TIFF files in directories of their
// own: the orientation the codecs read, the thumbnail a conversion remakes,
// and what a save leaves out of a picture's metadata when asked to.
//
// Every walk over the data reads a fixed few directories (the first, the
// thumbnail's and the GPS one), never follows a chain, and checks every
// offset against the data's size: hostile data cannot make it loop, and
// nothing it does makes the data larger than a set limit.
#pragma once

#include "codecs/codec.h"
#include "picture/picture.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velmora {

// What JPEG's APP1 marker puts before the TIFF data of Exif, and some WebP
// writers keep in their EXIF chunk.
inline constexpr std::array<std::uint8_t, 6> kExifPrefix = {'E', 'x', 'i', 'f', 0, 0};

// The most TIFF data of Exif a JPEG file holds: an APP1 marker's 65533
// bytes less the prefix.
inline constexpr std::size_t kMaxExifInJpeg = 65527;

// The TIFF data after that prefix; empty where the bytes do not start with
// it, or hold nothing after it.
std::span<const std::uint8_t> exifAfterPrefix(std::span<const std::uint8_t> bytes);

// The TIFF data of Exif with or without the prefix, as PNG's eXIf chunk
// and a TIFF's own directories hold it.
std::span<const std::uint8_t> exifWithoutPrefix(std::span<const std::uint8_t> bytes);

// The blob names a format without blob names of its own keeps its
// metadata under (TIFF's directories, and the formats read through a
// library: HEIC, AVIF, GIF, JPEG XL): Exif in TIFF form, the XMP packet,
// and the ICC colour profile.
inline constexpr const char *kExifBlobName = "Exif";
inline constexpr const char *kXmpBlobName = "XMP";
inline constexpr const char *kIccBlobName = "ICCProfile";

// True for the formats that keep their metadata under the names above.
bool keepsSharedBlobNames(const std::string &format);

// The Exif data in TIFF form of a picture read from any format (a JPEG's
// APP1, a PNG's eXIf, a WebP's EXIF, the others' Exif); empty for none.
std::vector<std::uint8_t> portableExif(const Metadata &metadata);
// The XMP packet of a picture read from any format (a JPEG's APP1, a PNG's
// iTXt of XML:com.adobe.xmp, a WebP's "XMP ", the others' XMP); empty for none.
std::vector<std::uint8_t> portableXmp(const Metadata &metadata);

// The orientation (1-8, see Picture::orientation) that Exif data in TIFF
// form gives in its first directory; 1 where it gives none or is damaged.
int exifOrientation(std::span<const std::uint8_t> tiff);

// The bytes of the JPEG thumbnail the second directory (IFD1) of Exif data
// in TIFF form points to; empty where it has none inside the data.
std::span<const std::uint8_t> exifThumbnail(std::span<const std::uint8_t> tiff);

// Makes a new thumbnail from the old one's JPEG bytes; empty where it
// cannot.
using ThumbnailMaker = std::function<std::vector<std::uint8_t>(std::span<const std::uint8_t> old)>;

// Exif data in TIFF form with the thumbnail its second directory (IFD1)
// points to made anew: the new JPEG at the end of the data, the old one's
// bytes zeroed. Where the old one is no JPEG within the data, make gives
// nothing, or the result would pass limit bytes, the second directory is
// removed instead (the first one's next-directory offset becomes 0). None
// for data without a second directory, which stays as it was.
std::optional<std::vector<std::uint8_t>> exifWithThumbnailRemade(
    std::span<const std::uint8_t> tiff, const ThumbnailMaker &make, std::size_t limit);

// Exif data in TIFF form without its location: the first directory's
// pointers to a GPS directory removed, and that directory's bytes zeroed.
std::vector<std::uint8_t> exifWithoutLocation(std::span<const std::uint8_t> tiff);

// Exif data in TIFF form whose first directory's orientation says 1 (as
// stored), for a format whose pixels are turned upright before Exif is
// read: the rest as it was; the data itself where it holds no orientation.
std::vector<std::uint8_t> exifUpright(std::span<const std::uint8_t> tiff);

// Exif data in TIFF form that holds the orientation (1-8) and nothing else.
std::vector<std::uint8_t> orientationExif(int orientation);

// The metadata with every Exif block's thumbnail made anew (see
// exifWithThumbnailRemade), each block within the size it had or a JPEG
// file's limit, whichever is larger; none where no block has a thumbnail.
std::optional<Metadata> withThumbnailsRemade(const Metadata &metadata, const ThumbnailMaker &make);

// The metadata a save told to leave out strip writes of a picture's of the
// given orientation. Location: every Exif block without its GPS directory,
// and no XMP packet that names a GPS position. All: the colour profile and
// what codes the pixels (JPEG's tables, the PNG chunks of colour, depth,
// transparency and resolution, a TIFF's coding and resolution), and an Exif
// block of the orientation alone where it is not 1.
Metadata strippedMetadata(const Metadata &metadata, StripMetadata strip, int orientation);

// A baseline JPEG of a picture's pixels, colours subsampled 2 x 2, at the
// given quality, with no marker but the library's own (in jpeg.cpp). Throws
// InvalidPicture where the library fails.
std::vector<std::uint8_t> encodeSmallJpeg(const Picture &picture, int quality);

} // namespace velmora
