// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "hostile/hostile_files.h"

#include <zlib.h>

#include <cstring>
#include <random>

namespace velmora::test {

namespace {

void putChunk(std::vector<std::uint8_t> &out, const char *type, const std::vector<std::uint8_t> &data)
{
    putBe32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBe32(out, static_cast<std::uint32_t>(crc32(0, out.data() + at, static_cast<uInt>(out.size() - at))));
}

// The signature and a header of the size and colour type given (8 bits a
// channel).
std::vector<std::uint8_t> pngStart(std::uint32_t width, std::uint32_t height, int colourType, int interlace)
{
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    putBe32(header, width);
    putBe32(header, height);
    header.insert(
        header.end(), {8, static_cast<std::uint8_t>(colourType), 0, 0, static_cast<std::uint8_t>(interlace)});
    putChunk(out, "IHDR", header);
    return out;
}

// bytes deflated; when finished is false the stream stops without its end,
// as pixel data that ends before the picture does.
std::vector<std::uint8_t> deflated(const std::vector<std::uint8_t> &bytes, bool finished = true)
{
    z_stream z{};
    deflateInit(&z, 9);
    std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 64);
    z.next_in = const_cast<Bytef *>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, finished ? Z_FINISH : Z_SYNC_FLUSH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void putEnd(std::vector<std::uint8_t> &out)
{
    putChunk(out, "IEND", {});
}

} // namespace

std::vector<HostileFile> pngHostileFiles()
{
    using Outcome = HostileFile::Outcome;
    std::vector<HostileFile> files;

    // An interlaced picture of 512 MiB whose pixel data is a few hundred
    // bytes: it decodes into the picture in place, the rows the data holds
    // and zero for the rest, with a warning.
    {
        std::vector<std::uint8_t> bytes = pngStart(16384, 8192, 6, 1);
        putChunk(bytes, "IDAT", deflated(std::vector<std::uint8_t>(1 << 20, 0), false));
        putEnd(bytes);
        files.push_back({"interlaced-large-tiny-pixel-data.png", std::move(bytes), Outcome::Warns,
            Outcome::Loads, "8192", std::uint64_t{16384} * 8192 * 4});
    }

    // More text chunks than the library's limit, of a few bytes each: refused
    // with the limit named.
    {
        std::vector<std::uint8_t> bytes = pngStart(1, 1, 0, 0);
        for (int i = 0; i < 1001; ++i)
            putChunk(bytes, "tEXt", {'k', 0});
        putChunk(bytes, "IDAT", deflated({0, 0}));
        putEnd(bytes);
        files.push_back({"over-chunk-limits.png", std::move(bytes), Outcome::Refused, Outcome::Refused,
            "reader's limits", 0});
    }

    // A header claiming 20000 x 20000 whose checksum is wrong: the checksum
    // is named, not the size.
    {
        std::vector<std::uint8_t> bytes = pngStart(20000, 20000, 6, 0);
        bytes[29] ^= 1;
        putChunk(bytes, "IDAT", deflated({0, 0, 0, 0, 0}));
        putEnd(bytes);
        files.push_back({"bad-header-checksum.png", std::move(bytes), Outcome::Refused, Outcome::Refused,
            "a bad checksum on chunk IHDR", 0});
    }

    // Cut 3000 bytes into its first pixel data, less than the 8 KiB the
    // library reads at a time: the three rows held load, with a warning.
    {
        constexpr int kSide = 256;
        std::vector<std::uint8_t> rows;
        std::mt19937 random(7);
        for (int y = 0; y < kSide; ++y) {
            rows.push_back(0);
            for (int x = 0; x < kSide * 3; ++x)
                rows.push_back(static_cast<std::uint8_t>(random()));
        }
        std::vector<std::uint8_t> bytes = pngStart(kSide, kSide, 2, 0);
        const std::size_t headers = bytes.size();
        putChunk(bytes, "IDAT", deflated(rows));
        bytes.resize(headers + 8 + 3000);
        files.push_back({"cut-in-first-pixel-data.png", std::move(bytes), Outcome::Warns, Outcome::Loads,
            "256", std::uint64_t{kSide} * kSide * 3});
    }

    // Thousands of private chunks before a kept text chunk: the text is
    // kept from a file as from a stream.
    {
        std::vector<std::uint8_t> bytes = pngStart(1, 1, 0, 0);
        for (int i = 0; i < 5000; ++i)
            putChunk(bytes, "prIv", {});
        putChunk(bytes, "tEXt", {'k', 0, 'v'});
        putChunk(bytes, "IDAT", deflated({0, 0}));
        putEnd(bytes);
        files.push_back({"many-chunks.png", std::move(bytes), Outcome::Loads, Outcome::Loads, "", 4});
    }
    return files;
}

} // namespace velmora::test
