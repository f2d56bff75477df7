// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// TIFF files that once took too much memory or time, or said the wrong
// thing: directories that point back at themselves, a tile far larger
// than its picture, strips and tiles of large pictures whose decoding kept
// extra copies, odd orientations, a strip cut short. Built byte by byte
// here (the library will not write most of them), with the strips' coded
// bytes from zlib, libtiff and libjpeg.
#include "hostile/hostile_files.h"

#include <jpeglib.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace velmora::test {

namespace {

using Outcome = HostileFile::Outcome;

// Texts the warnings hold in the program's own language, the one the
// hostile-file test runs in.
constexpr const char *kLoopText = "輪になっている";
constexpr const char *kMissingRowsText = "ファイルが途中で切れています";

// One directory entry: tag, type, count, value or offset.
using Entry = std::array<std::uint32_t, 4>;
constexpr std::uint32_t kShort = 3, kLong = 4;

// Where the data after a first directory of n entries at offset 8 begins.
std::uint32_t dataStart(std::size_t entries)
{
    return static_cast<std::uint32_t>(8 + 2 + 12 * entries + 4);
}

void putDirectory(std::vector<std::uint8_t> &out, const std::vector<Entry> &entries, std::uint32_t next)
{
    putLe16(out, static_cast<std::uint32_t>(entries.size()));
    for (const auto &[tag, type, count, value] : entries) {
        putLe16(out, tag);
        putLe16(out, type);
        putLe32(out, count);
        if (type == kShort && count == 1) {
            putLe16(out, value);
            putLe16(out, 0);
        } else {
            putLe32(out, value);
        }
    }
    putLe32(out, next);
}

// A little-endian file: the header, the first directory at 8 (its entries
// in tag order), then data, which starts at dataStart(entries.size()).
std::vector<std::uint8_t> tiffFile(
    const std::vector<Entry> &entries, const std::vector<std::uint8_t> &data, std::uint32_t next = 0)
{
    std::vector<std::uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    putDirectory(out, entries, next);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The entries of a grey picture of one strip of count bytes at offset.
std::vector<Entry> greyEntries(std::uint32_t width, std::uint32_t height, std::uint32_t compression,
    std::uint32_t offset, std::uint32_t count)
{
    return {{256, kLong, 1, width}, {257, kLong, 1, height}, {258, kShort, 1, 8}, {259, kShort, 1, compression},
        {262, kShort, 1, 1}, {273, kLong, 1, offset}, {277, kShort, 1, 1}, {278, kLong, 1, height},
        {279, kLong, 1, count}};
}

// A 16 × 16 grey picture, its 256 samples right after the directory; extra
// entries go in tag order, and extra data after the samples.
std::vector<std::uint8_t> smallGrey(
    std::vector<Entry> extra, const std::vector<std::uint8_t> &after = {}, std::uint32_t next = 0)
{
    std::vector<Entry> entries = greyEntries(16, 16, 1, 0, 256);
    entries.insert(entries.end(), extra.begin(), extra.end());
    std::sort(entries.begin(), entries.end());
    for (Entry &e : entries)
        if (e[0] == 273)
            e[3] = dataStart(entries.size());
    std::vector<std::uint8_t> data(256);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i);
    data.insert(data.end(), after.begin(), after.end());
    return tiffFile(entries, data, next);
}

// A directory at offset of count entries that each point to offset itself
// as the directory of tag.
std::vector<std::uint8_t> selfPointingDirectory(std::uint32_t offset, std::uint32_t tag, int count)
{
    std::vector<std::uint8_t> out;
    putDirectory(out, std::vector<Entry>(static_cast<std::size_t>(count), Entry{tag, kLong, 1, offset}), 0);
    return out;
}

std::vector<std::uint8_t> deflated(const std::vector<std::uint8_t> &bytes)
{
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<std::uint8_t> out(size);
    compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 9);
    out.resize(size);
    return out;
}

// An Exif directory whose entries all point back at itself.
HostileFile exifSelfLoop()
{
    const std::uint32_t exif = dataStart(10) + 256;
    return {"exif-self-loop.tif", smallGrey({{34665, kLong, 1, exif}}, selfPointingDirectory(exif, 40965, 250)),
        Outcome::Warns, Outcome::Warns, kLoopText, 256};
}

// A JPEG whose Exif block's first directory points back at itself as its
// Exif directory, saved as TIFF: the save copies the Exif directories.
HostileFile jpegExifSelfLoop()
{
    std::vector<std::uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    const std::vector<std::uint8_t> directory = selfPointingDirectory(8, 34665, 250);
    exif.insert(exif.end(), directory.begin(), directory.end());

    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = 16;
    cinfo.image_height = 16;
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
    std::array<JSAMPLE, 16> row{};
    for (int y = 0; y < 16; ++y) {
        row.fill(static_cast<JSAMPLE>(y * 16));
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    // Named .tif so that convert and copy save it as TIFF; it is read by
    // its bytes, as JPEG, whose reader takes no Exif directory but the first.
    return {"exif-self-loop-jpeg-saved-as.tif", bytes, Outcome::Warns, Outcome::Loads, kLoopText, 16 * 16};
}

// A 16 × 16 picture whose one tile claims 32768 × 32768 samples.
HostileFile hugeTile()
{
    std::vector<Entry> entries = {{256, kLong, 1, 16}, {257, kLong, 1, 16}, {258, kShort, 1, 8},
        {259, kShort, 1, 1}, {262, kShort, 1, 1}, {277, kShort, 1, 1}, {322, kLong, 1, 32768},
        {323, kLong, 1, 32768}, {324, kLong, 1, dataStart(10)}, {325, kLong, 1, 256}};
    return {"tile-larger-than-picture.tif", tiffFile(entries, std::vector<std::uint8_t>(256, 7)), Outcome::Refused,
        Outcome::Refused, "a tile larger than its picture", 0};
}

// One Deflate strip of 8192 × 8192 grey whose stream holds ten rows.
HostileFile shortDeflateStrip()
{
    constexpr std::uint32_t kSide = 8192;
    const std::vector<std::uint8_t> data = deflated(std::vector<std::uint8_t>(kSide * 10, 90));
    const auto count = static_cast<std::uint32_t>(data.size());
    return {"deflate-strip-of-ten-rows.tif", tiffFile(greyEntries(kSide, kSide, 8, dataStart(9), count), data),
        Outcome::Warns, Outcome::Loads, kMissingRowsText, std::uint64_t{kSide} * kSide};
}

// One Deflate tile of 4800 × 4800 colour, the whole picture (colour, which
// a conversion keeps, so that the picture converted takes what it took).
HostileFile largeTile()
{
    constexpr std::uint32_t kSide = 4800;
    const std::size_t bytes = std::size_t{kSide} * kSide * 3;
    const std::vector<std::uint8_t> data = deflated(std::vector<std::uint8_t>(bytes, 200));
    std::vector<Entry> entries = {{256, kLong, 1, kSide}, {257, kLong, 1, kSide}, {258, kShort, 3, 0},
        {259, kShort, 1, 8}, {262, kShort, 1, 2}, {277, kShort, 1, 3}, {322, kLong, 1, kSide},
        {323, kLong, 1, kSide}, {324, kLong, 1, dataStart(10) + 6},
        {325, kLong, 1, static_cast<std::uint32_t>(data.size())}};
    // Three samples of 8 bits, which take more than the entry holds.
    std::vector<std::uint8_t> after = {8, 0, 8, 0, 8, 0};
    after.insert(after.end(), data.begin(), data.end());
    entries[2][3] = dataStart(10);
    return {"one-tile-of-66-mib.tif", tiffFile(entries, after), Outcome::Loads, Outcome::Loads, "", bytes};
}

// The first directory's next pointer back at itself, and a second page
// whose next pointer goes back to the first.
std::vector<HostileFile> chainLoops()
{
    const std::uint32_t second = dataStart(9) + 256;
    std::vector<std::uint8_t> page;
    std::vector<Entry> entries = greyEntries(16, 16, 1, dataStart(9), 256);
    putDirectory(page, entries, 8);
    return {{"directory-chain-to-itself.tif", smallGrey({}, {}, 8), Outcome::Warns, Outcome::Warns, kLoopText, 256},
        {"directory-chain-loop-of-two.tif", smallGrey({}, page, second), Outcome::Refused, Outcome::Refused,
            "a directory loop", 0}};
}

std::vector<HostileFile> oddOrientations()
{
    std::vector<HostileFile> files;
    for (const std::uint32_t orientation : {0u, 9u, 65535u})
        files.push_back({"orientation-" + std::to_string(orientation) + ".tif",
            smallGrey({{274, kShort, 1, orientation}}), Outcome::Loads, Outcome::Loads, "", 256});
    return files;
}

// One LZW strip of 64 × 64 grey, the file cut halfway through it.
HostileFile cutStrip()
{
    constexpr std::uint32_t kSide = 64;
    const std::filesystem::path made = std::filesystem::temp_directory_path() / "velmora-hostile-cut-strip.tif";
    std::vector<std::uint8_t> data;
    if (TIFF *tif = TIFFOpen(made.string().c_str(), "w")) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kSide);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kSide);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kSide);
        std::vector<std::uint8_t> samples(kSide * kSide);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::uint8_t>((i * 7) ^ (i / kSide * 13));
        TIFFWriteEncodedStrip(tif, 0, samples.data(), static_cast<tmsize_t>(samples.size()));
        TIFFClose(tif);
    }
    if (TIFF *tif = TIFFOpen(made.string().c_str(), "r")) {
        data.resize(static_cast<std::size_t>(TIFFGetStrileByteCount(tif, 0)));
        TIFFReadRawStrip(tif, 0, data.data(), static_cast<tmsize_t>(data.size()));
        TIFFClose(tif);
    }
    std::filesystem::remove(made);
    const auto count = static_cast<std::uint32_t>(data.size());
    data.resize(data.size() / 2);
    return {"strip-cut-halfway.tif", tiffFile(greyEntries(kSide, kSide, 5, dataStart(9), count), data),
        Outcome::Warns, Outcome::Loads, kMissingRowsText, kSide * kSide};
}

} // namespace

std::vector<HostileFile> tiffHostileFiles()
{
    std::vector<HostileFile> files
        = {exifSelfLoop(), jpegExifSelfLoop(), hugeTile(), shortDeflateStrip(), largeTile(), cutStrip()};
    for (std::vector<HostileFile> more : {chainLoops(), oddOrientations()})
        for (HostileFile &file : more)
            files.push_back(std::move(file));
    return files;
}

} // namespace velmora::test
