// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "base/memory.h"

#include "base/errors.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <limits>
#include <string>

namespace velmora::memory {

namespace {

// What the program needs beside its pictures under an address-space limit:
// its code and libraries, a stack and a heap for each worker thread, and
// the C library's arenas, which reserve address space generously.
constexpr std::uint64_t kProgramAddressSpace = std::uint64_t{512} << 20;

std::atomic<std::uint64_t> chosenCeiling{0};
std::atomic<std::uint64_t> heldBytes{0};

} // namespace

std::uint64_t defaultCeiling()
{
    std::uint64_t ceiling = std::numeric_limits<std::uint64_t>::max();
    if (const std::uint64_t physical = physicalMemory())
        ceiling = physical / 2;
    if (const std::uint64_t limit = addressSpaceLimit(); limit != std::numeric_limits<std::uint64_t>::max()) {
        // A small limit still leaves half of itself to pictures.
        const std::uint64_t left = limit > 2 * kProgramAddressSpace ? limit - kProgramAddressSpace : limit / 2;
        ceiling = std::min(ceiling, left);
    }
    return ceiling;
}

std::uint64_t ceiling()
{
    const std::uint64_t chosen = chosenCeiling.load(std::memory_order_relaxed);
    if (chosen)
        return chosen;
    static const std::uint64_t fallback = defaultCeiling();
    return fallback;
}

void setCeiling(std::uint64_t bytes)
{
    chosenCeiling.store(bytes, std::memory_order_relaxed);
}

std::optional<std::uint64_t> parseSize(std::string_view text)
{
    std::size_t i = 0;
    std::uint64_t value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
        ++i;
    }
    if (i == 0)
        return std::nullopt;
    std::string unit;
    for (; i < text.size(); ++i)
        unit += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    // The number alone or "B" is bytes; K, M, G and T may be followed by "B"
    // or "IB", and mean powers of 1024 either way.
    int shift = -1;
    if (unit.empty() || unit == "B") {
        shift = 0;
    } else if (const auto at = std::string("KMGT").find(unit[0]); at != std::string::npos) {
        const std::string rest = unit.substr(1);
        if (rest.empty() || rest == "B" || rest == "IB")
            shift = 10 * static_cast<int>(at + 1);
    }
    if (shift < 0 || value == 0 || value > (std::numeric_limits<std::uint64_t>::max() >> shift))
        return std::nullopt;
    return value << shift;
}

std::uint64_t held()
{
    return heldBytes.load(std::memory_order_relaxed);
}

std::uint64_t available()
{
    const std::uint64_t now = held(), most = ceiling();
    return now < most ? most - now : 0;
}

void require(std::uint64_t bytes)
{
    const std::uint64_t now = held(), most = ceiling();
    if (bytes > most || now > most - bytes)
        throw MemoryCeilingExceeded(now + bytes, most);
}

void count(std::uint64_t bytes)
{
    heldBytes.fetch_add(bytes, std::memory_order_relaxed);
}

void uncount(std::uint64_t bytes)
{
    heldBytes.fetch_sub(bytes, std::memory_order_relaxed);
}

Reservation::Reservation(std::uint64_t bytes)
{
    require(bytes);
    count(bytes);
    bytes_ = bytes;
}

Reservation::~Reservation()
{
    uncount(bytes_);
}

Reservation &Reservation::operator=(Reservation &&other) noexcept
{
    if (this != &other) {
        uncount(bytes_);
        bytes_ = other.bytes_;
        other.bytes_ = 0;
    }
    return *this;
}

} // namespace velmora::memory
