// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// JPEG files that claim far more than they hold: a few hundred bytes
// whose frame header names the largest picture a file may claim, scans
// repeated until each pass over the picture adds up, files cut short
// within their rows or their scans, and markers beyond what a read keeps.
// Each begins as a small picture coded by libjpeg and is then patched.
#include "hostile/hostile_files.h"

#include <cstdio> // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>

#include <cstdlib>
#include <stdexcept>

namespace velmora::test {

namespace {

// The decoded size of a colour picture of width x height, 3 bytes a pixel.
std::uint64_t rgbBytes(std::uint64_t width, std::uint64_t height)
{
    return width * height * 3;
}

// A width x height colour picture coded by libjpeg at quality 75, 4:2:0,
// progressive or not: smooth, with some detail.
std::vector<std::uint8_t> encoded(int width, int height, bool progressive)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    if (progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    while (c.next_scanline < c.image_height) {
        const int y = static_cast<int>(c.next_scanline);
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < 3; ++k)
                row[static_cast<std::size_t>(x * 3 + k)] = static_cast<std::uint8_t>((x * 5 + y * 3 + k * 70 + (x * y) % 23) & 0xFF);
        JSAMPROW rows = row.data();
        jpeg_write_scanlines(&c, &rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<std::uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

// The offset of the first marker of code at or after from.
std::size_t markerAt(const std::vector<std::uint8_t> &bytes, std::uint8_t code, std::size_t from = 2)
{
    for (std::size_t i = from; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == code)
            return i;
    throw std::logic_error("no such marker in a file libjpeg made");
}

// The frame header's height and width replaced.
void claimSize(std::vector<std::uint8_t> &bytes, std::uint16_t width, std::uint16_t height)
{
    std::size_t sof = 2;
    while (!(bytes[sof] == 0xFF && (bytes[sof + 1] == 0xC0 || bytes[sof + 1] == 0xC2)))
        ++sof;
    bytes[sof + 5] = static_cast<std::uint8_t>(height >> 8);
    bytes[sof + 6] = static_cast<std::uint8_t>(height);
    bytes[sof + 7] = static_cast<std::uint8_t>(width >> 8);
    bytes[sof + 8] = static_cast<std::uint8_t>(width);
}

constexpr std::uint16_t kLargest = 23170; // 23170 x 23170 is just under the 2^29 pixels a file may claim

} // namespace

std::vector<HostileFile> jpegHostileFiles()
{
    using Outcome = HostileFile::Outcome;
    std::vector<HostileFile> files;

    // Ten scans of a 16 x 16 picture over the largest picture a file may
    // claim: each scan ends at its first bytes, so every row has a little
    // data and the rest is zero. The coefficients of the whole picture must
    // be held while the scans arrive.
    std::vector<std::uint8_t> huge = encoded(16, 16, true);
    claimSize(huge, kLargest, kLargest);
    files.push_back({"progressive-largest.jpg", huge, Outcome::Warns, Outcome::Loads, "1 番目のスキャン",
        rgbBytes(kLargest, kLargest)});

    // The first scan of a small progressive file, repeated until there are
    // 999 scans, over 8192 x 8192 and over the largest picture: each repeat
    // costs a pass over the picture's coefficients.
    for (const std::uint16_t side : {std::uint16_t{8192}, kLargest}) {
        std::vector<std::uint8_t> many = encoded(16, 16, true);
        claimSize(many, side, side);
        const std::size_t first = markerAt(many, 0xDA);
        const std::size_t second = markerAt(many, 0xDA, first + 2);
        const std::vector<std::uint8_t> scan(many.begin() + static_cast<std::ptrdiff_t>(first),
            many.begin() + static_cast<std::ptrdiff_t>(second));
        for (int n = 10; n < 999; ++n)
            many.insert(many.begin() + static_cast<std::ptrdiff_t>(second), scan.begin(), scan.end());
        files.push_back({"progressive-999-scans-" + std::to_string(side) + ".jpg", many, Outcome::Refused,
            Outcome::Loads, "scans over", rgbBytes(side, side)});
    }

    // A baseline file cut within its rows, and a progressive one cut within
    // a later scan: what they hold loads, the rest is zero, and the read
    // says so.
    const std::vector<std::uint8_t> baseline = encoded(512, 512, false);
    files.push_back({"baseline-cut.jpg",
        std::vector<std::uint8_t>(baseline.begin(), baseline.begin() + static_cast<std::ptrdiff_t>(baseline.size() / 3)),
        Outcome::Warns, Outcome::Loads, "512 行のうち", rgbBytes(512, 512)});
    const std::vector<std::uint8_t> progressive = encoded(512, 512, true);
    files.push_back({"progressive-cut.jpg",
        std::vector<std::uint8_t>(
            progressive.begin(), progressive.begin() + static_cast<std::ptrdiff_t>(progressive.size() * 2 / 3)),
        Outcome::Warns, Outcome::Loads, "番目のスキャン", rgbBytes(512, 512)});

    // 5000 comment markers before the frame: the read keeps the first ones
    // and says what it left out.
    const std::vector<std::uint8_t> small = encoded(16, 16, false);
    std::vector<std::uint8_t> markers(small.begin(), small.begin() + 2);
    for (int n = 0; n < 5000; ++n) {
        markers.insert(markers.end(), {0xFF, 0xFE, 0x00, 0x03});
        markers.push_back(static_cast<std::uint8_t>('a' + n % 26));
    }
    markers.insert(markers.end(), small.begin() + 2, small.end());
    files.push_back({"many-markers.jpg", markers, Outcome::Warns, Outcome::Warns, "1001", rgbBytes(16, 16)});
    return files;
}

} // namespace velmora::test
