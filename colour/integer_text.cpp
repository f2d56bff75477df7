// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "colour/integer_text.h"

#include "base/errors.h"

namespace velmora {

namespace {

// The digit's value 0-15 in either letter case, or -1 for any other character.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::int32_t parseInteger(std::string_view text)
{
    const auto fail = [&] { return InvalidInteger(std::string(text)); };

    std::size_t i = 0;
    // Only the space character is skipped; a tab fails later as a bad digit.
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    bool hex = false;
    // The sign comes before the prefix, so "-$10" is read and "$-10" is not. A lone "0" has no
    // second character to look at and stays decimal.
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Rejects text without digits, such as "", "-" or "0x".
    if (i == text.size())
        throw fail();

    // Accumulate in 64 bits; both bounds below stay far from overflowing it.
    std::uint64_t magnitude = 0;
    if (hex) {
        for (; i < text.size(); ++i) {
            const int d = hexDigit(text[i]);
            if (d < 0)
                throw fail();
            magnitude = magnitude * 16 + static_cast<unsigned>(d);
            // Checked after each digit, so the value is at most 32 bits wide before the next
            // multiplication, and leading zeros cost nothing however many there are.
            if (magnitude > 0xFFFFFFFFu) // more than a 32-bit pattern
                throw fail();
        }
        const auto pattern = static_cast<std::uint32_t>(magnitude);
        // A minus sign negates the pattern modulo 2^32: "-$1" gives -1 and "-$FFFFFFFF" gives 1.
        return static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
    }

    const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            throw fail();
        magnitude = magnitude * 10 + static_cast<unsigned>(text[i] - '0');
        if (magnitude > limit)
            throw fail();
    }
    // Negated in 64 bits because 2147483648, allowed after a minus sign, has no positive 32-bit
    // form.
    return static_cast<std::int32_t>(
        negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude));
}

std::string showInteger(std::int64_t value)
{
    return std::to_string(value);
}

} // namespace velmora
