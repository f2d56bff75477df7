// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Which language the programs speak: the choice from the user's languages,
// the catalogues built in, and the core's messages in the chosen one.
#include "base/errors.h"
#include "language/language.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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

} // namespace
