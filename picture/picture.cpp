// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "picture/picture.h"

#include "base/errors.h"
#include "base/pixel_buffer.h"

#include <bit>
#include <cstring>

namespace velmora {

namespace {

std::size_t strideFor(int width, int bitsPerPixel)
{
    return ((static_cast<std::size_t>(width) * static_cast<std::size_t>(bitsPerPixel) + 31) / 32) * 4;
}

std::vector<ColourValue> defaultPalette(int bitsPerPixel)
{
    const int count = 1 << bitsPerPixel;
    std::vector<ColourValue> palette(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int level = i * 255 / (count - 1);
        palette[static_cast<std::size_t>(i)] = composeColour(level, level, level);
    }
    return palette;
}

std::uint32_t loadLittle(const std::uint8_t *p, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

void storeLittle(std::uint8_t *p, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

int readIndex(const std::uint8_t *row, int x, int bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 8:
        return row[x];
    case 4:
        return (row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
    default: // 1 bit, most significant first
        return (row[x / 8] >> (7 - x % 8)) & 1;
    }
}

void writeIndex(std::uint8_t *row, int x, int bitsPerPixel, int index)
{
    switch (bitsPerPixel) {
    case 8:
        row[x] = static_cast<std::uint8_t>(index);
        break;
    case 4: {
        const int shift = x % 2 ? 0 : 4;
        std::uint8_t &b = row[x / 2];
        b = static_cast<std::uint8_t>((b & ~(0x0F << shift)) | ((index & 0x0F) << shift));
        break;
    }
    default: {
        const int shift = 7 - x % 8;
        std::uint8_t &b = row[x / 8];
        b = static_cast<std::uint8_t>((b & ~(1 << shift)) | ((index & 1) << shift));
        break;
    }
    }
}

ChannelMasks defaultMasks(int bitsPerPixel)
{
    if (bitsPerPixel == 16)
        return {0x7C00, 0x03E0, 0x001F};
    if (bitsPerPixel == 32)
        return {0xFF0000, 0x00FF00, 0x0000FF};
    return {};
}

bool masksUsable(const ChannelMasks &masks, int bitsPerPixel)
{
    const std::uint32_t limit = bitsPerPixel >= 32 ? 0xFFFFFFFFu : (1u << bitsPerPixel) - 1;
    std::uint32_t seen = 0;
    for (const std::uint32_t m : {masks.red, masks.green, masks.blue}) {
        if (m == 0)
            continue;
        const std::uint64_t run = m >> std::countr_zero(m);
        if ((run & (run + 1)) != 0 || (m & ~limit) || (m & seen))
            return false;
        seen |= m;
    }
    return true;
}

int readMaskedChannel(std::uint32_t pixel, std::uint32_t mask)
{
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    // 64-bit: a channel may be as wide as the whole 32-bit pixel.
    const std::uint64_t max = mask >> shift;
    const std::uint64_t value = (pixel & mask) >> shift;
    return static_cast<int>((value * 255 + max / 2) / max);
}

std::uint32_t encodeMaskedChannel(int value, std::uint32_t mask)
{
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const std::uint64_t max = mask >> shift;
    return static_cast<std::uint32_t>(((static_cast<std::uint64_t>(value) * max + 127) / 255) << shift);
}

int nearestPaletteIndex(const std::vector<ColourValue> &palette, ColourValue colour)
{
    const int r = redOf(colour), g = greenOf(colour), b = blueOf(colour);
    int best = 0;
    int bestDistance = 0x7FFFFFFF;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const int dr = redOf(palette[i]) - r, dg = greenOf(palette[i]) - g, db = blueOf(palette[i]) - b;
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
            if (distance == 0)
                break;
        }
    }
    return best;
}

Picture::Picture() : pixels_(std::make_shared<PixelBuffer>(0))
{
}

Picture::Picture(int width, int height, int bitsPerPixel)
    : width_(width), height_(height), bitsPerPixel_(bitsPerPixel)
{
    if (width < 0 || height < 0
        || static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxPixelCount)
        throw PictureTooLarge(width, height);
    stride_ = strideFor(width, bitsPerPixel);
    pixels_ = std::make_shared<PixelBuffer>(stride_ * static_cast<std::size_t>(height));
    if (bitsPerPixel <= 8)
        palette_ = defaultPalette(bitsPerPixel);
    masks_ = defaultMasks(bitsPerPixel);
}

PixelLayout Picture::layout() const
{
    switch (bitsPerPixel_) {
    case 16:
        return PixelLayout::Masked16;
    case 24:
        return PixelLayout::Bgr24;
    case 32:
        return masks_ == defaultMasks(32) ? PixelLayout::Bgrx32 : PixelLayout::Masked32;
    default:
        return PixelLayout::Indexed;
    }
}

const std::uint8_t *Picture::bits() const
{
    return pixels_->data();
}

std::uint8_t *Picture::mutableBits()
{
    if (pixels_.use_count() > 1) {
        auto own = std::make_shared<PixelBuffer>(pixels_->size());
        if (pixels_->size())
            std::memcpy(own->data(), pixels_->data(), pixels_->size());
        pixels_ = std::move(own);
    }
    return pixels_->data();
}

std::uint8_t *Picture::bitsForOverwrite()
{
    if (pixels_.use_count() > 1)
        pixels_ = std::make_shared<PixelBuffer>(pixels_->size(), PixelBuffer::Contents::Unspecified);
    return pixels_->data();
}

ColourValue Picture::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return kInvalidColour;
    return pixelInRow(row(y), x);
}

void Picture::setPixel(int x, int y, ColourValue colour)
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return;
    setPixelInRow(mutableRow(y), x, colour);
}

ColourValue Picture::pixelInRow(const std::uint8_t *r, int x) const
{
    switch (bitsPerPixel_) {
    case 24:
    case 32:
        if (bitsPerPixel_ == 24 || layout() == PixelLayout::Bgrx32) {
            const std::uint8_t *p = r + static_cast<std::size_t>(x) * (bitsPerPixel_ / 8);
            return composeColour(p[2], p[1], p[0]);
        }
        [[fallthrough]];
    case 16: {
        const int bytes = bitsPerPixel_ / 8;
        const std::uint32_t v = loadLittle(r + static_cast<std::size_t>(x) * bytes, bytes);
        return composeColour(readMaskedChannel(v, masks_.red), readMaskedChannel(v, masks_.green),
            readMaskedChannel(v, masks_.blue));
    }
    default: {
        const auto index = static_cast<std::size_t>(readIndex(r, x, bitsPerPixel_));
        return index < palette_.size() ? palette_[index] : 0;
    }
    }
}

void Picture::setPixelInRow(std::uint8_t *r, int x, ColourValue colour) const
{
    const int red = redOf(colour), green = greenOf(colour), blue = blueOf(colour);
    switch (bitsPerPixel_) {
    case 24:
    case 32:
        if (bitsPerPixel_ == 24 || layout() == PixelLayout::Bgrx32) {
            std::uint8_t *p = r + static_cast<std::size_t>(x) * (bitsPerPixel_ / 8);
            p[0] = static_cast<std::uint8_t>(blue);
            p[1] = static_cast<std::uint8_t>(green);
            p[2] = static_cast<std::uint8_t>(red);
            return;
        }
        [[fallthrough]];
    case 16: {
        // Bits outside the three masks (an alpha channel, say) are kept.
        const int bytes = bitsPerPixel_ / 8;
        std::uint8_t *p = r + static_cast<std::size_t>(x) * bytes;
        const std::uint32_t keep = loadLittle(p, bytes) & ~(masks_.red | masks_.green | masks_.blue);
        storeLittle(p,
            keep | encodeMaskedChannel(red, masks_.red) | encodeMaskedChannel(green, masks_.green)
                | encodeMaskedChannel(blue, masks_.blue),
            bytes);
        return;
    }
    default:
        writeIndex(r, x, bitsPerPixel_, nearestPaletteIndex(palette_, colour));
    }
}

bool Picture::samePixels(const Picture &other) const
{
    if (width_ != other.width_ || height_ != other.height_ || bitsPerPixel_ != other.bitsPerPixel_
        || palette_ != other.palette_ || !(masks_ == other.masks_))
        return false;
    const std::size_t used = (static_cast<std::size_t>(width_) * bitsPerPixel_) / 8;
    const int tailBits = static_cast<int>((static_cast<std::size_t>(width_) * bitsPerPixel_) % 8);
    if (used == 0 && tailBits == 0)
        return true; // no width: rows of nothing, however many
    for (int y = 0; y < height_; ++y) {
        if (std::memcmp(row(y), other.row(y), used) != 0)
            return false;
        if (tailBits) {
            const auto mask = static_cast<std::uint8_t>(0xFF << (8 - tailBits));
            if ((row(y)[used] & mask) != (other.row(y)[used] & mask))
                return false;
        }
    }
    return true;
}

} // namespace velmora
