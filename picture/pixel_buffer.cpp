#include "picture/pixel_buffer.h"

#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace velmora {

namespace {

// Below this a plain allocation is cheaper than a mapping of its own.
constexpr std::size_t kMapThreshold = std::size_t{1} << 20;

} // namespace

PixelBuffer::PixelBuffer(std::size_t size) : size_(size)
{
    if (size >= kMapThreshold) {
        void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        madvise(p, size, MADV_HUGEPAGE); // advice only: failure is harmless
        data_ = static_cast<std::uint8_t *>(p);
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
        munmap(data_, size_);
    else
        std::free(data_);
}

} // namespace velmora
