// Minimal BMP codec: uncompressed 24-bit files with a 40-byte header.
#include "picture/bmp.h"

#include "colour/errors.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace velmora {

namespace {

std::uint32_t u32(std::span<const std::uint8_t> f, std::size_t at)
{
    return f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | (static_cast<std::uint32_t>(f[at + 3]) << 24);
}

void put32(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put16(std::vector<std::uint8_t> &out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

} // namespace

Picture decodeBmp(std::span<const std::uint8_t> f)
{
    if (f.size() < 2 || f[0] != 'B' || f[1] != 'M')
        throw InvalidBitmap();
    if (f.size() < 54)
        throw StreamReadError();
    const auto width = static_cast<std::int32_t>(u32(f, 18));
    const auto height = static_cast<std::int32_t>(u32(f, 22));
    if (u32(f, 14) != 40 || (f[26] | (f[27] << 8)) != 1 || (f[28] | (f[29] << 8)) != 24 || u32(f, 30) != 0
        || width < 0 || height <= 0)
        throw InvalidBitmap();
    Picture p(width, height, 24);
    p.setResolution(static_cast<std::int32_t>(u32(f, 38)), static_cast<std::int32_t>(u32(f, 42)));
    const std::size_t offset = u32(f, 10);
    for (int y = 0; y < height; ++y) {
        const std::size_t at = offset + static_cast<std::size_t>(height - 1 - y) * p.stride();
        if (at >= f.size() || f.size() - at < p.stride())
            break;
        std::memcpy(p.mutableRow(y), f.data() + at, p.stride());
    }
    return p;
}

std::vector<std::uint8_t> encodeBmp(const Picture &p)
{
    std::vector<std::uint8_t> out;
    const auto imageSize = static_cast<std::uint32_t>(p.stride() * static_cast<std::size_t>(p.height()));
    out.push_back('B');
    out.push_back('M');
    put32(out, 54 + imageSize);
    put32(out, 0);
    put32(out, 54);
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(p.width()));
    put32(out, static_cast<std::uint32_t>(p.height()));
    put16(out, 1);
    put16(out, 24);
    put32(out, 0);
    put32(out, imageSize);
    put32(out, static_cast<std::uint32_t>(p.xPixelsPerMetre()));
    put32(out, static_cast<std::uint32_t>(p.yPixelsPerMetre()));
    put32(out, 0);
    put32(out, 0);
    for (int y = p.height() - 1; y >= 0; --y)
        out.insert(out.end(), p.row(y), p.row(y) + p.stride());
    return out;
}

Picture readBmpFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw FileOpenError(path, std::strerror(errno));
    const std::vector<std::uint8_t> bytes(
        (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return decodeBmp(bytes);
}

void writeBmpFile(const Picture &picture, const std::string &path)
{
    const std::vector<std::uint8_t> bytes = encodeBmp(picture);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw FileCreateError(path, std::strerror(errno));
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush())
        throw FileCreateError(path, std::strerror(errno));
}

} // namespace velmora
