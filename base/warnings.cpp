// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "base/warnings.h"

#include "base/translation.h"

#include <algorithm>

namespace velmora {

Warnings &Warnings::operator=(const Warnings &other)
{
    if (this != &other) {
        std::vector<std::string> texts = other.all();
        const std::lock_guard lock(mutex_);
        texts_ = std::move(texts);
    }
    return *this;
}

void Warnings::add(const std::string &text)
{
    const std::lock_guard lock(mutex_);
    if (std::find(texts_.begin(), texts_.end(), text) == texts_.end())
        texts_.push_back(text);
}

void Warnings::add(const Warnings &other)
{
    if (&other == this)
        return;
    for (const std::string &text : other.all())
        add(text);
}

std::vector<std::string> Warnings::all() const
{
    const std::lock_guard lock(mutex_);
    return texts_;
}

bool Warnings::empty() const
{
    const std::lock_guard lock(mutex_);
    return texts_.empty();
}

// Rows are numbered from 1 for the user.
std::string missingRowsWarning(long long first, long long last, long long height)
{
    return fillIn(translate("velmora::Warnings",
                      "ファイルが途中で切れています: %3 行のうち %1 行目から %2 行目まではなく、0 で埋めました"),
        {std::to_string(first + 1), std::to_string(last + 1), std::to_string(height)});
}

std::string leftOutWarning(const std::string &what)
{
    return fillIn(translate("velmora::Warnings", "%1 は保たれません"), {what});
}

} // namespace velmora
