// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Which language the programs speak: the choice from the user's languages,
// the catalogues built in, and the core's messages in the chosen one; the
// Qt-free reading of the environment and the tables held to Qt's own.
#include "base/errors.h"
#include "language/catalogues.h"
#include "language/language.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTranslator>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace velmora {
// The catalogue of cases (tests/catalogue_cases.ts) as the program's tables.
std::span<const Catalogue> caseCatalogueTable();
} // namespace velmora

using namespace velmora;

namespace {

QStringList split(const char *list)
{
    return QString::fromLatin1(list).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

struct ChoiceCase {
    const char *uiLanguages; // as QLocale::uiLanguages lists them, comma-separated
    const char *catalogues;
    const char *chosen; // "" for the Japanese texts themselves
};

TEST(Language, TheFirstLanguageWithTextsWinsAndEnglishEndsTheList)
{
    const ChoiceCase cases[] = {
        // LANG=C, LC_ALL=POSIX, or nothing set at all: the program's own Japanese.
        {"C", "en", ""}, {"POSIX", "en", ""}, {"ja-JP,ja-Jpan-JP,ja", "en", ""},
        {"en-US,en-Latn-US,en", "en", "en"}, {"en-GB,en-Latn-GB,en", "en", "en"},
        // A language without a catalogue falls to English.
        {"fr-FR,fr-Latn-FR,fr", "en", "en"}, {"", "en", "en"},
        // LANGUAGE=fr:ja and LANGUAGE=en:ja: the first the program has.
        {"fr,fr-Latn-FR,fr-FR,ja,ja-Jpan-JP,ja-JP", "en", ""},
        {"en,en-Latn-US,en-US,ja,ja-Jpan-JP,ja-JP", "en", "en"}, {"ja,en", "en", ""},
        // A third language is a catalogue more; a region's own before the language's.
        {"de-AT,de-Latn-AT,de", "de,en", "de"}, {"fr,de-CH", "de,en", "de"},
        {"pt-BR,pt-Latn-BR,pt", "en,pt,pt_BR", "pt_BR"}, {"pt-PT,pt-Latn-PT,pt", "en,pt,pt_BR", "pt"},
        {"PT-br", "en,pt_BR", "pt_BR"}, {"jav-ID", "en", "en"}, // Javanese is not Japanese
    };
    for (const ChoiceCase &c : cases)
        EXPECT_EQ(chooseCatalogue(split(c.uiLanguages), split(c.catalogues)).toStdString(), c.chosen)
            << c.uiLanguages << " with " << c.catalogues;
}

// Every catalogue in the source folder is in the programs, and nothing else.
TEST(Language, EveryCatalogueOfTheSourcesIsBuiltIn)
{
    QStringList expected;
    for (const QFileInfo &file :
        QDir(QStringLiteral(VELMORA_CATALOGUE_FOLDER)).entryInfoList({QStringLiteral("velmora_*.ts")}))
        expected.append(file.completeBaseName().mid(int(std::strlen("velmora_"))));
    expected.sort();
    QStringList builtIn = builtInCatalogues();
    builtIn.sort();
    EXPECT_TRUE(expected.contains(QStringLiteral("en")));
    EXPECT_EQ(builtIn, expected);
}

struct UseCase {
    const char *catalogue;
    bool used;
    const char *integerMessage;
    const char *tooLarge;
};

TEST(Language, TheCoreSpeaksTheChosenCatalogue)
{
    const UseCase cases[] = {
        {"en", true, "'1.5' is not a whole number", "Picture too large (70000 × 3 pixels)"},
        {"", true, "''1.5'' は整数ではありません", "ビットマップ画像が大きすぎます (70000 × 3)"},
        // A catalogue that is not there leaves the Japanese.
        {"xx", false, "''1.5'' は整数ではありません", "ビットマップ画像が大きすぎます (70000 × 3)"},
    };
    for (const UseCase &c : cases) {
        useLanguage(QStringLiteral("en"));
        EXPECT_EQ(useLanguage(QString::fromLatin1(c.catalogue)), c.used) << c.catalogue;
        EXPECT_EQ(std::string(InvalidInteger("1.5").what()), c.integerMessage) << c.catalogue;
        EXPECT_EQ(std::string(PictureTooLarge(70000, 3).what()), c.tooLarge) << c.catalogue;
    }
    useLanguage(QString());
}

using Message = std::pair<std::string, std::string>; // context, source

// The text of the element just started, up to its end: <byte value="xd"/>
// is the character of that code, as Qt's own catalogue reader takes it.
QString elementText(QXmlStreamReader &xml)
{
    const QString element = xml.name().toString();
    QString text;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isCharacters()) {
            text += xml.text();
        } else if (xml.isStartElement() && xml.name() == u"byte") {
            QString value = xml.attributes().value(QLatin1String("value")).toString();
            const int base = value.startsWith(QLatin1Char('x')) ? 16 : 10;
            text += QChar(char16_t(value.remove(0, base == 16 ? 1 : 0).toUShort(nullptr, base)));
        } else if (xml.isEndElement() && xml.name() == element) {
            break;
        }
    }
    return text;
}

// Every message of a catalogue's source, whatever its state, read with Qt's
// XML reader rather than the script that writes the tables.
std::vector<Message> messagesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    std::vector<Message> messages;
    std::string context;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"name")
            context = elementText(xml).toStdString();
        else if (xml.isStartElement() && xml.name() == u"source")
            messages.emplace_back(context, elementText(xml).toStdString());
    }
    return messages;
}

struct CompiledCatalogue {
    std::string name;
    QString source; // the .ts
    QString compiled; // lrelease's .qm
    std::span<const Catalogue> tables;
};

// The tables give, for every message of every catalogue, what Qt gives from
// the .qm that lrelease compiles from the same file, so that the two forms
// cannot drift: the built-in catalogues, and a catalogue of every kind of
// message (unfinished, vanished, obsolete, plural, entities, carriage
// returns, comments, length variants).
TEST(Language, TheTablesGiveWhatQtGivesFromTheCompiledCatalogue)
{
    std::vector<CompiledCatalogue> catalogues;
    for (const std::string &name : builtInCatalogueNames())
        catalogues.push_back(
            {name, QStringLiteral(VELMORA_CATALOGUE_FOLDER "/velmora_%1.ts").arg(name.c_str()),
                QStringLiteral(":/i18n/velmora_%1.qm").arg(name.c_str()), builtInCatalogueTable()});
    catalogues.push_back({"cases", QStringLiteral(VELMORA_CASE_CATALOGUE),
        QStringLiteral(VELMORA_CASE_CATALOGUE_COMPILED), caseCatalogueTable()});
    for (const CompiledCatalogue &c : catalogues) {
        QTranslator compiled;
        ASSERT_TRUE(compiled.load(c.compiled)) << c.compiled.toStdString();
        const Catalogue *table = findCatalogue(c.tables, c.name);
        ASSERT_NE(table, nullptr) << c.name;
        const std::vector<Message> messages = messagesOf(c.source);
        ASSERT_FALSE(messages.empty()) << c.source.toStdString();
        std::size_t translated = 0;
        for (const auto &[context, source] : messages) {
            const char *fromTable = findTranslation(*table, context, source);
            EXPECT_EQ(
                fromTable ? fromTable : "", compiled.translate(context.c_str(), source.c_str()).toStdString())
                << c.name << ": " << context << " / " << source;
            translated += fromTable != nullptr;
        }
        EXPECT_GT(translated, 0u) << c.name;
        // And the tables hold nothing else.
        for (const CatalogueText &text : table->texts)
            EXPECT_NE(std::ranges::find(messages, Message(text.context, text.source)), messages.end())
                << c.name << ": " << text.context << " / " << text.source;
    }
}

#ifndef _WIN32
QStringList toQStrings(const std::vector<std::string> &strings)
{
    QStringList list;
    for (const std::string &s : strings)
        list.append(QString::fromStdString(s));
    return list;
}

struct Environment {
    const char *language, *lcAll, *lcMessages, *lang; // nullptr: not set
};

// The environment read without Qt gives the catalogue Qt's reading gives,
// for the catalogues there are and for more languages, Qt being asked in a
// process of its own for each environment (it reads it once).
TEST(Language, TheEnvironmentGivesTheCatalogueQtsReadingGives)
{
    const Environment cases[] = {
        {nullptr, nullptr, nullptr, nullptr},
        {nullptr, nullptr, nullptr, "ja_JP.UTF-8"},
        {"en:ja", nullptr, nullptr, "ja_JP.UTF-8"},
        {nullptr, "C", nullptr, "en_US.UTF-8"},
        {nullptr, nullptr, nullptr, "en_GB.UTF-8"},
        // LANGUAGE counts even in the C locale.
        {"en:ja", nullptr, nullptr, "C"},
        {"en:ja", "C", nullptr, "en_US.UTF-8"},
        {"fr:ja", nullptr, nullptr, "C.UTF-8"},
        {nullptr, nullptr, nullptr, "C.UTF-8"},
        {nullptr, nullptr, nullptr, "POSIX"},
        {nullptr, nullptr, "en_US.UTF-8", "C"},
        {nullptr, "ja_JP.UTF-8", "en_US.UTF-8", "en_US.UTF-8"},
        {nullptr, "", "", "en_US.UTF-8"}, // set but empty is not set
        {"", nullptr, nullptr, "ja_JP.UTF-8"},
        {"fr:ja", nullptr, nullptr, "fr_FR.UTF-8"},
        {"fr:de", nullptr, nullptr, "de_AT.UTF-8"},
        {"de", nullptr, nullptr, "fr_FR.UTF-8"},
        {"en:ja", nullptr, nullptr, "en_GB.UTF-8"},
        // Empty entries and entries that name no language.
        {"ja::fr", nullptr, nullptr, "en_US.UTF-8"},
        {":ja", nullptr, nullptr, "en_US.UTF-8"},
        {":de", nullptr, nullptr, "fr_FR.UTF-8"},
        {"C:en", nullptr, nullptr, "ja_JP.UTF-8"},
        {"english", nullptr, nullptr, "en_US.UTF-8"},
        {nullptr, nullptr, nullptr, "english"},
        // Codesets, modifiers and scripts.
        {nullptr, nullptr, nullptr, "de_DE.ISO-8859-1@euro"},
        {nullptr, nullptr, nullptr, "sr_RS@latin"},
        {nullptr, nullptr, nullptr, "sr_Latn_RS"},
        {nullptr, nullptr, nullptr, "en.UTF-8"},
        {"fr_CA:de_CH", nullptr, nullptr, "en_US.UTF-8"},
    };
    const QStringList catalogueLists[] = {builtInCatalogues(), {QStringLiteral("en")},
        {QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("fr")}};
    for (const Environment &c : cases) {
        QProcessEnvironment environment;
        // Never empty, which QProcess would take for the parent's.
        environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        std::string shown;
        for (const auto &[name, value] : {std::pair("LANGUAGE", c.language), std::pair("LC_ALL", c.lcAll),
                 std::pair("LC_MESSAGES", c.lcMessages), std::pair("LANG", c.lang)})
            if (value) {
                environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
                shown += std::string(name) + "=" + value + " ";
            }
        QProcess qt;
        qt.setProcessEnvironment(environment);
        qt.start(QStringLiteral(VELMORA_SYSTEM_LANGUAGES), QStringList());
        ASSERT_TRUE(qt.waitForFinished(30000)) << shown;
        const QStringList qtLanguages
            = QString::fromUtf8(qt.readAllStandardOutput()).trimmed().split(QLatin1Char(','));
        const QStringList ours
            = toQStrings(languagesOfEnvironment(c.language, c.lcAll, c.lcMessages, c.lang));
        for (const QStringList &catalogues : catalogueLists)
            EXPECT_EQ(chooseCatalogue(ours, catalogues).toStdString(),
                chooseCatalogue(qtLanguages, catalogues).toStdString())
                << shown << "with " << catalogues.join(QLatin1Char(',')).toStdString() << ": Qt reads "
                << qtLanguages.join(QLatin1Char(',')).toStdString() << ", the program "
                << ours.join(QLatin1Char(',')).toStdString();
    }
}
#endif

} // namespace
