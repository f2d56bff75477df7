// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "language/catalogues.h"

#include "base/translation.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string_view>

namespace velmora {

namespace {

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// "en-US" and "en_US" alike; the language without its region, in small letters.
std::string languageOf(std::string_view tag)
{
    std::string language(tag.substr(0, tag.find_first_of("-_")));
    std::ranges::transform(language, language.begin(), asciiLower);
    return language;
}

bool isAsciiLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A script's code is a capital and three small letters (Latn, Hans).
bool looksLikeScript(std::string_view part)
{
    return part.size() == 4 && part[0] >= 'A' && part[0] <= 'Z'
        && std::ranges::all_of(part.substr(1), [](char c) { return c >= 'a' && c <= 'z'; });
}

// A locale's parts, as its name gives them.
struct LocaleName {
    std::string language, script, region;

    // "en-US", "sr-Latn-RS".
    std::string tag() const
    {
        std::string tag = language;
        for (const std::string *part : {&script, &region})
            if (!part->empty())
                tag += '-' + *part;
        return tag;
    }

    // Says more than, or other than, a locale of the same language: Qt then
    // takes LANGUAGE's first entry over the messages' locale.
    bool contradicts(const LocaleName &known) const
    {
        return !equalIgnoringCase(language, known.language) || (!script.empty() && script != known.script)
            || (!region.empty() && region != known.region);
    }
};

// A locale's name (language[_Script][_REGION][.codeset][@modifier], any of
// "_-.@" between the parts) read as Qt reads it: parts of letters and
// digits, the language of two or three, the first part after it a script
// where it looks like one, else the region; nothing for a name whose
// language is not such a part ("C", "POSIX").
std::optional<LocaleName> readLocaleName(std::string_view name)
{
    LocaleName parts;
    enum class Next { Language, Script, Region, Done } next = Next::Language;
    while (!name.empty() && next != Next::Done) {
        const std::string_view part = name.substr(0, name.find_first_of("_-.@"));
        if (part.empty() || !std::ranges::all_of(part, isAsciiLetterOrDigit))
            break;
        name.remove_prefix(part.size());
        const bool more = !name.empty();
        if (more)
            name.remove_prefix(1);
        if (next == Next::Language) {
            if (part.size() != 2 && part.size() != 3)
                return std::nullopt;
            parts.language = part;
            next = more ? Next::Script : Next::Done;
        } else if (next == Next::Script && looksLikeScript(part)) {
            parts.script = part;
            next = more ? Next::Region : Next::Done;
        } else {
            parts.region = part;
            next = Next::Done;
        }
    }
    if (next == Next::Language)
        return std::nullopt;
    return parts;
}

bool isSet(const char *value)
{
    return value && *value;
}

// The catalogue the core's texts speak; nullptr for Japanese.
std::atomic<const Catalogue *> chosen{nullptr};

std::string translateWithTable(const char *context, const char *source)
{
    const Catalogue *catalogue = chosen.load();
    const char *translation = catalogue ? findTranslation(*catalogue, context, source) : nullptr;
    return translation ? translation : source;
}

} // namespace

const Catalogue *findCatalogue(std::span<const Catalogue> catalogues, std::string_view name)
{
    const auto found
        = std::ranges::find(catalogues, name, [](const Catalogue &c) { return std::string_view(c.name); });
    return found == catalogues.end() ? nullptr : &*found;
}

const char *findTranslation(const Catalogue &catalogue, std::string_view context, std::string_view source)
{
    // std::string_view compares byte by byte, as the table is sorted.
    const auto key = [](const CatalogueText &text) {
        return std::pair(std::string_view(text.context), std::string_view(text.source));
    };
    const auto wanted = std::pair(context, source);
    const auto found = std::ranges::lower_bound(catalogue.texts, wanted, {}, key);
    return found != catalogue.texts.end() && key(*found) == wanted ? found->translation : nullptr;
}

std::string chooseCatalogue(
    std::span<const std::string> userLanguages, std::span<const std::string> catalogues)
{
    for (const std::string &tag : userLanguages) {
        const std::string language = languageOf(tag);
        if (language == "ja" || language == "c" || language == "posix")
            return {};
        std::string underscored = tag;
        std::ranges::replace(underscored, '-', '_');
        // The language with its region first (pt_BR), then without (pt).
        for (const std::string &wanted : {underscored, language})
            for (const std::string &catalogue : catalogues)
                if (equalIgnoringCase(catalogue, wanted))
                    return catalogue;
    }
    return "en";
}

std::vector<std::string> builtInCatalogueNames()
{
    std::vector<std::string> names;
    for (const Catalogue &catalogue : builtInCatalogueTable())
        names.emplace_back(catalogue.name);
    return names;
}

std::vector<std::string> languagesOfEnvironment(
    const char *language, const char *lcAll, const char *lcMessages, const char *lang)
{
    // The locale of messages: LC_ALL overrides LC_MESSAGES, which overrides LANG.
    const std::string_view messages = isSet(lcAll) ? lcAll
        : isSet(lcMessages)                        ? lcMessages
        : isSet(lang)                              ? lang
                                                   : "C";
    // LANGUAGE's list, where it is set, is taken even in the C locale, where
    // gettext would ignore it: the window's Qt reads it so, and both programs
    // speak alike. Entries that name no language are passed over.
    std::string_view list = isSet(language) ? language : messages;
    std::vector<LocaleName> wanted;
    while (true) {
        const std::size_t colon = list.find(':');
        if (std::optional<LocaleName> name = readLocaleName(list.substr(0, colon)))
            wanted.push_back(std::move(*name));
        if (colon == std::string_view::npos)
            break;
        list.remove_prefix(colon + 1);
    }

    // The system's own locale: the messages' one, or LANGUAGE's first entry
    // where that contradicts it; none (C) for the C locale, and where that
    // first entry names no language.
    std::optional<LocaleName> system;
    if (messages != "C" && messages != "POSIX")
        system = readLocaleName(messages);
    if (system && isSet(language) && *language != ':') {
        const std::string_view first
            = std::string_view(language).substr(0, std::string_view(language).find(':'));
        const std::optional<LocaleName> firstName = readLocaleName(first);
        if (!firstName || firstName->contradicts(*system))
            system = firstName;
    }

    std::vector<std::string> tags;
    // The system's locale leads where the list begins otherwise (LANGUAGE=en
    // with LANG=en_GB: en-GB, then en).
    if (system && (wanted.empty() || system->tag() != wanted.front().tag()))
        tags.push_back(system->tag());
    for (const LocaleName &name : wanted)
        tags.push_back(name.tag());
    if (tags.empty())
        tags.emplace_back("C");
    return tags;
}

bool useCatalogue(std::string_view name)
{
    const Catalogue *catalogue = name.empty() ? nullptr : findCatalogue(builtInCatalogueTable(), name);
    chosen.store(catalogue);
    setTranslator(catalogue ? translateWithTable : nullptr);
    return catalogue || name.empty();
}

} // namespace velmora
