// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "picture/zoom.h"

#include "base/parallel.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace velmora {

namespace {

constexpr std::array<Zoom, 15> kSteps = {{
    {1, 16},
    {1, 12},
    {1, 8},
    {1, 6},
    {1, 4},
    {1, 3},
    {1, 2},
    {2, 3},
    {1, 1},
    {3, 2},
    {2, 1},
    {3, 1},
    {4, 1},
    {8, 1},
    {16, 1},
}};

// Floor division for any signs of a and a positive b.
long long floorDivide(long long a, long long b)
{
    const long long q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Turns runs of a row's pixels into colour values, with the loop chosen once
// for the row's layout rather than for every pixel.
class RowDecoder {
public:
    explicit RowDecoder(const Picture &picture) : picture_(picture), layout_(picture.layout())
    {
        if (layout_ == PixelLayout::Indexed) {
            // An index beyond the table reads as black, as a single pixel does.
            table_.assign(std::size_t{1} << picture.bitsPerPixel(), 0);
            const std::size_t n = std::min(table_.size(), picture.palette().size());
            std::copy_n(picture.palette().begin(), n, table_.begin());
        } else if (layout_ == PixelLayout::Masked16) {
            // Every 16-bit value at once costs less than scaling each
            // channel of millions of pixels.
            table_.resize(std::size_t{1} << 16);
            const ChannelMasks &m = picture.masks();
            for (std::uint32_t v = 0; v < table_.size(); ++v)
                table_[v] = composeColour(
                    readMaskedChannel(v, m.red), readMaskedChannel(v, m.green), readMaskedChannel(v, m.blue));
        }
    }

    // Writes the colours of pixels [x, x + count) of row y into out.
    void decode(int y, int x, int count, ColourValue *out) const
    {
        const std::uint8_t *row = picture_.row(y);
        switch (layout_) {
        case PixelLayout::Bgr24:
        case PixelLayout::Bgrx32: {
            const std::size_t bytes = layout_ == PixelLayout::Bgr24 ? 3 : 4;
            const std::uint8_t *p = row + static_cast<std::size_t>(x) * bytes;
            for (int i = 0; i < count; ++i, p += bytes)
                out[i] = composeColour(p[2], p[1], p[0]);
            return;
        }
        case PixelLayout::Masked16: {
            const std::uint8_t *p = row + static_cast<std::size_t>(x) * 2;
            for (int i = 0; i < count; ++i, p += 2)
                out[i] = table_[static_cast<std::size_t>(p[0] | (p[1] << 8))];
            return;
        }
        case PixelLayout::Indexed:
            if (picture_.bitsPerPixel() == 8) {
                const std::uint8_t *p = row + x;
                for (int i = 0; i < count; ++i)
                    out[i] = table_[p[i]];
            } else {
                for (int i = 0; i < count; ++i)
                    out[i] = table_[static_cast<std::size_t>(readIndex(row, x + i, picture_.bitsPerPixel()))];
            }
            return;
        case PixelLayout::Masked32:
            for (int i = 0; i < count; ++i)
                out[i] = picture_.pixelInRow(row, x + i);
            return;
        }
    }

private:
    const Picture &picture_;
    PixelLayout layout_;
    std::vector<ColourValue> table_;
};

// The picture pixels [begin, end) that view pixel v covers along one axis:
// several when zoomed out, one (shared with its neighbours) when zoomed in.
struct Span {
    int begin;
    int end;
};

Span coveredBy(int v, Zoom zoom, int pictureLength)
{
    const int begin = pictureCoordinate(v, zoom);
    const int end = std::min(std::max(pictureCoordinate(v + 1, zoom), begin + 1), pictureLength);
    return {begin, end};
}

} // namespace

bool Zoom::operator==(const Zoom &other) const
{
    return static_cast<long long>(numerator) * other.denominator
        == static_cast<long long>(other.numerator) * denominator;
}

bool Zoom::operator<(const Zoom &other) const
{
    return static_cast<long long>(numerator) * other.denominator
        < static_cast<long long>(other.numerator) * denominator;
}

std::span<const Zoom> zoomSteps()
{
    return kSteps;
}

Zoom zoomIn(Zoom zoom)
{
    const auto next = std::upper_bound(kSteps.begin(), kSteps.end(), zoom);
    return next == kSteps.end() ? kSteps.back() : *next;
}

Zoom zoomOut(Zoom zoom)
{
    const auto next = std::lower_bound(kSteps.begin(), kSteps.end(), zoom);
    return next == kSteps.begin() ? kSteps.front() : *(next - 1);
}

Zoom fitZoom(int pictureWidth, int pictureHeight, int areaWidth, int areaHeight)
{
    if (areaWidth <= 0 || areaHeight <= 0)
        return kSteps.front();
    Zoom zoom{1, 1};
    if (pictureWidth > 0)
        zoom = std::min(zoom, Zoom{areaWidth, pictureWidth});
    if (pictureHeight > 0)
        zoom = std::min(zoom, Zoom{areaHeight, pictureHeight});
    return zoom;
}

std::string zoomPercentText(Zoom zoom)
{
    const double percent = 100.0 * zoom.numerator / zoom.denominator;
    char text[32];
    if (percent >= 100.0)
        std::snprintf(text, sizeof text, "%.0f", percent);
    else
        std::snprintf(text, sizeof text, "%.3g", percent);
    return text;
}

int scaledLength(int pictureLength, Zoom zoom)
{
    // The view pixels whose picture pixel lies inside the length.
    const long long scaled = static_cast<long long>(pictureLength) * zoom.numerator;
    return static_cast<int>((scaled + zoom.denominator - 1) / zoom.denominator);
}

int pictureCoordinate(int viewCoordinate, Zoom zoom)
{
    return static_cast<int>(
        floorDivide(static_cast<long long>(viewCoordinate) * zoom.denominator, zoom.numerator));
}

void drawScaled(const Picture &picture, Zoom zoom, int left, int top, int width, int height,
    std::uint8_t *out, std::ptrdiff_t outStride)
{
    // Only the view pixels that show some of the picture.
    const int columns = std::min(left + width, scaledLength(picture.width(), zoom)) - left;
    const int rows = std::min(top + height, scaledLength(picture.height(), zoom)) - top;
    if (columns <= 0 || rows <= 0 || left < 0 || top < 0)
        return;

    std::vector<Span> boxes(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c)
        boxes[static_cast<std::size_t>(c)] = coveredBy(left + c, zoom, picture.width());
    const int first = boxes.front().begin;
    const int count = boxes.back().end - first;

    const RowDecoder decoder(picture);
    const long long cost = static_cast<long long>(count)
        * (coveredBy(top + rows - 1, zoom, picture.height()).end
            - coveredBy(top, zoom, picture.height()).begin);
    parallelFor(rows, cost, [&](int begin, int end) {
        std::vector<ColourValue> colours(static_cast<std::size_t>(count));
        std::vector<std::uint64_t> sums(static_cast<std::size_t>(columns) * 3);
        for (int r = begin; r < end; ++r) {
            const Span box = coveredBy(top + r, zoom, picture.height());
            std::fill(sums.begin(), sums.end(), 0);
            for (int y = box.begin; y < box.end; ++y) {
                decoder.decode(y, first, count, colours.data());
                for (std::size_t c = 0; c < boxes.size(); ++c) {
                    std::uint64_t red = 0, green = 0, blue = 0;
                    for (int x = boxes[c].begin; x < boxes[c].end; ++x) {
                        const ColourValue v = colours[static_cast<std::size_t>(x - first)];
                        red += static_cast<std::uint64_t>(redOf(v));
                        green += static_cast<std::uint64_t>(greenOf(v));
                        blue += static_cast<std::uint64_t>(blueOf(v));
                    }
                    sums[3 * c] += red;
                    sums[3 * c + 1] += green;
                    sums[3 * c + 2] += blue;
                }
            }
            auto *shown = reinterpret_cast<std::uint32_t *>(out + static_cast<std::ptrdiff_t>(r) * outStride);
            const std::uint64_t boxRows = static_cast<std::uint64_t>(box.end - box.begin);
            for (std::size_t c = 0; c < boxes.size(); ++c) {
                const std::uint64_t n = boxRows * static_cast<std::uint64_t>(boxes[c].end - boxes[c].begin);
                const auto mean
                    = [n](std::uint64_t sum) { return static_cast<std::uint32_t>((sum + n / 2) / n); };
                shown[c] = 0xFF000000u | mean(sums[3 * c]) << 16 | mean(sums[3 * c + 1]) << 8
                    | mean(sums[3 * c + 2]);
            }
        }
    });
}

} // namespace velmora
