// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Showing a picture larger or smaller than one picture pixel per screen
// pixel: the zoom steps, the mapping between view and picture coordinates,
// and the drawing of any part of the scaled picture.
#pragma once

#include "picture/picture.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace velmora {

// A scale as an exact fraction: `numerator` view pixels for every
// `denominator` picture pixels. Exact, so that the pixel a click picks is
// always the one drawn under it, at any scale and any distance from the origin.
struct Zoom {
    int numerator = 1;
    int denominator = 1;

    bool isNatural() const { return numerator == denominator; }
    // Compares the scales, not the way they are written.
    bool operator==(const Zoom &other) const;
    bool operator<(const Zoom &other) const;
};

// The steps that zooming in and out goes through, smallest first: 1/16 to 16.
std::span<const Zoom> zoomSteps();

// The next step above (or below) zoom, which need not be a step itself;
// the largest (smallest) step stays where it is.
Zoom zoomIn(Zoom zoom);
Zoom zoomOut(Zoom zoom);

// The largest scale, never above 1, at which a picture of the given size
// fits the area. An empty area gives the smallest step.
Zoom fitZoom(int pictureWidth, int pictureHeight, int areaWidth, int areaHeight);

// The scale in percent as it is shown: whole numbers from 100 up, three
// significant digits below ("6.25", "16.7", "50").
std::string zoomPercentText(Zoom zoom);

// View pixels that show a picture length (the last may show only part of a
// picture pixel when zoomed out).
int scaledLength(int pictureLength, Zoom zoom);
// The picture pixel drawn at a view coordinate (floor division: it holds
// left of and above the origin as well).
int pictureCoordinate(int viewCoordinate, Zoom zoom);

// Writes the view pixels [left, left + width) x [top, top + height) of the
// picture at zoom, as 32-bit words 0xFFRRGGBB, rows outStride bytes apart.
// Zoomed out, each view pixel is the rounded mean of the picture pixels it
// covers; zoomed in, each picture pixel is a square of equal view pixels.
// View pixels beyond the picture are left alone. Runs on every core.
void drawScaled(const Picture &picture, Zoom zoom, int left, int top, int width, int height,
    std::uint8_t *out, std::ptrdiff_t outStride);

} // namespace velmora
