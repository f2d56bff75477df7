// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A picture that keeps the pixel format of the file it came from: 1, 4, 8,
// 16, 24 or 32 bits per pixel, the colour table of the palette formats, the
// channel masks of 16 and 32 bits and the resolution. Pixels read and write
// as colour values. Copies are independent values that share their pixel
// storage until one of them writes.
#pragma once

#include "colour/colour_value.h"

#include <cstddef>
#include <cstdint>
#include <memory>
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
    Indexed, // 1, 4 or 8 bits: indices into the colour table
    Masked16,
    Bgr24, // blue, green, red bytes
    Bgrx32, // blue, green, red, then a byte that no channel uses
    Masked32 // any other 32-bit masks
};

class Picture {
public:
    // An empty picture: no width, no height, 24 bits per pixel.
    Picture();
    // A picture of the given size and depth with every byte zero. Palette
    // pictures get a black and white (1 bit) or grey-scale table; masked ones
    // the default masks. Throws PictureTooLarge beyond kMaxPixelCount.
    Picture(int width, int height, int bitsPerPixel = 24);

    int width() const { return width_; }
    int height() const { return height_; }
    bool isEmpty() const { return width_ == 0 || height_ == 0; }
    int bitsPerPixel() const { return bitsPerPixel_; }
    PixelLayout layout() const;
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
    std::shared_ptr<PixelBuffer> pixels_;
};

// The colour-table index at pixel x of a row of 1, 4 or 8 bits per pixel
// (most significant bits first), and the same stored, leaving the row's other
// pixels alone.
int readIndex(const std::uint8_t *row, int x, int bitsPerPixel);
void writeIndex(std::uint8_t *row, int x, int bitsPerPixel, int index);

// The table entry closest to colour by squared distance in red, green and
// blue; the lowest index wins a tie. An empty table gives 0.
int nearestPaletteIndex(const std::vector<ColourValue> &palette, ColourValue colour);

// A masked channel scaled to 0-255 and back, rounding to nearest.
int readMaskedChannel(std::uint32_t pixel, std::uint32_t mask);
std::uint32_t encodeMaskedChannel(int value, std::uint32_t mask);

} // namespace velmora
