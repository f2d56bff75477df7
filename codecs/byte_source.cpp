// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "codecs/byte_source.h"

#include <algorithm>
#include <cstring>

namespace velmora {

std::size_t MemorySource::readAt(std::uint64_t offset, std::uint8_t *out, std::size_t count)
{
    if (offset >= bytes_.size() || count == 0)
        return 0; // memcpy must not see the null pointer of an empty vector
    const std::size_t n = std::min<std::uint64_t>(count, bytes_.size() - offset);
    std::memcpy(out, bytes_.data() + offset, n);
    return n;
}

std::uint64_t FileBytes::size() const
{
    if (file_.positional())
        return file_.size();
    return ended_ ? base_ + held() : kUnknownSize;
}

std::size_t FileBytes::readAt(std::uint64_t offset, std::uint8_t *out, std::size_t count)
{
    if (file_.positional())
        return file_.readAt(offset, out, count);
    if (offset < base_)
        return 0; // gone: a stream cannot go back
    forget(offset - base_);
    while (held() < count && fill()) { }
    const std::size_t n = std::min(count, held());
    if (n > 0)
        std::memcpy(out, bytes_.data() + head_, n);
    return n;
}

void FileBytes::forget(std::uint64_t count)
{
    while (count > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, held()));
        head_ += n;
        base_ += n;
        count -= n;
        if (count > 0 && !fill())
            return;
    }
}

bool FileBytes::fill()
{
    if (ended_)
        return false;
    constexpr std::size_t kChunk = std::size_t{1} << 16;
    if (head_ > 0 && head_ >= held()) { // make room at the front
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    const std::size_t filled = bytes_.size();
    bytes_.resize(filled + kChunk);
    const std::size_t n = file_.read(bytes_.data() + filled, kChunk);
    bytes_.resize(filled + n);
    ended_ = n == 0;
    return !ended_;
}

} // namespace velmora
