// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "base/memory.h"

#include <cstdint>

#include <sys/mman.h>

namespace velmora::memory {

void *reservePages(std::size_t size)
{
    const std::size_t length = pageSpan(size);
    // One huge page more than needed, so that an aligned start lies inside;
    // the rest is given back at once.
    void *reserved
        = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reserved == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(reserved);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start)
        ::munmap(reserved, aligned - start);
    if (const std::size_t tail = start + length + kHugePage - (aligned + length))
        ::munmap(reinterpret_cast<void *>(aligned + length), tail);
    void *block = reinterpret_cast<void *>(aligned);
    ::madvise(block, length, MADV_HUGEPAGE); // advice only: failure is harmless
    return block;
}

void releasePages(void *block, std::size_t size)
{
    ::munmap(block, pageSpan(size));
}

} // namespace velmora::memory
