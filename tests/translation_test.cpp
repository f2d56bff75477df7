// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The core's texts in another language: patterns filled in after
// translation, the core's messages through a translator, and the Qt-free
// catalogues: their tables, the user's languages read from the
// environment, and the core speaking the one chosen.
#include "base/errors.h"
#include "base/translation.h"
#include "language/catalogues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

using namespace velmora;

namespace {

struct FillCase {
    const char *pattern;
    std::initializer_list<std::string> values;
    const char *filled;
};

TEST(FillIn, ReplacesEachNumberByItsValueOnce)
{
    const FillCase cases[] = {
        {"%1 and %2", {"a", "b"}, "a and b"},
        {"%2 before %1", {"a", "b"}, "b before a"}, // a language may turn the order round
        {"%1%1", {"x"}, "xx"},
        {"%1 %2", {"%2", "y"}, "%2 y"}, // a value is never read as a pattern
        {"%1 %2", {"%1%", "%"}, "%1% %"},
        {"%1 %3", {"a", "b"}, "a %3"}, // a number without a value stays
        {"100% %0 %% %", {"a"}, "100% %0 %% %"}, // other signs stay as written
        {"%1", {""}, ""},
        {"ファイル %1 は開けません。 %2 ", {"写真.bmp", "理由"}, "ファイル 写真.bmp は開けません。 理由 "},
        {"%9%1", {"1", "2", "3", "4", "5", "6", "7", "8", "9"}, "91"},
        {"", {"a"}, ""},
    };
    for (const FillCase &c : cases)
        EXPECT_EQ(fillIn(c.pattern, c.values), c.filled) << c.pattern;
}

// A catalogue of two entries that turns a message's values round, as a
// language of another word order would.
std::string reordering(const char *context, const char *source)
{
    if (std::strcmp(context, "velmora::Errors") != 0)
        return source;
    if (std::strcmp(source, "ファイル %1 は開けません。 %2 ") == 0)
        return "%2: cannot open %1";
    if (std::strcmp(source, "メモリが不足しています") == 0)
        return "Out of memory";
    if (std::strcmp(source, "%1・%2") == 0)
        return "%1, %2";
    if (std::strcmp(source, "Velmora が読める形式 (%1) のファイルではありません") == 0)
        return "Not in a format Velmora reads (%1)";
    return source;
}

TEST(Translation, TheCoreMessagesGoThroughTheTranslator)
{
    ASSERT_EQ(std::string(FileOpenError("a.bmp", "gone").what()), "ファイル a.bmp は開けません。 gone ");
    setTranslator(reordering);
    const std::string opened = FileOpenError("a.bmp", "gone").what();
    const std::string memory = failureMessage(std::bad_alloc());
    // A text the catalogue lacks is its source.
    const std::string integer = InvalidInteger("x").what();
    // A list is joined in the language's own way, however long.
    std::vector<std::string> lists;
    for (const std::vector<std::string> &names :
        {std::vector<std::string>{}, {"BMP"}, {"BMP", "PNG"}, {"BMP", "PNG", "JPEG", "WebP", "TIFF"}})
        lists.push_back(UnknownFormat(names).what());
    setTranslator(nullptr);
    EXPECT_EQ(lists, (std::vector<std::string>{"Not in a format Velmora reads ()",
                         "Not in a format Velmora reads (BMP)", "Not in a format Velmora reads (BMP, PNG)",
                         "Not in a format Velmora reads (BMP, PNG, JPEG, WebP, TIFF)"}));
    EXPECT_EQ(std::string(UnknownFormat({"BMP", "PNG", "TIFF"}).what()),
        "Velmora が読める形式 (BMP・PNG・TIFF) のファイルではありません");
    EXPECT_EQ(opened, "gone: cannot open a.bmp");
    EXPECT_EQ(memory, "Out of memory");
    EXPECT_EQ(integer, "''x'' は整数ではありません");
    EXPECT_EQ(std::string(FileOpenError("a.bmp", "gone").what()), "ファイル a.bmp は開けません。 gone ");
    EXPECT_EQ(translate("velmora::Errors", "メモリが不足しています"), "メモリが不足しています");
}

// Each built-in table is sorted strictly, so that the binary search finds
// every text of it, and finds nothing in a context or for a source it lacks.
TEST(Catalogues, TheBinarySearchFindsEveryTextAndNoOther)
{
    const std::span<const Catalogue> catalogues = builtInCatalogueTable();
    ASSERT_NE(findCatalogue(catalogues, "en"), nullptr);
    EXPECT_EQ(findCatalogue(catalogues, "e"), nullptr);
    EXPECT_EQ(findCatalogue(catalogues, "xx"), nullptr);
    EXPECT_TRUE(std::ranges::is_sorted(
        catalogues, std::ranges::less(), [](const Catalogue &c) { return std::string_view(c.name); }));
    for (const Catalogue &catalogue : catalogues) {
        ASSERT_FALSE(catalogue.texts.empty()) << catalogue.name;
        for (std::size_t i = 0; i < catalogue.texts.size(); ++i) {
            const CatalogueText &text = catalogue.texts[i];
            if (i > 0) {
                const CatalogueText &before = catalogue.texts[i - 1];
                EXPECT_LT(std::pair(std::string_view(before.context), std::string_view(before.source)),
                    std::pair(std::string_view(text.context), std::string_view(text.source)))
                    << catalogue.name << ": " << text.source;
            }
            EXPECT_EQ(findTranslation(catalogue, text.context, text.source), text.translation) << text.source;
            EXPECT_STRNE(text.translation, "") << text.source;
            const std::string longer = std::string(text.source) + " ";
            EXPECT_EQ(findTranslation(catalogue, text.context, longer), nullptr) << text.source;
            EXPECT_EQ(findTranslation(catalogue, std::string(text.context) + "x", text.source), nullptr)
                << text.source;
            EXPECT_EQ(
                findTranslation(catalogue, text.context, std::string_view(text.source).substr(1)), nullptr)
                << text.source;
        }
    }
}

struct EnvironmentCase {
    const char *language, *lcAll, *lcMessages, *lang; // nullptr: not set
    std::vector<std::string> languages;
};

// The user's languages as Qt reads them from the environment (the language
// tests compare the choice with Qt's own reading where Qt is at hand).
TEST(Catalogues, TheEnvironmentGivesTheUsersLanguages)
{
    const EnvironmentCase cases[] = {
        {nullptr, nullptr, nullptr, nullptr, {"C"}},
        {nullptr, nullptr, nullptr, "ja_JP.UTF-8", {"ja-JP"}},
        {"en:ja", nullptr, nullptr, "ja_JP.UTF-8", {"en", "ja"}},
        // LANGUAGE counts even in the C locale, as Qt reads it.
        {"en:ja", nullptr, nullptr, "C", {"en", "ja"}},
        {"en:ja", "C", nullptr, "en_US.UTF-8", {"en", "ja"}},
        {nullptr, "C", nullptr, "en_US.UTF-8", {"C"}},
        {nullptr, nullptr, nullptr, "C.UTF-8", {"C"}},
        {nullptr, nullptr, nullptr, "POSIX", {"C"}},
        {nullptr, nullptr, nullptr, "en_GB.UTF-8", {"en-GB"}},
        // LC_ALL over LC_MESSAGES over LANG; set but empty is not set.
        {nullptr, nullptr, "en_US.UTF-8", "C", {"en-US"}},
        {nullptr, "ja_JP.UTF-8", "en_US.UTF-8", "en_US.UTF-8", {"ja-JP"}},
        {"", "", "", "en_US.UTF-8", {"en-US"}},
        // The system's locale first where LANGUAGE's first entry says less
        // of the same language, or nothing.
        {"en:ja", nullptr, nullptr, "en_GB.UTF-8", {"en-GB", "en", "ja"}},
        {":de", nullptr, nullptr, "fr_FR.UTF-8", {"fr-FR", "de"}},
        {"fr:ja", nullptr, nullptr, "en_US.UTF-8", {"fr", "ja"}},
        // Entries that name no language are passed over; a first one that
        // names none makes the system's locale C.
        {"ja::fr", nullptr, nullptr, "en_US.UTF-8", {"ja", "fr"}},
        {"C:en", nullptr, nullptr, "ja_JP.UTF-8", {"en"}},
        {"english", nullptr, nullptr, "en_US.UTF-8", {"C"}},
        {nullptr, nullptr, nullptr, "english", {"C"}},
        // Scripts kept, codesets and modifiers not; Qt takes the first part
        // after the language that is no script for the region.
        {nullptr, nullptr, nullptr, "de_DE.ISO-8859-1@euro", {"de-DE"}},
        {nullptr, nullptr, nullptr, "sr_Latn_RS", {"sr-Latn-RS"}},
        {nullptr, nullptr, nullptr, "sr_RS@latin", {"sr-RS"}},
        {nullptr, nullptr, nullptr, "en.UTF-8", {"en-UTF"}},
        {"pt-BR:zh_Hant", nullptr, nullptr, "C", {"pt-BR", "zh-Hant"}},
    };
    for (const EnvironmentCase &c : cases)
        EXPECT_EQ(languagesOfEnvironment(c.language, c.lcAll, c.lcMessages, c.lang), c.languages)
            << (c.language ? c.language : "-") << " " << (c.lcAll ? c.lcAll : "-") << " "
            << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");
}

#ifdef _WIN32
// The user's display languages reach the rule as tags it reads: a language
// of two or three letters, then its script or region.
TEST(Catalogues, TheUsersDisplayLanguagesAreTags)
{
    const std::vector<std::string> languages = userLanguages();
    ASSERT_FALSE(languages.empty());
    for (const std::string &tag : languages) {
        const std::size_t language = tag.find('-');
        EXPECT_TRUE(language == 2 || language == 3 || (language == std::string::npos && tag.size() >= 2))
            << tag;
    }
}
#endif

struct UseCatalogueCase {
    const char *name;
    bool used;
    const char *integerMessage;
};

// The core speaks the catalogue chosen; a name not built in leaves Japanese.
TEST(Catalogues, TheCoreSpeaksTheCatalogueUsed)
{
    const UseCatalogueCase cases[] = {
        {"en", true, "'1.5' is not a whole number"},
        {"", true, "''1.5'' は整数ではありません"},
        {"xx", false, "''1.5'' は整数ではありません"},
        {"EN", false, "''1.5'' は整数ではありません"},
    };
    for (const UseCatalogueCase &c : cases) {
        useCatalogue("en");
        EXPECT_EQ(useCatalogue(c.name), c.used) << c.name;
        EXPECT_EQ(std::string(InvalidInteger("1.5").what()), c.integerMessage) << c.name;
    }
    useCatalogue("");
}

} // namespace
