// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Storage for pixel rows. Large buffers come straight from the kernel as zero
// pages and ask for transparent huge pages, which makes the first touch of a
// 70 MB photograph several times cheaper. The last large buffer released is
// kept for the next request of the same size that will overwrite every byte
// anyway (a conversion's result), so repeated conversions touch no new pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace velmora {

class PixelBuffer {
public:
    enum class Contents { Zeroed, Unspecified };

    // Throws OutOfMemory when the memory cannot be had.
    explicit PixelBuffer(std::size_t size, Contents contents = Contents::Zeroed);
    ~PixelBuffer();
    PixelBuffer(const PixelBuffer &) = delete;
    PixelBuffer &operator=(const PixelBuffer &) = delete;

    std::uint8_t *data() { return data_; }
    const std::uint8_t *data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    std::uint8_t *data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
};

} // namespace velmora
