// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "picture/picture.h"

#include "base/errors.h"
#include "base/pixel_buffer.h"

#include <algorithm>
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

std::uint16_t load16(const std::uint8_t *p)
{
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

void store16(std::uint8_t *p, int v)
{
    const auto w = static_cast<std::uint16_t>(v);
    std::memcpy(p, &w, 2);
}

// A grey level of 1, 2 or 4 bits as 0-255 (the steps divide 255 exactly).
int widenGrey(int level, int bits)
{
    return level * 255 / ((1 << bits) - 1);
}

} // namespace

const char *layoutName(PixelLayout layout)
{
    switch (layout) {
    case PixelLayout::Indexed:
        return "palette";
    case PixelLayout::Grey:
        return "grey";
    case PixelLayout::GreyAlpha:
        return "grey+alpha";
    case PixelLayout::Rgba:
        return "rgba";
    default:
        return "rgb";
    }
}

int channelCount(PixelLayout layout)
{
    switch (layout) {
    case PixelLayout::Grey:
        return 1;
    case PixelLayout::GreyAlpha:
        return 2;
    case PixelLayout::Rgb:
        return 3;
    case PixelLayout::Rgba:
        return 4;
    default:
        return 0;
    }
}

bool hasAlpha(PixelLayout layout)
{
    return layout == PixelLayout::GreyAlpha || layout == PixelLayout::Rgba;
}

const MetadataBlob *Metadata::find(const std::string &name) const
{
    for (const MetadataBlob &blob : blobs)
        if (blob.name == name)
            return &blob;
    return nullptr;
}

int readIndex(const std::uint8_t *row, int x, int bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 8:
        return row[x];
    case 4:
        return (row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
    case 2:
        return (row[x / 4] >> (6 - 2 * (x % 4))) & 0x03;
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
    case 2: {
        const int shift = 6 - 2 * (x % 4);
        std::uint8_t &b = row[x / 4];
        b = static_cast<std::uint8_t>((b & ~(0x03 << shift)) | ((index & 0x03) << shift));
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

Picture::Picture(int width, int height, PixelLayout channels, int bitsPerChannel)
    : Picture(width, height, channelCount(channels) * bitsPerChannel)
{
    channels_ = channels;
    channelBits_ = bitsPerChannel;
    palette_.clear();
    masks_ = {};
}

const Metadata &Picture::metadata() const
{
    static const Metadata none;
    return metadata_ ? *metadata_ : none;
}

void Picture::setMetadata(Metadata metadata)
{
    metadata_ = std::make_shared<const Metadata>(std::move(metadata));
}

Picture Picture::sameFormat(int width, int height) const
{
    Picture picture = channelBits_ ? Picture(width, height, channels_, channelBits_)
                                   : Picture(width, height, bitsPerPixel_);
    picture.palette_ = palette_;
    picture.masks_ = masks_;
    picture.xPixelsPerMetre_ = xPixelsPerMetre_;
    picture.yPixelsPerMetre_ = yPixelsPerMetre_;
    picture.compression_ = compression_;
    picture.metadata_ = metadata_;
    picture.orientation_ = orientation_;
    picture.transparentKey_ = transparentKey_;
    return picture;
}

PixelLayout Picture::layout() const
{
    if (channelBits_)
        return channels_;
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

ColourValue Picture::uprightPixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= uprightWidth() || y >= uprightHeight())
        return kInvalidColour;
    const int w = width_ - 1, h = height_ - 1;
    switch (orientation_) {
    case 2:
        return pixel(w - x, y);
    case 3:
        return pixel(w - x, h - y);
    case 4:
        return pixel(x, h - y);
    case 5:
        return pixel(y, x);
    case 6:
        return pixel(y, h - x);
    case 7:
        return pixel(w - y, h - x);
    case 8:
        return pixel(w - y, x);
    default:
        return pixel(x, y);
    }
}

void Picture::setPixel(int x, int y, ColourValue colour)
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return;
    setPixelInRow(mutableRow(y), x, colour);
}

void Picture::channels16(const std::uint8_t *r, int x, std::uint16_t out[4]) const
{
    const int n = channelCount(channels_);
    const std::uint8_t *p = r + static_cast<std::size_t>(x) * n * 2;
    const bool grey = n <= 2;
    out[0] = load16(p);
    out[1] = grey ? out[0] : load16(p + 2);
    out[2] = grey ? out[0] : load16(p + 4);
    out[3] = hasAlpha(channels_) ? load16(p + 2 * (n - 1)) : 0xFFFF;
}

ColourValue Picture::pixelInRow(const std::uint8_t *r, int x) const
{
    if (channelBits_) {
        const int n = channelCount(channels_);
        if (channelBits_ < 8) {
            const int level = widenGrey(readIndex(r, x, channelBits_), channelBits_);
            return composeColour(level, level, level);
        }
        if (channelBits_ == 16) {
            std::uint16_t c[4];
            channels16(r, x, c);
            return composeColour(narrowChannel(c[0]), narrowChannel(c[1]), narrowChannel(c[2]));
        }
        const std::uint8_t *p = r + static_cast<std::size_t>(x) * n;
        return n <= 2 ? composeColour(p[0], p[0], p[0]) : composeColour(p[0], p[1], p[2]);
    }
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
    if (channelBits_) {
        // Alpha is never touched. Grey keeps the mean of the three channels.
        const int n = channelCount(channels_);
        const int grey = (red + green + blue + 1) / 3;
        if (channelBits_ < 8) {
            const int levels = (1 << channelBits_) - 1;
            writeIndex(r, x, channelBits_, (grey * levels + 127) / 255);
        } else if (channelBits_ == 16) {
            std::uint8_t *p = r + static_cast<std::size_t>(x) * n * 2;
            if (n <= 2) {
                store16(p, grey * 257);
            } else {
                store16(p, red * 257);
                store16(p + 2, green * 257);
                store16(p + 4, blue * 257);
            }
        } else {
            std::uint8_t *p = r + static_cast<std::size_t>(x) * n;
            if (n <= 2) {
                p[0] = static_cast<std::uint8_t>(grey);
            } else {
                p[0] = static_cast<std::uint8_t>(red);
                p[1] = static_cast<std::uint8_t>(green);
                p[2] = static_cast<std::uint8_t>(blue);
            }
        }
        return;
    }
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

Picture inColour(const Picture &grey)
{
    const bool alpha = hasAlpha(grey.layout());
    const int bits = std::max(8, grey.bitsPerChannel());
    Picture colour(grey.width(), grey.height(), alpha ? PixelLayout::Rgba : PixelLayout::Rgb, bits);
    colour.setResolution(grey.xPixelsPerMetre(), grey.yPixelsPerMetre());
    colour.setMetadata(grey.metadata());
    colour.setOrientation(grey.orientation());
    const int bytes = bits / 8;
    const int from = alpha ? 2 : 1, to = alpha ? 4 : 3;
    for (int y = 0; y < grey.height(); ++y) {
        const std::uint8_t *in = grey.row(y);
        std::uint8_t *out = colour.mutableRow(y);
        for (int x = 0; x < grey.width(); ++x) {
            std::uint8_t *p = out + static_cast<std::size_t>(x) * to * bytes;
            if (grey.bitsPerChannel() < 8) {
                const auto level = static_cast<std::uint8_t>(
                    widenGrey(readIndex(in, x, grey.bitsPerChannel()), grey.bitsPerChannel()));
                p[0] = p[1] = p[2] = level;
                continue;
            }
            const std::uint8_t *q = in + static_cast<std::size_t>(x) * from * bytes;
            for (int c = 0; c < 3; ++c)
                std::memcpy(p + c * bytes, q, static_cast<std::size_t>(bytes));
            if (alpha)
                std::memcpy(p + 3 * bytes, q + bytes, static_cast<std::size_t>(bytes));
        }
    }
    return colour;
}

Picture keyAsAlpha(const Picture &picture)
{
    const std::vector<std::uint16_t> &key = picture.transparentKey();
    const PixelLayout layout = picture.layout();
    if (key.empty() || (layout != PixelLayout::Grey && layout != PixelLayout::Rgb))
        return picture;
    const int in = picture.bitsPerChannel();
    const int bits = std::max(8, in);
    const int colours = layout == PixelLayout::Grey ? 1 : 3;
    Picture out(
        picture.width(), picture.height(), colours == 1 ? PixelLayout::GreyAlpha : PixelLayout::Rgba, bits);
    out.setResolution(picture.xPixelsPerMetre(), picture.yPixelsPerMetre());
    out.setMetadata(picture.metadata());
    out.setOrientation(picture.orientation());
    const std::size_t bytes = static_cast<std::size_t>(bits / 8);
    const int opaque = bits == 16 ? 0xFFFF : 0xFF;
    for (int y = 0; y < picture.height(); ++y) {
        const std::uint8_t *row = picture.row(y);
        std::uint8_t *o = out.mutableRow(y);
        for (int x = 0; x < picture.width(); ++x) {
            int v[3] = {0, 0, 0};
            for (int c = 0; c < colours; ++c) {
                if (in < 8)
                    v[c] = readIndex(row, x, in);
                else if (in == 8)
                    v[c] = row[static_cast<std::size_t>(x) * colours + c];
                else
                    v[c] = load16(row + (static_cast<std::size_t>(x) * colours + c) * 2);
            }
            bool keyed = key.size() == static_cast<std::size_t>(colours);
            for (int c = 0; c < colours && keyed; ++c)
                keyed = v[c] == key[static_cast<std::size_t>(c)];
            std::uint8_t *p = o + static_cast<std::size_t>(x) * (colours + 1) * bytes;
            for (int c = 0; c <= colours; ++c) {
                const int value = c == colours ? (keyed ? 0 : opaque) : (in < 8 ? widenGrey(v[c], in) : v[c]);
                if (bytes == 2)
                    store16(p + c * 2, value);
                else
                    p[c] = static_cast<std::uint8_t>(value);
            }
        }
    }
    return out;
}

namespace {

// Pixel x of a row as 16-bit red, green, blue and alpha.
void readWide(const Picture &picture, const std::uint8_t *row, int x, std::uint16_t out[4])
{
    if (picture.bitsPerChannel() == 16) {
        picture.channels16(row, x, out);
        return;
    }
    const PixelLayout layout = picture.layout();
    const ColourValue c = picture.pixelInRow(row, x);
    out[0] = static_cast<std::uint16_t>(redOf(c) * 257);
    out[1] = static_cast<std::uint16_t>(greenOf(c) * 257);
    out[2] = static_cast<std::uint16_t>(blueOf(c) * 257);
    out[3] = 0xFFFF;
    if (layout == PixelLayout::GreyAlpha)
        out[3] = static_cast<std::uint16_t>(row[2 * x + 1] * 257);
    else if (layout == PixelLayout::Rgba)
        out[3] = static_cast<std::uint16_t>(row[4 * x + 3] * 257);
}

} // namespace

Picture relaid(const Picture &picture, PixelLayout layout, int bitsPerChannel)
{
    const bool channelled = channelCount(layout) > 0;
    Picture out = channelled
        ? Picture(picture.width(), picture.height(), layout, bitsPerChannel)
        : Picture(picture.width(), picture.height(), layout == PixelLayout::Bgr24 ? 24 : 32);
    out.setResolution(picture.xPixelsPerMetre(), picture.yPixelsPerMetre());
    out.setMetadata(picture.metadata());
    out.setOrientation(picture.orientation());
    const int n = channelled ? channelCount(layout) : (layout == PixelLayout::Bgr24 ? 3 : 4);
    const bool wide = channelled && bitsPerChannel == 16;
    for (int y = 0; y < picture.height(); ++y) {
        const std::uint8_t *in = picture.row(y);
        std::uint8_t *o = out.mutableRow(y);
        for (int x = 0; x < picture.width(); ++x) {
            std::uint16_t c[4];
            readWide(picture, in, x, c);
            std::uint16_t v[4];
            if (n <= 2) {
                v[0] = c[0]; // grey pictures only
                v[1] = c[3];
            } else if (channelled) {
                v[0] = c[0], v[1] = c[1], v[2] = c[2], v[3] = c[3];
            } else {
                v[0] = c[2], v[1] = c[1], v[2] = c[0], v[3] = c[3];
            }
            if (wide) {
                std::memcpy(o + static_cast<std::size_t>(x) * n * 2, v, static_cast<std::size_t>(n) * 2);
            } else {
                std::uint8_t *p = o + static_cast<std::size_t>(x) * n;
                for (int k = 0; k < n; ++k)
                    p[k] = static_cast<std::uint8_t>(narrowChannel(v[k]));
            }
        }
    }
    return out;
}

bool Picture::samePixels(const Picture &other) const
{
    if (width_ != other.width_ || height_ != other.height_ || bitsPerPixel_ != other.bitsPerPixel_
        || layout() != other.layout() || palette_ != other.palette_ || !(masks_ == other.masks_))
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
