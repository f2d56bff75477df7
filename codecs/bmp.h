// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Reading and writing BMP files, keeping each file's pixel format.
//
// Reading accepts the "BM" file header with the 12-byte core header or the
// 40-, 52-, 56-, 108- and 124-byte information headers; 1, 4, 8, 16, 24 and
// 32 bits per pixel; no compression, bit fields, and run-length encoding of
// 8- and 4-bit pictures. A run-length-encoded file is held, and so written
// again, as plain rows of its bit depth.
//
// Every size and offset is checked against the file before it is used, and
// the picture's size against kMaxPixelCount before anything large is
// allocated; decoding then only writes inside the picture's rows. Rows the
// file does not reach hold zero. A header of no width or no height gives an
// empty picture.
#pragma once

#include "base/warnings.h"
#include "codecs/byte_source.h"
#include "picture/picture.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velmora {

// Reads a BMP file from source. Throws InvalidBitmap with its reason (not
// "BM", planes other than 1, or a header this reader does not accept),
// StreamReadError (the bytes end before the headers, masks or colour table
// are complete) or PictureTooLarge.
Picture decodeBmp(ByteSource &source);
Picture decodeBmp(std::span<const std::uint8_t> file);

// The picture as a complete BMP file: 14-byte file header, 40-byte
// information header, the three masks for 16 and 32 bits, the colour table,
// rows bottom-up, each padded to 4 bytes with zeros.
std::vector<std::uint8_t> encodeBmp(const Picture &picture);

// Reads the file at path (UTF-8), or standard input for "-", as BMP whatever
// its name says, a few rows at a time straight into the picture. Throws
// FileOpenError with the system's reason, or what decodeBmp throws.
Picture readBmpFile(const std::string &path);

// A plain (not run-length-encoded) BMP file read a band of rows at a time,
// for work that never needs the whole picture at once. Rows are numbered
// from the top, as in a picture.
class BmpRowReader {
public:
    // Opens path and reads its headers and colour table, and no pixel.
    // Throws what readBmpFile throws.
    explicit BmpRowReader(const std::string &path);
    // The same on bytes already opened (and perhaps already sniffed).
    explicit BmpRowReader(std::unique_ptr<ByteSource> source);
    ~BmpRowReader();
    BmpRowReader(const BmpRowReader &) = delete;
    BmpRowReader &operator=(const BmpRowReader &) = delete;

    // False for run-length-encoded files, whose rows cannot be found
    // without decoding every row before them.
    bool readsRows() const;
    // True when the file is a stream (standard input, a pipe): bands must
    // then be read one at a time in the order the file holds them, bottom
    // band first unless topDown().
    bool streamed() const;
    int width() const;
    int height() const;
    bool topDown() const;
    // A zeroed picture of the file's format (depth, colour table, masks,
    // resolution), with the given number of rows, as wide as the file or
    // the given width.
    Picture band(int rows, int width = -1) const;
    // Rows first to first + band.height() - 1 into the band's rows, from
    // column x (a multiple of 8) on, zero where the file does not reach.
    // Only for a file that readsRows().
    void read(int first, Picture &band, int x = 0);
    // The whole picture, as readBmpFile gives it, from the bytes already
    // opened: standard input or a pipe cannot be opened and read again.
    Picture readWhole();
    // Rows a file cut short lacks, met so far (thread-safe).
    const Warnings &warnings() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A BMP file written a band of rows at a time, as writeBmpFile writes it
// (see file::OutputFile): a plain file under a temporary name until commit()
// puts it in place, so that a writer destroyed uncommitted leaves nothing
// behind. Throws FileCreateError naming path.
class BmpFileWriter {
public:
    // A file of height rows in the format of format (its depth, colour
    // table, masks and resolution, and its width).
    BmpFileWriter(const std::string &path, const Picture &format, int height);
    ~BmpFileWriter();
    BmpFileWriter(const BmpFileWriter &) = delete;
    BmpFileWriter &operator=(const BmpFileWriter &) = delete;

    // True when the file is written in place (standard output, a pipe, a
    // device): bands must then come bottom band first, as the file holds
    // them (a row's pieces from the left), and from one thread.
    bool inOrder() const;
    // The band's rows as rows first to first + band.height() - 1, from
    // column x (a multiple of 8) on: a band narrower than the picture is a
    // piece of its rows, for rows too long to convert whole.
    void write(int first, const Picture &band, int x = 0);
    void commit();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Writes the picture to path as encodeBmp lays it out, or to standard output
// for "-". A plain file is written under a temporary name in the same folder
// and only then renamed to path, so a failure leaves any existing file as it
// was and no partial file behind; a device or FIFO is written in place (see
// file::OutputFile). Throws FileCreateError naming path.
void writeBmpFile(const Picture &picture, const std::string &path);

} // namespace velmora
