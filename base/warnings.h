// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What went wrong without stopping the work, for the user to be told: a
// file cut short whose missing rows load as zero, metadata a read or a save
// had to leave out. Each text is the user's, in their language, and says
// what is missing; the batch tool prints them, the window shows them after
// the action.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace velmora {

// Warnings gathered by one reader or writer, from any of the threads that
// read or write its bands. The same text twice is kept once.
class Warnings {
public:
    Warnings() = default;
    Warnings(const Warnings &other) : texts_(other.all()) { }
    Warnings &operator=(const Warnings &other);

    void add(const std::string &text);
    // Adds every text of other not yet here.
    void add(const Warnings &other);
    std::vector<std::string> all() const;
    bool empty() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
};

// The warning for a picture whose file ends, or is damaged, before its
// rows first to last (counted from 0 in the file's own order from the top)
// of height: those rows are zero.
std::string missingRowsWarning(long long first, long long last, long long height);

// The warning for what a read or a save left out, named as the user knows
// it ("the 1001st and later JPEG markers", "an XMP packet of 20 MiB").
std::string leftOutWarning(const std::string &what);

} // namespace velmora
