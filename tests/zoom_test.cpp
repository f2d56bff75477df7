// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "picture/zoom.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velmora;

namespace {

// Every pixel different in every channel, so a wrong source pixel shows.
Picture pattern(int width, int height, int bitsPerPixel)
{
    Picture picture(width, height, bitsPerPixel);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, composeColour(17 * x + 3, 29 * y + 5, 7 * (x + y) + 100));
    return picture;
}

constexpr std::uint32_t kUntouched = 0x12345678;

// The view pixels [left, left + width) x [top, top + height) as drawn.
std::vector<std::uint32_t> draw(const Picture &picture, Zoom zoom, int left, int top, int width, int height)
{
    std::vector<std::uint32_t> shown(static_cast<std::size_t>(width) * height, kUntouched);
    drawScaled(picture, zoom, left, top, width, height, reinterpret_cast<std::uint8_t *>(shown.data()),
        static_cast<std::ptrdiff_t>(width) * 4);
    return shown;
}

std::uint32_t shownColour(ColourValue c)
{
    return 0xFF000000u | static_cast<std::uint32_t>(redOf(c)) << 16
        | static_cast<std::uint32_t>(greenOf(c)) << 8 | static_cast<std::uint32_t>(blueOf(c));
}

} // namespace

TEST(Zoom, StepsGoUpAndDownFromAnyScaleAndStopAtTheEnds)
{
    const auto steps = zoomSteps();
    ASSERT_EQ(steps.size(), 15u);
    EXPECT_EQ(steps.front(), (Zoom{1, 16}));
    EXPECT_EQ(steps.back(), (Zoom{16, 1}));
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
        EXPECT_TRUE(steps[i] < steps[i + 1]);
        EXPECT_EQ(zoomIn(steps[i]), steps[i + 1]);
        EXPECT_EQ(zoomOut(steps[i + 1]), steps[i]);
    }
    EXPECT_EQ(zoomIn(steps.back()), steps.back());
    EXPECT_EQ(zoomOut(steps.front()), steps.front());
    // A fitted scale between two steps goes to the nearer step on its side.
    EXPECT_EQ(zoomIn(Zoom{1169, 6000}), (Zoom{1, 4}));
    EXPECT_EQ(zoomOut(Zoom{1169, 6000}), (Zoom{1, 6}));
    // Equal scales written differently are one step.
    EXPECT_EQ(zoomIn(Zoom{2, 4}), (Zoom{2, 3}));
    // Beyond the ends, the nearest end.
    EXPECT_EQ(zoomIn(Zoom{1, 100}), (Zoom{1, 16}));
    EXPECT_EQ(zoomOut(Zoom{40, 1}), (Zoom{16, 1}));
}

TEST(Zoom, PercentTexts)
{
    const std::pair<Zoom, const char *> cases[] = {
        {{1, 16}, "6.25"},
        {{1, 12}, "8.33"},
        {{1, 8}, "12.5"},
        {{1, 6}, "16.7"},
        {{1, 3}, "33.3"},
        {{1, 2}, "50"},
        {{2, 3}, "66.7"},
        {{1, 1}, "100"},
        {{3, 2}, "150"},
        {{16, 1}, "1600"},
        {{1169, 6000}, "19.5"},
        {{1, 1000}, "0.1"},
    };
    for (const auto &[zoom, text] : cases)
        EXPECT_EQ(zoomPercentText(zoom), text) << zoom.numerator << "/" << zoom.denominator;
}

TEST(Zoom, FitTakesTheTighterSideAndNeverEnlarges)
{
    struct Case {
        int pw, ph, aw, ah;
        Zoom expected;
    };
    const Case cases[] = {
        {6000, 4000, 1169, 900, {1169, 6000}}, // width decides
        {4000, 6000, 1169, 900, {900, 6000}}, // height decides
        {100, 50, 1169, 900, {1, 1}}, // small pictures stay at 100 %
        {1169, 900, 1169, 900, {1, 1}}, {6000, 4000, 0, 900, {1, 16}}, // no room at all
    };
    for (const Case &c : cases) {
        const Zoom fit = fitZoom(c.pw, c.ph, c.aw, c.ah);
        EXPECT_EQ(fit, c.expected) << c.pw << "x" << c.ph << " in " << c.aw << "x" << c.ah;
        if (c.aw > 0) {
            EXPECT_LE(scaledLength(c.pw, fit), c.aw);
            EXPECT_LE(scaledLength(c.ph, fit), c.ah);
        }
    }
}

// Every view pixel of the scaled length shows a pixel inside the picture, the
// next one none, and the mapping never goes backwards.
TEST(Zoom, ViewAndPictureCoordinatesAgree)
{
    std::vector<Zoom> zooms(zoomSteps().begin(), zoomSteps().end());
    zooms.push_back({1169, 6000});
    zooms.push_back({7, 5});
    for (const Zoom zoom : zooms) {
        for (int length : {1, 2, 3, 5, 17, 100}) {
            const int shown = scaledLength(length, zoom);
            ASSERT_GE(shown, 1);
            EXPECT_EQ(pictureCoordinate(0, zoom), 0);
            EXPECT_LT(pictureCoordinate(shown - 1, zoom), length);
            EXPECT_GE(pictureCoordinate(shown, zoom), length);
        }
        for (int v = -40; v < 40; ++v)
            EXPECT_LE(pictureCoordinate(v, zoom), pictureCoordinate(v + 1, zoom));
    }
    // Left of the origin is left of the picture, also within a square.
    EXPECT_EQ(pictureCoordinate(-1, Zoom{4, 1}), -1);
    EXPECT_EQ(pictureCoordinate(-1, Zoom{1, 4}), -4);
    EXPECT_EQ(pictureCoordinate(5, Zoom{3, 2}), 3);
}

TEST(Zoom, NaturalScaleDrawsEveryFormatAsItsPixels)
{
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        const Picture picture = pattern(9, 4, bits);
        const auto shown = draw(picture, Zoom{1, 1}, 0, 0, 9, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 9; ++x)
                ASSERT_EQ(shown[static_cast<std::size_t>(y * 9 + x)], shownColour(picture.pixel(x, y)))
                    << x << ", " << y;
    }
}

TEST(Zoom, ZoomedInEachPixelIsASquare)
{
    const Picture picture = pattern(5, 4, 24);
    // A part away from the origin at 3x: view pixel (v, w) shows (v / 3, w / 3).
    const auto shown = draw(picture, Zoom{3, 1}, 4, 2, 8, 7);
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 8; ++c)
            ASSERT_EQ(shown[static_cast<std::size_t>(r * 8 + c)],
                shownColour(picture.pixel((4 + c) / 3, (2 + r) / 3)));
}

TEST(Zoom, ZoomedOutEachPixelIsTheMeanOfItsBox)
{
    Picture picture(5, 3, 24);
    // Columns 0-1 average 10 and 21 (15.5, rounds up), and so on; the last
    // view pixel covers only the fifth column.
    const int reds[5] = {10, 21, 200, 100, 7};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            picture.setPixel(x, y, composeColour(reds[x], y == 2 ? 90 : 30, 255));
    const auto shown = draw(picture, Zoom{1, 2}, 0, 0, 4, 3);
    EXPECT_EQ(shown[0], shownColour(composeColour(16, 30, 255)));
    EXPECT_EQ(shown[1], shownColour(composeColour(150, 30, 255)));
    EXPECT_EQ(shown[2], shownColour(composeColour(7, 30, 255)));
    // The second view row covers only the third picture row.
    EXPECT_EQ(shown[4], shownColour(composeColour(16, 90, 255)));
    // Beyond the picture nothing is written.
    EXPECT_EQ(shown[3], kUntouched);
    EXPECT_EQ(shown[8], kUntouched);
    EXPECT_EQ(shown[11], kUntouched);
}

// Every route the drawing takes (bytes as they lie, tables of packed
// channels, single pixels; boxes small and huge) gives the rounded mean of
// the pixels under each view pixel, as the plainest reading of them does.
TEST(Zoom, EveryFormatAndBoxSizeGivesTheMean)
{
    Picture masked(250, 130, 32);
    masked.setMasks({0x3FF00000, 0x000FFC00, 0x000003FF});
    std::vector<std::pair<const char *, Picture>> pictures;
    for (int bits : {1, 4, 8, 16, 24, 32})
        pictures.emplace_back("plain", pattern(250, 130, bits));
    for (int y = 0; y < 130; ++y)
        for (int x = 0; x < 250; ++x)
            masked.setPixel(x, y, composeColour(x, 2 * y, x ^ y));
    pictures.emplace_back("10-bit masks", masked);
    for (const auto &[name, picture] : pictures) {
        for (const Zoom zoom : {Zoom{1, 3}, Zoom{37, 200}, Zoom{1, 100}, Zoom{3, 2}}) {
            SCOPED_TRACE(testing::Message() << name << ", " << picture.bitsPerPixel() << " bits at "
                                            << zoom.numerator << "/" << zoom.denominator);
            const int w = std::min(scaledLength(250, zoom), 40);
            const int h = std::min(scaledLength(130, zoom), 30);
            const auto shown = draw(picture, zoom, 0, 0, w, h);
            for (int v = 0; v < h; ++v) {
                for (int u = 0; u < w; ++u) {
                    const auto span = [zoom](int at, int length) {
                        const int begin = pictureCoordinate(at, zoom);
                        return std::pair{
                            begin, std::min(std::max(pictureCoordinate(at + 1, zoom), begin + 1), length)};
                    };
                    const auto [x0, x1] = span(u, 250);
                    const auto [y0, y1] = span(v, 130);
                    long long r = 0, g = 0, b = 0;
                    for (int y = y0; y < y1; ++y) {
                        for (int x = x0; x < x1; ++x) {
                            const ColourValue c = picture.pixel(x, y);
                            r += redOf(c);
                            g += greenOf(c);
                            b += blueOf(c);
                        }
                    }
                    const long long n = static_cast<long long>(x1 - x0) * (y1 - y0);
                    const auto mean = [n](long long t) { return static_cast<int>((t + n / 2) / n); };
                    ASSERT_EQ(shown[static_cast<std::size_t>(v * w + u)],
                        shownColour(composeColour(mean(r), mean(g), mean(b))))
                        << u << ", " << v;
                }
            }
        }
    }
}

// Any part of the view is the same as that part of the whole, for every
// format, zoomed in and out; palette and 16-bit pictures go through tables.
TEST(Zoom, APartIsThatPartOfTheWhole)
{
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        for (const Zoom zoom : {Zoom{1, 3}, Zoom{2, 3}, Zoom{3, 2}, Zoom{37, 200}}) {
            SCOPED_TRACE(
                testing::Message() << bits << " bits at " << zoom.numerator << "/" << zoom.denominator);
            const Picture picture = pattern(61, 45, bits);
            const int w = scaledLength(61, zoom);
            const int h = scaledLength(45, zoom);
            const auto whole = draw(picture, zoom, 0, 0, w, h);
            const auto part = draw(picture, zoom, w / 3, h / 4, w / 2, h / 2);
            for (int r = 0; r < h / 2; ++r)
                for (int c = 0; c < w / 2; ++c)
                    ASSERT_EQ(part[static_cast<std::size_t>(r * (w / 2) + c)],
                        whole[static_cast<std::size_t>((h / 4 + r) * w + w / 3 + c)]);
            for (std::uint32_t v : whole)
                ASSERT_NE(v, kUntouched);
        }
    }
}
