// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The integer parse and display that every entry goes through.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// Leading spaces, an optional sign, then decimal digits or hexadecimal digits
// after "$", "x", "X", "0x" or "0X". Nothing may follow the digits. Decimal
// must fit a signed 32-bit integer; hexadecimal is a 32-bit pattern, so
// "$FFFFFFFF" is -1. Anything else throws InvalidInteger carrying the text.
std::int32_t parseInteger(std::string_view text);

// Decimal digits with a leading "-" for negative values.
std::string showInteger(std::int64_t value);

} // namespace velmora
