// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "base/errors.h"
#include "colour/integer_text.h"

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <system_error>

using namespace velmora;

namespace {

// Checks how text becomes a 32-bit integer and back, and how failures are worded for the user. A
// table of texts drives the parser: a row with a value must give that value, a row without one
// must throw InvalidInteger. The remaining tests compare exact strings, so a change to a message's
// wording, quotes or closing full stop fails here.
struct ParseCase {
    const char *text;
    std::optional<std::int32_t> value; // nullopt: the parse must fail
};

// Leading spaces are skipped, but a tab or anything after the digits fails. Hexadecimal covers all
// 32 bits and wraps into the sign, so $FFFFFFFF is -1, while decimal stops at the signed limits.
// Leading zeros don't count towards the width: $000000001 has nine digits and is 1.
const ParseCase kParseCases[] = {
    {"12", 12}, {" 12", 12}, {"   -7", -7}, {"+5", 5}, {"-0", 0}, {"007", 7}, {"$FF", 255}, {"$ff", 255},
    {"0x1f", 31}, {"0X1F", 31}, {"x10", 16}, {"X10", 16}, {"-$10", -16}, {"$FFFFFFFF", -1},
    {"$80000000", -2147483647 - 1}, {"$000000001", 1}, {"2147483647", 2147483647},
    {"-2147483648", -2147483647 - 1}, {"12 ", std::nullopt}, {"", std::nullopt}, {"   ", std::nullopt},
    {"abc", std::nullopt}, {"2147483648", std::nullopt}, {"-2147483649", std::nullopt},
    {"$100000000", std::nullopt}, {"$", std::nullopt}, {"0x", std::nullopt}, {"-", std::nullopt},
    {"+-1", std::nullopt}, {"- 1", std::nullopt}, {"\t1", std::nullopt}, {"1.5", std::nullopt},
    {"$G", std::nullopt}, {"１２", std::nullopt}, // full-width digits are not digits
};

} // namespace

TEST(IntegerText, ParsesExactlyTheAcceptedSyntax)
{
    for (const ParseCase &c : kParseCases) {
        // Names the row in a failure, since all rows share the same two expectations.
        SCOPED_TRACE(std::string("text '") + c.text + "'");
        if (c.value) {
            EXPECT_EQ(parseInteger(c.text), *c.value);
        } else {
            EXPECT_THROW(parseInteger(c.text), InvalidInteger);
        }
    }
}

TEST(IntegerText, FailureCarriesTheTextInTheMessage)
{
    try {
        parseInteger("abc");
        FAIL() << "no exception";
    } catch (const InvalidInteger &e) {
        EXPECT_STREQ(e.what(), "''abc'' は整数ではありません");
    }
    try {
        // The trailing space must show between the quotes: the message carries the text untrimmed.
        parseInteger("12 ");
        FAIL() << "no exception";
    } catch (const InvalidInteger &e) {
        EXPECT_STREQ(e.what(), "''12 '' は整数ではありません");
    }
}

TEST(IntegerText, ShowsDecimal)
{
    EXPECT_EQ(showInteger(0), "0");
    EXPECT_EQ(showInteger(-45), "-45");
    // The minimum is written as a subtraction because 2147483648 alone doesn't fit a 32-bit int.
    EXPECT_EQ(showInteger(-2147483647 - 1), "-2147483648");
}

TEST(ErrorText, FullStopIsAddedOnlyAfterCharactersAboveIt)
{
    // The last byte of UTF-8 Japanese text is 0x80 or more, so it must compare as unsigned to
    // count as above the full stop (0x2E).
    EXPECT_EQ(withFullStop("''abc'' は整数ではありません"), "''abc'' は整数ではありません.");
    EXPECT_EQ(withFullStop("ファイル x は開けません。 reason "), "ファイル x は開けません。 reason ");
    EXPECT_EQ(withFullStop("ends in a"), "ends in a.");
    EXPECT_EQ(withFullStop("ends in ."), "ends in .");
    // '-' is 0x2D, just below the full stop, and '/' is 0x2F, just above, so these two pin the
    // boundary.
    EXPECT_EQ(withFullStop("ends in -"), "ends in -");
    EXPECT_EQ(withFullStop("ends in /"), "ends in /.");
    EXPECT_EQ(withFullStop(""), "");
}

TEST(ErrorText, RunningOutOfMemoryOrThreadsReadsAsOutOfMemory)
{
    const std::string outOfMemory = "メモリが不足しています";
    EXPECT_EQ(failureMessage(std::bad_alloc()), outOfMemory);
    // std::thread reports this code when the system can't start another thread.
    EXPECT_EQ(failureMessage(std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again))),
        outOfMemory);
    EXPECT_EQ(failureMessage(std::system_error(std::make_error_code(std::errc::not_enough_memory))), outOfMemory);
    EXPECT_EQ(failureMessage(OutOfMemory()), outOfMemory);
    // Other system errors keep their own text, taken from what() here because its wording depends
    // on the standard library.
    EXPECT_EQ(failureMessage(std::system_error(std::make_error_code(std::errc::io_error), "disk")),
        std::system_error(std::make_error_code(std::errc::io_error), "disk").what());
    EXPECT_EQ(failureMessage(InvalidOperation()), "不正な浮動小数点数演算命令");
    // The window undoes an action on exactly these.
    EXPECT_TRUE(isOutOfMemory(OutOfMemory()));
    EXPECT_TRUE(isOutOfMemory(std::bad_alloc()));
    EXPECT_FALSE(isOutOfMemory(std::system_error(std::make_error_code(std::errc::io_error), "disk")));
    EXPECT_FALSE(isOutOfMemory(InvalidOperation()));
}
