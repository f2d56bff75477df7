// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The bytes of a picture file as every codec reads them: from memory, from a
// plain file at any offset, or from a stream once from start to end.
#pragma once

#include "base/file.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmora {

// Access to the bytes of a picture file, wherever they are kept: at any
// offset and from several threads at once, or, for a stream (standard input,
// a pipe), once from start to end.
class ByteSource {
public:
    // The size of a stream, which is known only once it has ended.
    static constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};

    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // True for a stream: offsets must then only grow from one call to the
    // next, and what lies before the last offset asked for is gone.
    virtual bool streamed() const { return false; }
    // Copies up to count bytes from offset into out and says how many it
    // copied: fewer only where the source ends. Throws StreamReadError when
    // the bytes cannot be read.
    virtual std::size_t readAt(std::uint64_t offset, std::uint8_t *out, std::size_t count) = 0;
};

// Bytes held in memory by the caller.
class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) { }
    std::uint64_t size() const override { return bytes_.size(); }
    std::size_t readAt(std::uint64_t offset, std::uint8_t *out, std::size_t count) override;

private:
    std::span<const std::uint8_t> bytes_;
};

// The bytes of a file named by the user (UTF-8, "-" for standard input):
// read where they lie in a plain file, or as they come from a stream, which
// cannot go back. A stream keeps only the bytes from the last offset asked
// for on, so a picture of any size flows through a few rows of memory.
// Throws FileOpenError with the system's reason.
class FileBytes : public ByteSource {
public:
    explicit FileBytes(const std::string &path) : file_(path) { }
    bool streamed() const override { return !file_.positional(); }
    std::uint64_t size() const override;
    std::size_t readAt(std::uint64_t offset, std::uint8_t *out, std::size_t count) override;

private:
    std::size_t held() const { return bytes_.size() - head_; }
    // Drops count bytes from the front, reading past them as far as needed.
    void forget(std::uint64_t count);
    // Reads the stream's next bytes behind those held. False at its end.
    bool fill();

    file::InputFile file_;
    std::vector<std::uint8_t> bytes_; // the stream from base_, less head_ bytes already gone
    std::size_t head_ = 0;
    std::uint64_t base_ = 0; // the stream offset of bytes_[head_]
    bool ended_ = false;
};

} // namespace velmora
