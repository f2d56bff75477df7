// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Bytes held in memory and read as standard input or a pipe is: offsets
// only grow, and the size is known only once the end has been met. For
// tests that must read a file both ways.
#pragma once

#include "codecs/byte_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace velmora::test {

class StreamedBytes : public ByteSource {
public:
    explicit StreamedBytes(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) { }
    bool streamed() const override { return true; }
    std::uint64_t size() const override { return ended_ ? bytes_.size() : kUnknownSize; }
    std::size_t readAt(std::uint64_t offset, std::uint8_t *out, std::size_t count) override
    {
        EXPECT_GE(offset, last_) << "a stream cannot go back";
        last_ = offset;
        const std::size_t n = offset >= bytes_.size()
            ? 0
            : static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes_.size() - offset));
        if (n > 0)
            std::memcpy(out, bytes_.data() + offset, n);
        if (n < count)
            ended_ = true;
        return n;
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t last_ = 0;
    bool ended_ = false;
};

} // namespace velmora::test
