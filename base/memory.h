// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Large blocks of memory straight from the operating system, for pixels
// (memory_posix.cpp, memory_windows.cpp), and the ceiling on what the
// program agrees to hold for pictures (memory_ceiling.cpp). The system hands
// blocks out as zero pages that cost nothing until touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora::memory {

// The size of a huge page: blocks span whole huge pages and, where the
// system has huge pages for any program (Linux), start on such a boundary,
// so that none of a block falls back to small pages (each small page costs
// about 16 microseconds the first time it is touched).
inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// size rounded up to whole huge pages.
constexpr std::size_t pageSpan(std::size_t size)
{
    return (size + kHugePage - 1) / kHugePage * kHugePage;
}

// A zeroed block of pageSpan(size) bytes, or null when the system has no
// such memory to give.
void *reservePages(std::size_t size);
// Gives a block from reservePages back to the system.
void releasePages(void *block, std::size_t size);

// The machine's memory in bytes, 0 where the system does not say.
std::uint64_t physicalMemory();
// The address space the process may take (RLIMIT_AS), or UINT64_MAX for
// no limit.
std::uint64_t addressSpaceLimit();

// The ceiling: what pixels and the libraries' working memory may take in
// all, so that a file's claims are refused before the memory is taken
// rather than left to the system's out-of-memory killer. The default is half
// the machine's memory, and never more than the address-space limit leaves
// once the program's code, stacks and heaps are in.
std::uint64_t defaultCeiling();
std::uint64_t ceiling();
// Sets the ceiling in bytes; 0 puts the default back. Set once, at a
// program's edge, before any picture is read.
void setCeiling(std::uint64_t bytes);
// A size as the user writes it: a whole number of bytes, or with one of the
// binary suffixes K, M, G, T (KiB, MiB, GiB, TiB; "k", "MiB", "GB" and "G"
// alike). Empty for anything else, zero included.
std::optional<std::uint64_t> parseSize(std::string_view text);

// What the live pixel buffers and reservations hold now, and what the
// ceiling leaves beside it.
std::uint64_t held();
std::uint64_t available();
// Throws MemoryCeilingExceeded when bytes more than held() would pass the
// ceiling; takes nothing.
void require(std::uint64_t bytes);

// Memory counted against the ceiling for as long as it lives: a library's
// working memory, or a decoder's own buffers, which are no pixel buffer.
// Throws MemoryCeilingExceeded as require() does.
class Reservation {
public:
    Reservation() = default;
    explicit Reservation(std::uint64_t bytes);
    ~Reservation();
    Reservation(Reservation &&other) noexcept : bytes_(other.bytes_) { other.bytes_ = 0; }
    Reservation &operator=(Reservation &&other) noexcept;
    Reservation(const Reservation &) = delete;
    Reservation &operator=(const Reservation &) = delete;
    std::uint64_t bytes() const { return bytes_; }

private:
    std::uint64_t bytes_ = 0;
};

// Counts bytes against the ceiling without a check, and gives them back:
// for the pixel buffers, which check with require() first.
void count(std::uint64_t bytes);
void uncount(std::uint64_t bytes);

} // namespace velmora::memory
