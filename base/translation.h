// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The texts the core shows the user, in the user's language. The core
// writes them in Japanese, the program's own language; a program that has a
// catalogue of other languages sets a translator, and without one every text
// is its Japanese self. Texts that embed values are patterns whose %1, %2...
// are filled in after translation, so that a language may order them its
// own way.
#pragma once

#include <initializer_list>
#include <string>

namespace velmora {

// Gives the text for a Japanese source text of a context, in UTF-8; the
// source itself where the catalogue has none.
using Translator = std::string (*)(const char *context, const char *source);

// Set once, before any text is made; nullptr for none.
void setTranslator(Translator translator);

// The user's text for source, a literal both arguments, as the catalogue
// tools find it: translate("velmora::Errors", "メモリが不足しています").
std::string translate(const char *context, const char *source);

// pattern with each of %1 to %9 replaced by the value of that number, in one
// pass: a value that itself holds "%2" stays as it is. A number without a
// value, and any other "%", stays as written.
std::string fillIn(const std::string &pattern, std::initializer_list<std::string> values);

} // namespace velmora
