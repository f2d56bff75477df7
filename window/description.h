// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window's stored description: every control with its place, size, text,
// font and keyboard order, in creation order. The window builds itself from
// this table, so the layout can be read (and reviewed) in one place.
#pragma once

#include <QtGlobal>

#include <span>

namespace velmora {

enum class ControlKind { PictureView, HiddenPictureView, Label, Swatch, Button, Entry };

struct ControlDescription {
    const char *name; // the designer name, also the widget's objectName
    ControlKind kind;
    int left;
    int top;
    int width;
    int height;
    // UTF-8, the Japanese source of the shown text (translated where a
    // catalogue has it); labels size themselves to it. Entries start with
    // the texts of Settings{}, so the initial settings are written down once.
    const char *text;
    int fontPixels; // character height in pixels; 0 for the window's default
    int tabOrder; // position in the keyboard order; -1 takes no focus
};

// Design pixels at 96 dots per inch; Qt scales them on other screens.
std::span<const ControlDescription> controlDescriptions();

// What a screen reader calls a control whose text does not say what it holds
// (an entry, a swatch, the picture), in UTF-8; empty for the others, which
// their own text names. Translated where shown, as the texts are.
const char *accessibleNameOf(const char *control);

// True for a label whose text, where a translation is wider than its box,
// grows leftwards from the box's right edge (toward a free margin, away from
// the control it names) rather than rightwards.
bool growsLeftward(const char *control);

inline constexpr const char *kWindowCaption
    = QT_TRANSLATE_NOOP("velmora::TForm1", "Velmora（任意の色）　BMP・PNG・JPEG・WebP・TIFF・HEIC・AVIF・GIF・JPEG XL画像用");
inline constexpr int kWindowOuterWidth = 1391;
inline constexpr int kWindowOuterHeight = 998;
inline constexpr int kDefaultFontPixels = 11;

} // namespace velmora
