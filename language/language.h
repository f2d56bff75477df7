// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Which language the programs speak. Their texts are written in Japanese;
// every other language is a catalogue built into the programs
// (translations/velmora_<language>.ts), so adding one needs no code.
#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

// The languages that have a catalogue, as their file names give them ("en").
QStringList builtInCatalogues();

// The catalogue for a list of the user's languages, most wanted first (as
// QLocale::uiLanguages gives them): the first that is Japanese, or the C
// locale's "C" (no language set at all), means the Japanese texts themselves,
// an empty name; the first with a catalogue means that catalogue; a list
// with neither means English.
QString chooseCatalogue(const QStringList &uiLanguages, const QStringList &catalogues);

// The catalogue the system's locale asks for.
QString systemCatalogue();

// Makes every text from here on speak catalogue ("" for Japanese): the
// core's messages and, where an application object exists, every tr() and
// Qt's own dialogs. Returns false, leaving Japanese, for a catalogue that is
// not built in.
bool useLanguage(const QString &catalogue);

} // namespace velmora
