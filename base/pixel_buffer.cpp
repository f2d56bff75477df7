// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "base/pixel_buffer.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include <sys/mman.h>

namespace velmora {

namespace {

// Below this a plain allocation is cheaper than a mapping of its own.
constexpr std::size_t kMapThreshold = std::size_t{1} << 20;

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t mappedSize(std::size_t size)
{
    return (size + kHugePage - 1) / kHugePage * kHugePage;
}

// A mapping that starts on a huge-page boundary and spans whole huge pages,
// so that none of it falls back to small pages: on these machines each
// small page costs about 16 microseconds the first time it is touched.
void *mapHugePageAligned(std::size_t size)
{
    const std::size_t length = mappedSize(size);
    void *reserved
        = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reserved == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(reserved);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start)
        munmap(reserved, aligned - start);
    if (const std::size_t tail = start + length + kHugePage - (aligned + length))
        munmap(reinterpret_cast<void *>(aligned + length), tail);
    void *p = reinterpret_cast<void *>(aligned);
    madvise(p, length, MADV_HUGEPAGE); // advice only: failure is harmless
    return p;
}

// One released mapping, kept for reuse.
struct Spare {
    std::mutex mutex;
    void *data = nullptr;
    std::size_t size = 0;
};

Spare &spare()
{
    static Spare s;
    return s;
}

void *takeSpare(std::size_t size)
{
    Spare &s = spare();
    const std::lock_guard lock(s.mutex);
    if (!s.data || s.size != size)
        return nullptr;
    void *data = s.data;
    s.data = nullptr;
    s.size = 0;
    return data;
}

// Keeps the mapping as the spare, or unmaps it; the older spare makes room.
void release(void *data, std::size_t size)
{
    Spare &s = spare();
    void *old = nullptr;
    std::size_t oldSize = 0;
    {
        const std::lock_guard lock(s.mutex);
        old = s.data;
        oldSize = s.size;
        s.data = data;
        s.size = size;
    }
    if (old)
        munmap(old, mappedSize(oldSize));
}

} // namespace

PixelBuffer::PixelBuffer(std::size_t size, Contents contents) : size_(size)
{
    if (size >= kMapThreshold && contents == Contents::Unspecified) {
        if (void *reused = takeSpare(size)) {
            data_ = static_cast<std::uint8_t *>(reused);
            mapped_ = true;
            return;
        }
    }
    if (size >= kMapThreshold) {
        data_ = static_cast<std::uint8_t *>(mapHugePageAligned(size));
        mapped_ = true;
        return;
    }
    // One byte at least, so even an empty picture has a valid pointer.
    data_ = static_cast<std::uint8_t *>(std::calloc(size ? size : 1, 1));
    if (!data_)
        throw std::bad_alloc();
}

PixelBuffer::~PixelBuffer()
{
    if (mapped_)
        release(data_, size_);
    else
        std::free(data_);
}

} // namespace velmora
