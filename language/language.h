// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Which language the window speaks, in Qt's types: the rule and the tables
// are Qt-free (language/catalogues.h), which the batch tool uses alone; here
// the window adds its own catalogue and Qt's for its widgets. Its texts are
// written in Japanese; every other language is a catalogue built into the
// programs (translations/velmora_<language>.ts), so adding one needs no code.
#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

// The languages that have a catalogue, as their file names give them ("en").
QStringList builtInCatalogues();

// The catalogue for a list of the user's languages, by the one rule of
// language/catalogues.h.
QString chooseCatalogue(const QStringList &uiLanguages, const QStringList &catalogues);

// The catalogue for the user's languages as the batch tool reads them.
QString systemCatalogue();

// Makes every text from here on speak catalogue ("" for Japanese): the
// core's messages and, where an application object exists, every tr() and
// Qt's own dialogs. Returns false, leaving Japanese, for a catalogue that is
// not built in.
bool useLanguage(const QString &catalogue);

} // namespace velmora
