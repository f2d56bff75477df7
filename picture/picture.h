// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A picture that keeps the pixel format of the file it came from: colour
// tables of 1, 2, 4 or 8 bits, the 16-, 24- and 32-bit pixels of BMP files
// with their channel masks, and grey, grey and alpha, red green blue, and red
// green blue alpha at 8 or 16 bits a channel (grey also at 1, 2 and 4); the
// resolution, and what else the file held as named blobs it knows nothing
// of. Pixels read and write as colour values. Copies are independent values
// that share their pixel storage until one of them writes.
#pragma once

#include "colour/colour_value.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class PixelBuffer;

// Largest picture the program holds, in pixels: a little over 23000 x 23000,
// far beyond any camera, yet small enough that a lying header cannot make us
// ask for more memory than a desktop has.
inline constexpr std::uint64_t kMaxPixelCount = std::uint64_t{1} << 29;

struct ChannelMasks {
    std::uint32_t red = 0;
    std::uint32_t green = 0;
    std::uint32_t blue = 0;
    bool operator==(const ChannelMasks &) const = default;
};

// The masks a 16- or 32-bit picture has when its file gives none.
ChannelMasks defaultMasks(int bitsPerPixel);

// True when each mask is one unbroken run of bits (or zero) inside the pixel
// and no two overlap.
bool masksUsable(const ChannelMasks &masks, int bitsPerPixel);

// How the pixels were stored in the file the picture was read from.
enum class Compression : std::uint32_t { None = 0, Rle8 = 1, Rle4 = 2, BitFields = 3 };

// How a row's bytes are laid out, so fast paths can pick their loop.
enum class PixelLayout {
    Indexed, // 1, 2, 4 or 8 bits: indices into the colour table
    Masked16,
    Bgr24, // blue, green, red bytes
    Bgrx32, // blue, green, red, then a byte that no channel uses
    Masked32, // any other 32-bit masks
    // Channels of bitsPerChannel() bits each, 16-bit ones as native
    // integers; grey of under 8 bits packed most significant first.
    Grey,
    GreyAlpha,
    Rgb,
    Rgba,
};

// Channels in a pixel of one of the channel layouts (Grey to Rgba).
int channelCount(PixelLayout layout);
// The layout as the batch tool's info and the Python module name it:
// "palette", "grey", "grey+alpha", "rgba", and "rgb" for every kind of
// colour without alpha.
const char *layoutName(PixelLayout layout);
bool hasAlpha(PixelLayout layout);

// One thing a file held besides its pixels, as the codec that read it keeps
// it to write it again (a PNG chunk, a JPEG marker): a name the codec
// chooses and the bytes, untouched.
struct MetadataBlob {
    std::string name;
    std::vector<std::uint8_t> bytes;
    bool operator==(const MetadataBlob &) const = default;
};

// The format a picture was read from ("bmp", "png", "jpeg", "webp", "tiff"; empty for a
// picture made in memory) and its blobs. Opaque to the picture.
struct Metadata {
    std::string format;
    std::vector<MetadataBlob> blobs;
    bool operator==(const Metadata &) const = default;
    // The first blob of that name, or null.
    const MetadataBlob *find(const std::string &name) const;
};

class Picture {
public:
    // An empty picture: no width, no height, 24 bits per pixel.
    Picture();
    // A picture of the given size and depth with every byte zero. Palette
    // pictures get a black and white (1 bit) or grey-scale table; masked ones
    // the default masks. Throws PictureTooLarge beyond kMaxPixelCount.
    Picture(int width, int height, int bitsPerPixel = 24);
    // A picture of a channel layout (Grey to Rgba), every byte zero; grey
    // takes 1, 2, 4, 8 or 16 bits a channel, the others 8 or 16.
    Picture(int width, int height, PixelLayout channels, int bitsPerChannel);

    int width() const { return width_; }
    int height() const { return height_; }
    bool isEmpty() const { return width_ == 0 || height_ == 0; }
    int bitsPerPixel() const { return bitsPerPixel_; }
    PixelLayout layout() const;
    // Bits of one channel: 16 for 16-bit channels, the grey depth, else 8.
    int bitsPerChannel() const { return channelBits_ ? channelBits_ : 8; }
    bool isGrey() const
    {
        return channelBits_ && (channels_ == PixelLayout::Grey || channels_ == PixelLayout::GreyAlpha);
    }
    // Bytes in one stored row, padded to a multiple of 4 as in a BMP file.
    std::size_t stride() const { return stride_; }

    const std::vector<ColourValue> &palette() const { return palette_; }
    void setPalette(std::vector<ColourValue> palette) { palette_ = std::move(palette); }
    const ChannelMasks &masks() const { return masks_; }
    void setMasks(const ChannelMasks &masks) { masks_ = masks; }
    std::int32_t xPixelsPerMetre() const { return xPixelsPerMetre_; }
    std::int32_t yPixelsPerMetre() const { return yPixelsPerMetre_; }
    void setResolution(std::int32_t x, std::int32_t y)
    {
        xPixelsPerMetre_ = x;
        yPixelsPerMetre_ = y;
    }
    Compression compression() const { return compression_; }
    void setCompression(Compression c) { compression_ = c; }
    // How the stored rows are turned to stand upright, as an Exif
    // orientation: 1 as stored; 2 mirrored; 3 turned half round; 4 flipped;
    // 5-8 with rows and columns swapped (5 transposed, 6 turned a quarter
    // clockwise, 7 transverse, 8 a quarter anticlockwise).
    int orientation() const { return orientation_; }
    void setOrientation(int orientation) { orientation_ = orientation; }
    // The size and the pixels of the picture stood upright: x and y count
    // in the upright view, and the pixel is the stored one shown there.
    int uprightWidth() const { return orientation_ >= 5 ? height_ : width_; }
    int uprightHeight() const { return orientation_ >= 5 ? width_ : height_; }
    ColourValue uprightPixel(int x, int y) const;
    // A colour that shows as transparent in a grey or colour picture
    // without alpha, at the picture's own depth: one grey level or red,
    // green and blue; empty for none.
    const std::vector<std::uint16_t> &transparentKey() const { return transparentKey_; }
    void setTransparentKey(std::vector<std::uint16_t> key) { transparentKey_ = std::move(key); }
    const Metadata &metadata() const;
    void setMetadata(Metadata metadata);
    // The same pixel layout, table, masks, resolution and metadata, with
    // the given size and every byte zero.
    Picture sameFormat(int width, int height) const;

    // Outside the grid a read yields kInvalidColour and a write does nothing.
    // An index beyond the colour table reads as black. A write on a palette
    // picture stores the nearest table entry (see nearestPaletteIndex).
    ColourValue pixel(int x, int y) const;
    void setPixel(int x, int y, ColourValue colour);

    // The same, on a row of this picture's format held elsewhere (a row of a
    // copy being rewritten, say); x must lie inside the width.
    ColourValue pixelInRow(const std::uint8_t *row, int x) const;
    void setPixelInRow(std::uint8_t *row, int x, ColourValue colour) const;

    // Rows are top-down, stride() bytes apart.
    const std::uint8_t *bits() const;
    const std::uint8_t *row(int y) const { return bits() + static_cast<std::size_t>(y) * stride_; }
    // Writable rows; makes the storage private first if it is shared.
    std::uint8_t *mutableBits();
    std::uint8_t *mutableRow(int y) { return mutableBits() + static_cast<std::size_t>(y) * stride_; }
    // Writable rows for a caller that rewrites every byte of every row:
    // storage that was shared is replaced by new storage of unspecified
    // content rather than copied.
    std::uint8_t *bitsForOverwrite();

    // True when another copy still reads this picture's storage.
    bool pixelsShared() const { return pixels_.use_count() > 1; }
    // True when both pictures read the same storage (a copy not yet written).
    bool sharesPixelsWith(const Picture &other) const { return pixels_ == other.pixels_; }

    // The 16-bit channels of pixel x of a row of 16-bit channels, alpha
    // last where there is one; grey repeated as red, green and blue.
    void channels16(const std::uint8_t *row, int x, std::uint16_t out[4]) const;

    // Same size, format, table, masks and pixel bytes (padding ignored).
    bool samePixels(const Picture &other) const;

private:
    int width_ = 0;
    int height_ = 0;
    int bitsPerPixel_ = 24;
    std::size_t stride_ = 0;
    std::vector<ColourValue> palette_;
    ChannelMasks masks_;
    std::int32_t xPixelsPerMetre_ = 0;
    std::int32_t yPixelsPerMetre_ = 0;
    Compression compression_ = Compression::None;
    PixelLayout channels_ = PixelLayout::Bgr24; // for channelBits_ above 0 only
    int channelBits_ = 0; // 0 for the palette and BMP layouts
    int orientation_ = 1;
    std::vector<std::uint16_t> transparentKey_;
    std::shared_ptr<const Metadata> metadata_;
    std::shared_ptr<PixelBuffer> pixels_;
};

// A grey picture in colour: grey becomes red, green and blue (grey and alpha
// red, green, blue and alpha) at the same depth, 8 bits for grey of fewer;
// the same size, resolution and metadata.
Picture inColour(const Picture &grey);

// The picture in another layout, for a file format that cannot hold its
// own: Bgr24, Bgrx32 (alpha, if any, in the fourth byte), Grey (8 bits),
// Rgb or Rgba at 8 or 16 bits. 16-bit channels become 8 bits as v / 257
// rounded; 8 bits become 16 as v * 257; a picture without alpha is opaque.
// Size, resolution and metadata are kept.
Picture relaid(const Picture &picture, PixelLayout layout, int bitsPerChannel = 8);

// A grey or colour picture with a transparent key as the same picture with
// alpha: none where the pixel is the key, full elsewhere (grey of under 8
// bits at 8 bits). A picture without a key is returned as it is.
Picture keyAsAlpha(const Picture &picture);

// The colour-table index at pixel x of a row of 1, 2, 4 or 8 bits per pixel
// (most significant bits first), and the same stored, leaving the row's other
// pixels alone.
int readIndex(const std::uint8_t *row, int x, int bitsPerPixel);
void writeIndex(std::uint8_t *row, int x, int bitsPerPixel, int index);

// The table entry closest to colour by squared distance in red, green and
// blue; the lowest index wins a tie. An empty table gives 0.
int nearestPaletteIndex(const std::vector<ColourValue> &palette, ColourValue colour);

// A 16-bit channel as 8 bits, v / 257 rounded to nearest.
constexpr int narrowChannel(int v)
{
    return (v + 128) / 257;
}

// A masked channel scaled to 0-255 and back, rounding to nearest.
int readMaskedChannel(std::uint32_t pixel, std::uint32_t mask);
std::uint32_t encodeMaskedChannel(int value, std::uint32_t mask);

} // namespace velmora
