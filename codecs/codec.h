// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The one small interface every picture file format implements: a reader
// that knows the picture's format from the headers before it reads any
// pixel, and gives rows a band at a time or the whole picture; and a writer
// that takes bands of rows and puts the file in place on commit (through
// file::OutputFile, so a failed save leaves nothing behind).
#pragma once

#include "base/warnings.h"
#include "codecs/byte_source.h"
#include "picture/picture.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace velmora {

enum class FileFormat { Bmp, Png, Jpeg, Webp, Tiff, Heic, Avif, Gif, Jxl };

// What a save leaves out of the metadata the picture carries.
enum class StripMetadata {
    Nothing,
    Location, // the GPS position in Exif
    All, // every block but the colour profile and the orientation
};

// What a save may be told beyond the picture and its format.
struct SaveOptions {
    // 1-100 for a lossy format: JPEG at the standard tables of that quality in
    // place of the loaded file's own, WebP lossy at that quality. 0 keeps
    // each format's own choice.
    int quality = 0;
    StripMetadata strip = StripMetadata::Nothing;
};

class PictureReader {
public:
    virtual ~PictureReader() = default;

    virtual FileFormat format() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // False where rows cannot be had without decoding the whole picture
    // (run-length BMP, interlaced PNG, progressive JPEG): only readWhole().
    virtual bool readsRows() const = 0;
    // True when bands must be read one at a time in the order the file
    // holds the rows (top first when topDown()).
    virtual bool streamed() const = 0;
    virtual bool topDown() const = 0;
    // True when read() takes pieces of rows (x above 0).
    virtual bool readsPieces() const { return false; }
    // A zeroed picture of the file's layout and metadata with the given
    // number of rows, as wide as the file or the given width.
    virtual Picture band(int rows, int width = -1) const = 0;
    // Rows first to first + band.height() - 1 into the band, from column x.
    virtual void read(int first, Picture &band, int x = 0) = 0;
    // The whole picture, from the bytes already opened.
    virtual Picture readWhole() = 0;
    // How the file codes its pixels, as info shows it ("lzw", "deflate",
    // "progressive"...); empty for the picture's own BMP compression.
    virtual std::string compressionName() const { return {}; }

    // What the reader met so far that the user should hear of: rows a cut
    // file lacks, metadata left out.
    const Warnings &warnings() const { return warnings_; }

protected:
    Warnings warnings_;
};

class PictureWriter {
public:
    virtual ~PictureWriter() = default;

    // True when bands must come one at a time in the file's order, top
    // band first when topDown(), and from one thread.
    virtual bool inOrder() const = 0;
    virtual bool topDown() const = 0;
    // True when write() takes pieces of rows (x above 0).
    virtual bool writesPieces() const { return false; }
    virtual void write(int first, const Picture &band, int x = 0) = 0;
    virtual void commit() = 0;

    // What the save left out that the picture carried.
    const Warnings &warnings() const { return warnings_; }

protected:
    Warnings warnings_;
};

// One format: how its files begin, how to read and write them, and what
// layout a picture takes to be stored in it.
struct Codec {
    FileFormat format;
    const char *name; // as the batch tool and metadata() name it: "bmp", "png", "jpeg", "webp", "tiff"
    // True when a file beginning with these bytes (up to 16) is of this format,
    // or plainly meant to be (a damaged signature): the reader then says why
    // it refuses it.
    bool (*sniff)(std::span<const std::uint8_t> first);
    // Reads the headers and no pixel. Throws the format's own errors.
    std::unique_ptr<PictureReader> (*openReader)(std::unique_ptr<ByteSource> source);
    // A writer of height rows of format's layout (as storable() gives it)
    // and its metadata. Throws FileCreateError naming path.
    std::unique_ptr<PictureWriter> (*openWriter)(
        const std::string &path, const Picture &format, int height, const SaveOptions &options);
    // The picture in a layout this format stores: itself where it can,
    // converted without loss where it can, narrowed where it must.
    Picture (*storable)(const Picture &picture);
    // True when a conversion of a palette picture read from this format
    // converts the colour table and keeps every index, so that each pixel
    // gets exactly its converted colour; false when each pixel takes the
    // nearest entry of the table as it was (BMP's design).
    bool convertsPaletteTable;
};

extern const Codec kBmpCodec;
extern const Codec kPngCodec;
extern const Codec kJpegCodec;
extern const Codec kWebpCodec;
extern const Codec kTiffCodec;
extern const Codec kHeicCodec;
extern const Codec kAvifCodec;
extern const Codec kGifCodec;
extern const Codec kJxlCodec;

} // namespace velmora
