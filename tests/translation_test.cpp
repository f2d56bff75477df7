// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The core's texts in another language: patterns filled in after
// translation, and the core's messages through a translator.
#include "base/errors.h"
#include "base/translation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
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

} // namespace
