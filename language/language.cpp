// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "language/language.h"

#include "base/translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace velmora {

namespace {

const QString kCatalogueFolder = QStringLiteral(":/i18n");
const QString kCataloguePrefix = QStringLiteral("velmora_");

// The programs' catalogue and Qt's own, for as long as the program runs.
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

// The core asks here; the batch tool has no application object, so the
// catalogue is asked directly rather than through QCoreApplication.
std::string translateWithCatalogue(const char *context, const char *source)
{
    const QString text = programTexts().translate(context, source);
    return text.isEmpty() ? std::string(source) : text.toStdString();
}

// "en-US" and "en_US" alike; the language without its region.
QString languageOf(const QString &tag)
{
    return tag.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
}

} // namespace

QStringList builtInCatalogues()
{
    QStringList names;
    // Compared by hand: a name filter would compile a regular expression in
    // every start of the batch tool.
    const QLatin1String suffix(".qm");
    for (const QString &file : QDir(kCatalogueFolder).entryList(QDir::Files))
        if (file.startsWith(kCataloguePrefix) && file.endsWith(suffix))
            names.append(file.mid(kCataloguePrefix.size()).chopped(suffix.size()));
    return names;
}

QString chooseCatalogue(const QStringList &uiLanguages, const QStringList &catalogues)
{
    for (const QString &tag : uiLanguages) {
        const QString language = languageOf(tag);
        if (language == QLatin1String("ja") || language == QLatin1String("c")
            || language == QLatin1String("posix"))
            return QString();
        QString underscored = tag;
        underscored.replace(QLatin1Char('-'), QLatin1Char('_'));
        // The language with its region first (pt_BR), then without (pt).
        for (const QString &wanted : {underscored, language})
            for (const QString &catalogue : catalogues)
                if (catalogue.compare(wanted, Qt::CaseInsensitive) == 0)
                    return catalogue;
    }
    return QStringLiteral("en");
}

QString systemCatalogue()
{
    return chooseCatalogue(QLocale::system().uiLanguages(), builtInCatalogues());
}

bool useLanguage(const QString &catalogue)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (application) {
        QCoreApplication::removeTranslator(&programTexts());
        QCoreApplication::removeTranslator(&qtTexts());
    }
    setTranslator(nullptr);
    // The window asks twice, before its application exists and after; the
    // catalogue it holds already is not read again.
    static QString held;
    const bool loaded = !catalogue.isEmpty()
        && ((catalogue == held && !programTexts().isEmpty())
            || programTexts().load(kCatalogueFolder + QLatin1Char('/') + kCataloguePrefix + catalogue));
    held = loaded ? catalogue : QString();
    // Qt's own dialogs and buttons in the same language, where the system
    // has Qt's catalogue of it; Qt's texts are English without one. Only an
    // application shows them: the batch tool spares itself the look-up.
    const QString qtCatalogue = QStringLiteral("qtbase_") + (loaded ? catalogue : QStringLiteral("ja"));
    const bool qtLoaded = application && (loaded || catalogue.isEmpty())
        && qtTexts().load(qtCatalogue, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (loaded)
        setTranslator(translateWithCatalogue);
    if (application) {
        if (loaded)
            QCoreApplication::installTranslator(&programTexts());
        if (qtLoaded)
            QCoreApplication::installTranslator(&qtTexts());
    }
    return loaded || catalogue.isEmpty();
}

} // namespace velmora
