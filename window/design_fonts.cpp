// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "window/design_fonts.h"

#include <QFontDatabase>
#include <QLabel>

namespace velmora {

namespace {

// Narrower than this and the text would look squeezed; a face that needs
// more is not one of the design's, and its labels keep their own width.
constexpr int kNarrowestStretch = 90;

#ifndef Q_OS_WIN
// fonts-wine installs its Tahoma outside fontconfig's folders, so no other
// program finds it; this one loads it itself.
constexpr const char *kTahomaFile = "/usr/share/wine/fonts/tahoma.ttf";

void loadTahoma()
{
    [[maybe_unused]] static const int loaded
        = QFontDatabase::addApplicationFont(QString::fromUtf8(kTahomaFile));
}
#endif

} // namespace

QStringList designFamilies()
{
#ifdef Q_OS_WIN
    // Windows has Tahoma, and for Japanese the UI faces of its versions, the
    // narrowest first; under wine, which has none of them, the IPA face
    // installed beside it.
    return {QStringLiteral("Tahoma"), QStringLiteral("MS UI Gothic"), QStringLiteral("Meiryo UI"),
        QStringLiteral("Yu Gothic UI"), QStringLiteral("IPAPGothic")};
#else
    return {QStringLiteral("Tahoma"), QStringLiteral("IPAPGothic")};
#endif
}

QFont designFont(int pixels)
{
#ifndef Q_OS_WIN
    loadTahoma();
#endif
    QFont font;
    // Qt takes each character from the first family that has it.
    font.setFamilies(designFamilies());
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
