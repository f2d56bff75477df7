// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Large blocks of memory straight from the operating system, for pixels
// (memory_posix.cpp, memory_windows.cpp). The system hands them out as zero
// pages that cost nothing until touched.
#pragma once

#include <cstddef>

namespace velmora::memory {

// The size of a huge page: blocks span whole huge pages and, where the
// system has huge pages for any program (Linux), start on such a boundary,
// so that none of a block falls back to small pages (each small page costs
// about 16 microseconds the first time it is touched).
inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// size rounded up to whole huge pages.
constexpr std::size_t pageSpan(std::size_t size)
{
    return (size + kHugePage - 1) / kHugePage * kHugePage;
}

// A zeroed block of pageSpan(size) bytes, or null when the system has no
// such memory to give.
void *reservePages(std::size_t size);
// Gives a block from reservePages back to the system.
void releasePages(void *block, std::size_t size);

} // namespace velmora::memory
