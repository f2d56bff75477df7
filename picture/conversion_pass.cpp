// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The pixel pass. Each pixel depends only on its own old value, so the pass
// may run rows on every core and many pixels per instruction; what it must
// keep is the bits of the plain double-precision evaluation and, when a pixel
// faults, the column-by-column boundary of what was written. Every route ends
// in the one pixel kernel, on pixels held as blue, green and red bytes.
#include "picture/conversion_pass.h"

#include "base/errors.h"
#include "base/parallel.h"
#include "base/progress.h"
#include "picture/pixel_kernel.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace velmora {

namespace {

// Pixels converted at a time in formats the kernel cannot read directly:
// few enough that their bytes stay in the first-level cache.
constexpr int kSpan = 512;

// Where a pass reads and writes. A picture that shares its storage gets
// fresh storage and is converted from the shared rows, which saves copying
// rows that are about to be overwritten; otherwise it converts in place.
struct Rewrite {
    Picture old; // holds the shared rows while they are read
    const std::uint8_t *from = nullptr;
    std::uint8_t *to = nullptr;

    explicit Rewrite(Picture &picture)
    {
        if (picture.pixelsShared()) {
            old = picture;
            to = picture.bitsForOverwrite();
            from = old.bits();
        } else {
            to = picture.mutableBits();
            from = to;
        }
    }
};

long long pixelCount(const Picture &picture)
{
    return static_cast<long long>(picture.width()) * picture.height();
}

// Where a pass must stop: the first faulting pixel in column order, given the
// first faulting x of every row (width when the row has none).
struct StopPoint {
    int x = std::numeric_limits<int>::max();
    int y = 0;

    bool faulted(int width) const { return x < width; }
    // Pixels of row y that come before the stop point in column order.
    int convertedInRow(int y0, int width) const
    {
        if (!faulted(width))
            return width;
        return x + (y0 < y ? 1 : 0);
    }
};

StopPoint stopPointFrom(const std::vector<int> &firstFaultInRow)
{
    StopPoint stop;
    for (std::size_t y = 0; y < firstFaultInRow.size(); ++y) {
        if (firstFaultInRow[y] < stop.x) {
            stop.x = firstFaultInRow[y];
            stop.y = static_cast<int>(y);
        }
    }
    return stop;
}

// Formats whose pixels are small numbers (palette indices, 16-bit words):
// convert each value that occurs once, then map the pixels.
std::uint32_t valueAt(const std::uint8_t *row, int x, int bitsPerPixel)
{
    if (bitsPerPixel == 16)
        return static_cast<std::uint32_t>(row[2 * x] | (row[2 * x + 1] << 8));
    return static_cast<std::uint32_t>(readIndex(row, x, bitsPerPixel));
}

void setValueAt(std::uint8_t *row, int x, int bitsPerPixel, std::uint32_t value)
{
    if (bitsPerPixel == 16) {
        row[2 * x] = static_cast<std::uint8_t>(value);
        row[2 * x + 1] = static_cast<std::uint8_t>(value >> 8);
    } else {
        writeIndex(row, x, bitsPerPixel, static_cast<int>(value));
    }
}

void storeBgrx(std::uint8_t *bytes, ColourValue colour)
{
    bytes[0] = static_cast<std::uint8_t>(blueOf(colour));
    bytes[1] = static_cast<std::uint8_t>(greenOf(colour));
    bytes[2] = static_cast<std::uint8_t>(redOf(colour));
    bytes[3] = 0;
}

ColourValue loadBgrx(const std::uint8_t *bytes)
{
    return composeColour(bytes[2], bytes[1], bytes[0]);
}

void convertByTable(Picture &picture, const ConversionFactors &f)
{
    const int w = picture.width(), h = picture.height();
    const int bpp = picture.bitsPerPixel();
    const Rewrite rewrite(picture);
    const std::size_t stride = picture.stride();
    const auto sourceRow = [&](int y) { return rewrite.from + static_cast<std::size_t>(y) * stride; };

    const std::size_t values = std::size_t{1} << bpp;
    std::vector<std::uint8_t> used(values, 0);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t *row = sourceRow(y);
        for (int x = 0; x < w; ++x)
            used[valueAt(row, x, bpp)] = 1;
    }

    // The colour of every value that occurs, converted as one run.
    const bool indexed = picture.layout() == PixelLayout::Indexed;
    std::uint8_t scratch[4] = {}; // one pixel of the picture's own format
    std::vector<std::uint32_t> occurring;
    std::vector<std::uint8_t> colours;
    for (std::uint32_t v = 0; v < values; ++v) {
        if (!used[v])
            continue;
        occurring.push_back(v);
        colours.resize(colours.size() + 4);
        if (indexed) {
            storeBgrx(&colours[colours.size() - 4], v < picture.palette().size() ? picture.palette()[v] : 0);
        } else {
            setValueAt(scratch, 0, bpp, v);
            storeBgrx(&colours[colours.size() - 4], picture.pixelInRow(scratch, 0));
        }
    }
    std::vector<std::uint8_t> faulty(values, 0);
    bool anyFault = false;
    for (std::size_t i = 0; i < occurring.size(); ++i) {
        i += convertPixelBytes(f, &colours[4 * i], &colours[4 * i], occurring.size() - i, 4);
        if (i < occurring.size()) {
            faulty[occurring[i]] = 1;
            anyFault = true;
        }
    }
    std::vector<std::uint32_t> mapped(values);
    for (std::size_t i = 0; i < occurring.size(); ++i) {
        const std::uint32_t v = occurring[i];
        const ColourValue converted = loadBgrx(&colours[4 * i]);
        if (indexed) {
            mapped[v] = static_cast<std::uint32_t>(nearestPaletteIndex(picture.palette(), converted));
        } else {
            picture.setPixelInRow(scratch, 0, converted);
            mapped[v] = valueAt(scratch, 0, bpp);
        }
    }

    StopPoint stop;
    if (anyFault) {
        std::vector<int> firstFault(static_cast<std::size_t>(h), w);
        for (int y = 0; y < h; ++y) {
            const std::uint8_t *row = sourceRow(y);
            for (int x = 0; x < w; ++x) {
                if (faulty[valueAt(row, x, bpp)]) {
                    firstFault[static_cast<std::size_t>(y)] = x;
                    break;
                }
            }
        }
        stop = stopPointFrom(firstFault);
    }

    expectWork(h);
    parallelFor(h, pixelCount(picture), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            workDone(1);
            const std::uint8_t *from = sourceRow(y);
            std::uint8_t *to = rewrite.to + static_cast<std::size_t>(y) * stride;
            if (from != to)
                std::memcpy(to, from, stride);
            const int n = stop.convertedInRow(y, w);
            for (int x = 0; x < n; ++x)
                setValueAt(to, x, bpp, mapped[valueAt(from, x, bpp)]);
        }
    });
    if (stop.faulted(w))
        throw InvalidOperation();
}

// A palette picture whose table is converted in place of its pixels. Its one
// difficulty is a fault midway (factors out of range): the pass must leave
// the pixels before the faulting one (in column order) converted and none
// after, and a table shared by pixels on both sides of that point cannot do
// so; then the nearest-entry route, which rewrites pixel by pixel, takes the
// picture instead. An entry that no pixel uses may fault harmlessly. Indices
// beyond the table (a damaged file's) read as black before and after.
bool convertedByTable(Picture &picture, const ConversionFactors &f)
{
    Picture converted = picture; // shares the pixels, which stay as they are
    const std::vector<int> faulted = convertTable(converted, f);
    if (!faulted.empty()) {
        const int bpp = picture.bitsPerPixel();
        std::vector<std::uint8_t> faulty(std::size_t{1} << bpp, 0);
        for (const int index : faulted)
            faulty[static_cast<std::size_t>(index)] = 1;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (faulty[static_cast<std::size_t>(readIndex(picture.row(y), x, bpp))])
                    return false;
    }
    // A cancel arrives before the table changes, so it leaves the picture whole.
    expectWork(1);
    workDone(1);
    picture.setPalette(converted.palette());
    return true;
}

// 8-bit red, green, blue (and alpha) pixels go to the kernel through a span
// of blue, green, red and spare bytes; alpha stays where it is.
int convertChannelRow(
    const Picture &picture, const ConversionFactors &f, const std::uint8_t *from, std::uint8_t *to, int n)
{
    const std::size_t step = static_cast<std::size_t>(channelCount(picture.layout()));
    alignas(64) std::uint8_t span[kSpan * 4];
    for (int x = 0; x < n; x += kSpan) {
        const int m = std::min(kSpan, n - x);
        const std::uint8_t *in = from + static_cast<std::size_t>(x) * step;
        for (int i = 0; i < m; ++i, in += step) {
            span[4 * i] = in[2];
            span[4 * i + 1] = in[1];
            span[4 * i + 2] = in[0];
            span[4 * i + 3] = 0;
        }
        const int done = static_cast<int>(convertPixelBytes(f, span, span, static_cast<std::size_t>(m), 4));
        std::uint8_t *out = to + static_cast<std::size_t>(x) * step;
        for (int i = 0; i < done; ++i, out += step) {
            out[0] = span[4 * i + 2];
            out[1] = span[4 * i + 1];
            out[2] = span[4 * i];
        }
        if (done < m)
            return x + done;
    }
    return n;
}

// 16-bit channels: the formula itself on values 0-65535, rounded as ever and
// limited to 0-65535; alpha stays where it is.
int convertWideRow(
    const Picture &picture, const ConversionFactors &f, const std::uint8_t *from, std::uint8_t *to, int n)
{
    const std::size_t step = 2 * static_cast<std::size_t>(channelCount(picture.layout()));
    const auto limit = [](std::int32_t v) { return static_cast<std::uint16_t>(std::clamp(v, 0, 65535)); };
    for (int x = 0; x < n; ++x) {
        std::uint16_t c[4];
        picture.channels16(from, x, c);
        ConvertedChannels out;
        if (tryConvertChannels(f, c[0], c[1], c[2], out) != Fault::None)
            return x;
        const std::uint16_t rgb[3] = {limit(out.r), limit(out.g), limit(out.b)};
        std::memcpy(to + static_cast<std::size_t>(x) * step, rgb, sizeof rgb);
    }
    return n;
}

// Pixels the kernel reads and writes where they lie: blue, green, red bytes.
bool heldAsKernelBytes(const Picture &picture)
{
    return picture.layout() == PixelLayout::Bgr24 || picture.layout() == PixelLayout::Bgrx32;
}

// Converts the first n pixels of a row of the picture's format from `from`
// into `to` (the same row, a row of other storage, or scratch). Returns how
// many come before the first that faults; none from there on is written.
int convertRow(
    const Picture &picture, const ConversionFactors &f, const std::uint8_t *from, std::uint8_t *to, int n)
{
    if (heldAsKernelBytes(picture))
        return static_cast<int>(
            convertPixelBytes(f, from, to, static_cast<std::size_t>(n), picture.bitsPerPixel() / 8));
    if (picture.layout() == PixelLayout::Rgb || picture.layout() == PixelLayout::Rgba)
        return picture.bitsPerChannel() == 16 ? convertWideRow(picture, f, from, to, n)
                                              : convertChannelRow(picture, f, from, to, n);
    // Other formats pass through a span of blue, green, red and spare bytes.
    alignas(64) std::uint8_t span[kSpan * 4];
    for (int x = 0; x < n; x += kSpan) {
        const int m = std::min(kSpan, n - x);
        for (int i = 0; i < m; ++i)
            storeBgrx(span + 4 * i, picture.pixelInRow(from, x + i));
        const int done = static_cast<int>(convertPixelBytes(f, span, span, static_cast<std::size_t>(m), 4));
        for (int i = 0; i < done; ++i)
            picture.setPixelInRow(to, x + i, loadBgrx(span + 4 * i));
        if (done < m)
            return x + done;
    }
    return n;
}

// Formats of whole bytes a pixel: row by row on every core; for settings
// that may fault it first finds, into scratch, where the pass has to stop.
void convertByRow(Picture &picture, const ConversionFactors &f)
{
    const int w = picture.width(), h = picture.height();
    const long long cost = pixelCount(picture);
    const Rewrite rewrite(picture);
    const std::size_t stride = picture.stride();
    const auto sourceRow = [&](int y) { return rewrite.from + static_cast<std::size_t>(y) * stride; };
    const bool direct = heldAsKernelBytes(picture);
    const std::size_t bytesPerPixel = static_cast<std::size_t>(picture.bitsPerPixel() / 8);

    StopPoint stop;
    if (!f.neverFaults()) {
        std::vector<int> firstFault(static_cast<std::size_t>(h), w);
        expectWork(h);
        parallelFor(h, cost, [&](int begin, int end) {
            std::vector<std::uint8_t> scratch(stride);
            for (int y = begin; y < end; ++y) {
                workDone(1);
                firstFault[static_cast<std::size_t>(y)]
                    = convertRow(picture, f, sourceRow(y), scratch.data(), w);
            }
        });
        stop = stopPointFrom(firstFault);
    }

    expectWork(h);
    parallelFor(h, cost, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            workDone(1);
            const std::uint8_t *from = sourceRow(y);
            std::uint8_t *to = rewrite.to + static_cast<std::size_t>(y) * stride;
            if (from != to && !direct)
                std::memcpy(to, from, stride);
            const int n = stop.convertedInRow(y, w);
            convertRow(picture, f, from, to, n);
            // Whole-byte pixels need only what the kernel did not write: the
            // pixels after a fault and the row's padding.
            const std::size_t done = static_cast<std::size_t>(n) * bytesPerPixel;
            if (from != to && direct)
                std::memcpy(to + done, from + done, stride - done);
        }
    });
    if (stop.faulted(w))
        throw InvalidOperation();
}

} // namespace

Picture convertedLayout(const Picture &picture)
{
    // A key colour cannot stay the key of converted pixels: it becomes
    // alpha first. A grey picture cannot hold a tinted result: it is
    // converted in colour.
    Picture result = keyAsAlpha(picture);
    if (result.isGrey())
        result = inColour(result);
    return result;
}

std::vector<int> convertTable(Picture &picture, const ConversionFactors &f)
{
    std::vector<ColourValue> table = picture.palette();
    std::vector<std::uint8_t> colours(4 * table.size());
    for (std::size_t i = 0; i < table.size(); ++i)
        storeBgrx(&colours[4 * i], table[i]);
    // The kernel stops at a faulting entry and leaves its bytes alone, so it
    // keeps its colour; the run goes on after it.
    std::vector<int> faulted;
    for (std::size_t i = 0; i < table.size(); ++i) {
        i += convertPixelBytes(f, &colours[4 * i], &colours[4 * i], table.size() - i, 4);
        if (i < table.size())
            faulted.push_back(static_cast<int>(i));
    }
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = loadBgrx(&colours[4 * i]);
    picture.setPalette(std::move(table));
    return faulted;
}

void convertPixels(Picture &picture, const ConversionFactors &f, PaletteRule rule)
{
    if (picture.isEmpty())
        return;
    // Pixel (0, 0) comes first in column order. The denominators are the
    // same for every pixel, so converting it first raises a zero-denominator
    // fault, or its own rounding fault, before anything is written.
    if (picture.bitsPerChannel() == 16) {
        std::uint16_t c[4];
        picture.channels16(picture.row(0), 0, c);
        convertChannels(f, c[0], c[1], c[2]);
    } else {
        const ColourValue first = picture.pixel(0, 0);
        convertChannels(f, redOf(first), greenOf(first), blueOf(first));
    }
    picture = convertedLayout(picture);

    switch (picture.layout()) {
    case PixelLayout::Indexed:
        if (rule == PaletteRule::ConvertTable && convertedByTable(picture, f))
            return;
        convertByTable(picture, f);
        return;
    case PixelLayout::Masked16:
        convertByTable(picture, f);
        return;
    case PixelLayout::Bgr24:
    case PixelLayout::Bgrx32:
    case PixelLayout::Masked32:
    case PixelLayout::Rgb:
    case PixelLayout::Rgba:
        convertByRow(picture, f);
        return;
    case PixelLayout::Grey:
    case PixelLayout::GreyAlpha:
        return; // made colour above
    }
}

} // namespace velmora
