// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window's typefaces: faces whose metrics are close to those the window
// was laid out with, so every text fits the place designed for it.
#pragma once

#include <QFont>
#include <QStringList>

class QLabel;

namespace velmora {

// The design's faces, Latin first, then Japanese ones in order of preference:
// Tahoma (on Linux the face that fonts-wine ships, loaded from its file),
// then IPA P Gothic on Linux and Windows' own Japanese UI faces on Windows.
QStringList designFamilies();

// The design's font at a character height of pixels: the design's faces,
// and whatever is installed where those are not.
QFont designFont(int pixels);

// Sizes label to its text. A text that runs a little wider than
// designedWidth, as a Japanese face slightly wider than the design's does,
// is narrowed to it, so the label keeps to its designed place.
void fitLabel(QLabel *label, int designedWidth);

} // namespace velmora
