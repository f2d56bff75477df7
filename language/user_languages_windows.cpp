// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "language/catalogues.h"

#include <windows.h>

#include <cwchar>
#include <string>

namespace velmora {

namespace {

std::string narrow(const wchar_t *text)
{
    // Language names are ASCII ("en-US"); anything else is left out.
    std::string narrowed;
    for (; *text; ++text)
        if (*text < 0x80)
            narrowed += static_cast<char>(*text);
    return narrowed;
}

} // namespace

std::vector<std::string> userLanguages()
{
    // The user's display languages, most wanted first, as Qt asks for them:
    // "en-US\0ja-JP\0\0".
    std::vector<std::string> tags;
    ULONG count = 0;
    ULONG size = 0;
    if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) && size > 0) {
        std::wstring names(size, L'\0');
        if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &size))
            for (const wchar_t *name = names.c_str(); *name; name += std::wcslen(name) + 1)
                tags.push_back(narrow(name));
    }
    if (tags.empty()) {
        // Without the list, the one language of the user's interface.
        wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
        if (LCIDToLocaleName(
                MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0)
            > 0)
            tags.push_back(narrow(name));
    }
    return tags;
}

} // namespace velmora
