// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The languages other than Japanese without Qt: the catalogues
// (translations/velmora_<language>.ts) compiled into the program as sorted
// tables, the user's languages as the system gives them, and the one rule
// that picks a catalogue for them, which the window and the batch tool
// share. Nothing here allocates until a text is asked for.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// One text of a catalogue, in UTF-8.
struct CatalogueText {
    const char *context;
    const char *source;
    const char *translation;
};

// A catalogue's texts are sorted by context, then source, byte by byte.
struct Catalogue {
    const char *name; // as its file name gives it: "en" for velmora_en.ts
    std::span<const CatalogueText> texts;
};

// The catalogues built into the program, sorted by name.
std::span<const Catalogue> builtInCatalogueTable();

// The catalogue called name, or nullptr.
const Catalogue *findCatalogue(std::span<const Catalogue> catalogues, std::string_view name);

// The translation of source in context, or nullptr where the catalogue has none.
const char *findTranslation(const Catalogue &catalogue, std::string_view context, std::string_view source);

// The catalogue for a list of the user's languages, most wanted first
// ("en-US", "ja", "C"): the first that is Japanese, or the C locale's "C" or
// "POSIX", means the Japanese texts themselves, an empty name; the first
// with a catalogue, its region's before its language's (pt_BR, then pt),
// means that catalogue; a list with neither means English.
std::string chooseCatalogue(
    std::span<const std::string> userLanguages, std::span<const std::string> catalogues);

// The names of the catalogues built in.
std::vector<std::string> builtInCatalogueNames();

// The user's languages from the POSIX environment's values (nullptr for a
// variable not set), read as Qt reads them: LANGUAGE's list where it is
// set, whatever the locale, else the messages' locale (LC_ALL, then
// LC_MESSAGES, then LANG); each as language-region ("en-US" for
// en_US.UTF-8); "C" where none of them names a language.
std::vector<std::string> languagesOfEnvironment(
    const char *language, const char *lcAll, const char *lcMessages, const char *lang);

// The user's languages: the environment's on POSIX systems, the user's
// display languages on Windows.
std::vector<std::string> userLanguages();

// Makes the core's texts speak the catalogue called name ("" for
// Japanese). Returns false, leaving Japanese, for a name not built in.
bool useCatalogue(std::string_view name);

} // namespace velmora
