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

// The three channels of a colour in one 64-bit word, 21 bits apart, so that
// one addition sums all three; exact while no lane passes 2^21, that is for
// up to 8224 pixels.
constexpr int kLaneBits = 21;
constexpr std::uint64_t kLane = (std::uint64_t{1} << kLaneBits) - 1;
constexpr long long kMostPackedPixels = static_cast<long long>(kLane / 255);

std::uint64_t packed(ColourValue c)
{
    return static_cast<std::uint64_t>(blueOf(c)) | static_cast<std::uint64_t>(greenOf(c)) << kLaneBits
        | static_cast<std::uint64_t>(redOf(c)) << (2 * kLaneBits);
}

// One view pixel, 0xFFRRGGBB, from the channel sums of the n picture pixels
// it covers: their mean, rounded.
std::uint32_t meanPixel(std::uint64_t red, std::uint64_t green, std::uint64_t blue, std::uint64_t n)
{
    const auto mean = [n](std::uint64_t total) { return static_cast<std::uint32_t>((total + n / 2) / n); };
    return 0xFF000000u | mean(red) << 16 | mean(green) << 8 | mean(blue);
}

// Sums the picture pixels under view pixels, by the quickest route the
// layout allows.
class RowAdder {
public:
    explicit RowAdder(const Picture &picture) : picture_(picture), layout_(picture.layout())
    {
        // Palette and 16-bit pixels go through a table of every value they
        // can hold, which costs less than decoding millions of pixels.
        if (layout_ == PixelLayout::Indexed) {
            // An index beyond the table reads as black, as a single pixel does.
            packed_.assign(std::size_t{1} << picture.bitsPerPixel(), 0);
            const std::size_t n = std::min(packed_.size(), picture.palette().size());
            std::transform(picture.palette().begin(),
                picture.palette().begin() + static_cast<std::ptrdiff_t>(n), packed_.begin(), packed);
        } else if (layout_ == PixelLayout::Masked16) {
            packed_.resize(std::size_t{1} << 16);
            const ChannelMasks &m = picture.masks();
            for (std::uint32_t v = 0; v < packed_.size(); ++v)
                packed_[v] = packed(composeColour(readMaskedChannel(v, m.red), readMaskedChannel(v, m.green),
                    readMaskedChannel(v, m.blue)));
        }
    }

    // Whether addBoxes serves this layout.
    bool packs() const { return !packed_.empty(); }

    // Adds the packed colours of each box's pixels of row y into boxSums.
    void addBoxes(int y, const std::vector<Span> &boxes, std::uint64_t *boxSums) const
    {
        const std::uint8_t *row = picture_.row(y);
        const auto addAll = [&](auto valueAt) {
            for (std::size_t c = 0; c < boxes.size(); ++c) {
                std::uint64_t sum = 0;
                for (int x = boxes[c].begin; x < boxes[c].end; ++x)
                    sum += packed_[static_cast<std::size_t>(valueAt(x))];
                boxSums[c] += sum;
            }
        };
        const int bits = picture_.bitsPerPixel();
        if (layout_ == PixelLayout::Masked16)
            addAll([row](int x) { return row[2 * x] | row[2 * x + 1] << 8; });
        else if (bits == 8)
            addAll([row](int x) { return row[x]; });
        else
            addAll([row, bits](int x) { return readIndex(row, x, bits); });
    }

    // Blue, green and red at offsets 0, 1 and 2 of every stride() sums: the
    // byte order of 24- and 32-bit rows.
    int stride() const { return layout_ == PixelLayout::Bgrx32 ? 4 : 3; }

    // Adds pixels [x, x + count) of row y into sums, stride() sums a pixel.
    // 24- and 32-bit rows are added byte by byte as they lie, a loop the
    // compiler turns into vector additions.
    template <class Sum> void addPixels(int y, int x, int count, Sum *sums) const
    {
        const std::uint8_t *row = picture_.row(y);
        if (layout_ == PixelLayout::Bgr24 || layout_ == PixelLayout::Bgrx32) {
            const auto size = static_cast<std::size_t>(stride());
            const std::size_t bytes = static_cast<std::size_t>(count) * size;
            const std::uint8_t *from = row + static_cast<std::size_t>(x) * size;
            for (std::size_t i = 0; i < bytes; ++i)
                sums[i] += from[i];
            return;
        }
        for (int i = 0; i < count; ++i) {
            const ColourValue c = picture_.pixelInRow(row, x + i);
            sums[3 * i] += static_cast<Sum>(blueOf(c));
            sums[3 * i + 1] += static_cast<Sum>(greenOf(c));
            sums[3 * i + 2] += static_cast<Sum>(redOf(c));
        }
    }

private:
    const Picture &picture_;
    PixelLayout layout_;
    std::vector<std::uint64_t> packed_;
};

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

    const RowAdder adder(picture);
    const long long cost = static_cast<long long>(count)
        * (coveredBy(top + rows - 1, zoom, picture.height()).end
            - coveredBy(top, zoom, picture.height()).begin);
    // No box is wider or taller than this.
    const long long side = (zoom.denominator + zoom.numerator - 1) / zoom.numerator;
    const auto rowOf = [out, outStride](int r) {
        return reinterpret_cast<std::uint32_t *>(out + static_cast<std::ptrdiff_t>(r) * outStride);
    };
    const auto boxPixels = [&boxes](std::size_t c, const Span &box) {
        return static_cast<std::uint64_t>(box.end - box.begin)
            * static_cast<std::uint64_t>(boxes[c].end - boxes[c].begin);
    };

    if (adder.packs() && side * side <= kMostPackedPixels) {
        parallelFor(rows, cost, [&](int begin, int end) {
            std::vector<std::uint64_t> sums(boxes.size());
            for (int r = begin; r < end; ++r) {
                const Span box = coveredBy(top + r, zoom, picture.height());
                std::fill(sums.begin(), sums.end(), 0);
                for (int y = box.begin; y < box.end; ++y)
                    adder.addBoxes(y, boxes, sums.data());
                std::uint32_t *shown = rowOf(r);
                for (std::size_t c = 0; c < boxes.size(); ++c)
                    shown[c] = meanPixel(sums[c] >> (2 * kLaneBits), sums[c] >> kLaneBits & kLane,
                        sums[c] & kLane, boxPixels(c, box));
            }
        });
        return;
    }

    // Each picture column summed over the box's rows first, then the
    // columns of each box. 32 bits hold 16843009 rows of 255, more than any
    // box has but that of a picture fitted into a sliver.
    const int stride = adder.stride();
    const auto draw = [&]<class Sum>(Sum) {
        parallelFor(rows, cost, [&](int begin, int end) {
            std::vector<Sum> sums(static_cast<std::size_t>(count) * static_cast<std::size_t>(stride));
            for (int r = begin; r < end; ++r) {
                const Span box = coveredBy(top + r, zoom, picture.height());
                std::fill(sums.begin(), sums.end(), Sum{0});
                for (int y = box.begin; y < box.end; ++y)
                    adder.addPixels(y, first, count, sums.data());
                std::uint32_t *shown = rowOf(r);
                for (std::size_t c = 0; c < boxes.size(); ++c) {
                    std::uint64_t blue = 0, green = 0, red = 0;
                    const Sum *sum
                        = sums.data() + static_cast<std::ptrdiff_t>(boxes[c].begin - first) * stride;
                    for (int x = boxes[c].begin; x < boxes[c].end; ++x, sum += stride) {
                        blue += sum[0];
                        green += sum[1];
                        red += sum[2];
                    }
                    shown[c] = meanPixel(red, green, blue, boxPixels(c, box));
                }
            }
        });
    };
    if (side < 16843009)
        draw(std::uint32_t{});
    else
        draw(std::uint64_t{});
}

} // namespace velmora
