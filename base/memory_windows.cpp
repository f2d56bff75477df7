// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "base/memory.h"

#include <limits>

#include <windows.h>

namespace velmora::memory {

// Windows gives large pages only to accounts allowed to lock memory, and
// then commits them at once, so blocks come as ordinary pages: zeroed, and
// backed by memory only once touched. They start on a 64 KiB boundary.
void *reservePages(std::size_t size)
{
    return ::VirtualAlloc(nullptr, pageSpan(size), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void releasePages(void *block, std::size_t)
{
    ::VirtualFree(block, 0, MEM_RELEASE);
}

std::uint64_t physicalMemory()
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return ::GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

// Windows limits a process's commit through job objects, which a program
// rarely runs under; the machine's memory is the bound that counts.
std::uint64_t addressSpaceLimit()
{
    return std::numeric_limits<std::uint64_t>::max();
}

} // namespace velmora::memory
