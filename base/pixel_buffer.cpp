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
        memory::releasePages(old, oldSize);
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
        data_ = static_cast<std::uint8_t *>(memory::reservePages(size));
        if (!data_)
            throw OutOfMemory();
        mapped_ = true;
        return;
    }
    // One byte at least, so even an empty picture has a valid pointer.
    data_ = static_cast<std::uint8_t *>(std::calloc(size ? size : 1, 1));
    if (!data_)
        throw OutOfMemory();
}

PixelBuffer::~PixelBuffer()
{
    if (mapped_)
        release(data_, size_);
    else
        std::free(data_);
}

} // namespace velmora
