// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "language/language.h"

#include "language/catalogues.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <string>
#include <vector>

namespace velmora {

namespace {

const QString kCatalogueFolder = QStringLiteral(":/i18n");
const QString kCataloguePrefix = QStringLiteral("velmora_");

// The window's catalogue and Qt's own, for as long as the program runs.
QTranslator &programTexts()
{
    static QTranslator translator;
    return translator;
}

QTranslator &qtTexts()
{
    static QTranslator translator;
    return translator;
}

std::vector<std::string> toStrings(const QStringList &list)
{
    std::vector<std::string> strings;
    strings.reserve(std::size_t(list.size()));
    for (const QString &text : list)
        strings.push_back(text.toStdString());
    return strings;
}

} // namespace

QStringList builtInCatalogues()
{
    QStringList names;
    for (const std::string &name : builtInCatalogueNames())
        names.append(QString::fromStdString(name));
    return names;
}

QString chooseCatalogue(const QStringList &uiLanguages, const QStringList &catalogues)
{
    return QString::fromStdString(chooseCatalogue(toStrings(uiLanguages), toStrings(catalogues)));
}

QString systemCatalogue()
{
#ifdef Q_OS_WIN
    // On Windows Qt weighs the user's locale beside the display languages
    // in ways the batch tool's plain reading of the display languages does
    // not match under every set-up (wine, for one): the window keeps Qt's
    // list, chosen from by the same rule.
    return QString::fromStdString(
        chooseCatalogue(toStrings(QLocale::system().uiLanguages()), builtInCatalogueNames()));
#else
    // The batch tool's reading of the system, which agrees with QLocale's:
    // the two programs speak the same language in the same environment.
    return QString::fromStdString(chooseCatalogue(userLanguages(), builtInCatalogueNames()));
#endif
}

bool useLanguage(const QString &catalogue)
{
    // The core's texts, from the tables.
    const bool known = useCatalogue(catalogue.toStdString());
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return known;
    // The window's texts and Qt's own dialogs and buttons, through Qt.
    QCoreApplication::removeTranslator(&programTexts());
    QCoreApplication::removeTranslator(&qtTexts());
    // Asked again for the same language (a test that switches back and
    // forth), the catalogue held is not read again.
    static QString held;
    const bool loaded = known && !catalogue.isEmpty()
        && ((catalogue == held && !programTexts().isEmpty())
            || programTexts().load(kCatalogueFolder + QLatin1Char('/') + kCataloguePrefix + catalogue));
    held = loaded ? catalogue : QString();
    // Qt's texts in the same language, where the system has Qt's catalogue
    // of it; Qt's texts are English without one.
    const QString qtCatalogue = QStringLiteral("qtbase_") + (loaded ? catalogue : QStringLiteral("ja"));
    const bool qtLoaded
        = known && qtTexts().load(qtCatalogue, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (loaded)
        QCoreApplication::installTranslator(&programTexts());
    if (qtLoaded)
        QCoreApplication::installTranslator(&qtTexts());
    return known;
}

} // namespace velmora
