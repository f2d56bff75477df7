// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "base/pixel_buffer.h"

#include "base/errors.h"
#include "base/memory.h"

#include <cstdlib>
#include <mutex>

namespace velmora {

namespace {

// Below this a plain allocation is cheaper than a mapping of its own.
constexpr std::size_t kMapThreshold = std::size_t{1} << 20;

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

// Puts data in the spare's place and gives the older spare back to the
// system. The spare counts against the ceiling as long as it is kept.
void replaceSpare(void *data, std::size_t size)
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
    if (old) {
        memory::releasePages(old, oldSize);
        memory::uncount(oldSize);
    }
}

// Keeps the mapping as the spare; the older spare makes room.
void release(void *data, std::size_t size)
{
    replaceSpare(data, size);
}

// Gives the spare back to the system, to make room under the ceiling.
void dropSpare()
{
    replaceSpare(nullptr, 0);
}

// Checks size against the ceiling, dropping the spare first where that
// makes the room, and counts it.
void claim(std::size_t size)
{
    try {
        memory::require(size);
    } catch (const MemoryCeilingExceeded &) {
        dropSpare();
        memory::require(size);
    }
    memory::count(size);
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
    claim(size);
    if (size >= kMapThreshold) {
        data_ = static_cast<std::uint8_t *>(memory::reservePages(size));
        if (!data_) {
            memory::uncount(size);
            throw OutOfMemory();
        }
        mapped_ = true;
        return;
    }
    // One byte at least, so even an empty picture has a valid pointer.
    data_ = static_cast<std::uint8_t *>(std::calloc(size ? size : 1, 1));
    if (!data_) {
        memory::uncount(size);
        throw OutOfMemory();
    }
}

PixelBuffer::~PixelBuffer()
{
    // A mapping kept as the spare stays counted until the spare goes.
    if (mapped_) {
        release(data_, size_);
    } else {
        std::free(data_);
        memory::uncount(size_);
    }
}

} // namespace velmora
