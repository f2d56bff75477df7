// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "base/translation.h"

#include <atomic>

namespace velmora {

namespace {

// Errors are made on the conversion's threads as well as the main one.
std::atomic<Translator> installed{nullptr};

} // namespace

void setTranslator(Translator translator)
{
    installed.store(translator);
}

std::string translate(const char *context, const char *source)
{
    const Translator translator = installed.load();
    return translator ? translator(context, source) : std::string(source);
}

std::string fillIn(const std::string &pattern, std::initializer_list<std::string> values)
{
    std::string filled;
    filled.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        const auto number = static_cast<std::size_t>(next - '0');
        if (pattern[i] == '%' && next >= '1' && next <= '9' && number <= values.size()) {
            filled += values.begin()[number - 1];
            ++i;
        } else {
            filled += pattern[i];
        }
    }
    return filled;
}

} // namespace velmora
