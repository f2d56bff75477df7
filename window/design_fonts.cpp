// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "window/design_fonts.h"

#include <QFontDatabase>
#include <QLabel>

namespace velmora {

namespace {

// fonts-wine installs its Tahoma outside fontconfig's folders, so no other
// program finds it; this one loads it itself.
constexpr const char *kTahomaFile = "/usr/share/wine/fonts/tahoma.ttf";

// Narrower than this and the text would look squeezed; a face that needs
// more is not one of the design's, and its labels keep their own width.
constexpr int kNarrowestStretch = 90;

void loadTahoma()
{
    [[maybe_unused]] static const int loaded
        = QFontDatabase::addApplicationFont(QString::fromUtf8(kTahomaFile));
}

} // namespace

QFont designFont(int pixels)
{
    loadTahoma();
    QFont font;
    // Qt takes each character from the first family that has it.
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("IPAPGothic")});
    font.setPixelSize(pixels);
    return font;
}

void fitLabel(QLabel *label, int designedWidth)
{
    label->adjustSize();
    const int natural = label->width();
    if (natural <= designedWidth)
        return;
    // Glyph widths do not scale exactly with the stretch, so narrow step by
    // step until the text fits.
    QFont font = label->font();
    for (int stretch = 100 * designedWidth / natural; stretch >= kNarrowestStretch; --stretch) {
        font.setStretch(stretch);
        label->setFont(font);
        label->adjustSize();
        if (label->width() <= designedWidth)
            return;
    }
    font.setStretch(QFont::Unstretched);
    label->setFont(font);
    label->adjustSize();
}

} // namespace velmora
