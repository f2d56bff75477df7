// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "base/errors.h"
#include "base/memory.h"
#include "base/warnings.h"
#include "picture/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <thread>

using namespace velmora;

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// Sets a ceiling for one test and puts the default back.
class Ceiling {
public:
    explicit Ceiling(std::uint64_t bytes) { memory::setCeiling(bytes); }
    ~Ceiling() { memory::setCeiling(0); }
};

} // namespace

TEST(MemoryCeiling, SizesReadAsTheUserWritesThem)
{
    const struct {
        const char *text;
        std::optional<std::uint64_t> size;
    } cases[] = {
        {"1", 1},
        {"4096", 4096},
        {"512B", 512},
        {"64k", 64 << 10},
        {"64KiB", 64 << 10},
        {"300M", 300 * kMiB},
        {"300mb", 300 * kMiB},
        {"2G", std::uint64_t{2} << 30},
        {"1T", std::uint64_t{1} << 40},
        {"16777215T", std::uint64_t{16777215} << 40},
        {"16777216T", std::nullopt}, // 2^64 bytes
        {"99999999999999999999", std::nullopt},
        {"0", std::nullopt},
        {"0G", std::nullopt},
        {"", std::nullopt},
        {"G", std::nullopt},
        {"-1G", std::nullopt},
        {"1.5G", std::nullopt},
        {"1 G", std::nullopt},
        {"1GG", std::nullopt},
        {"1P", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(memory::parseSize(c.text), c.size);
    }
}

TEST(MemoryCeiling, TheDefaultLeavesTheProgramRoomUnderItsLimits)
{
    const std::uint64_t ceiling = memory::defaultCeiling();
    EXPECT_GT(ceiling, 0u);
    if (const std::uint64_t physical = memory::physicalMemory()) {
        EXPECT_LE(ceiling, physical / 2);
    }
    if (const std::uint64_t limit = memory::addressSpaceLimit();
        limit != std::numeric_limits<std::uint64_t>::max()) {
        EXPECT_LT(ceiling, limit);
    }
    EXPECT_EQ(memory::ceiling(), ceiling);
}

TEST(MemoryCeiling, PicturesPastTheCeilingAreRefusedBeforeTheyAreMade)
{
    const Ceiling ceiling(64 * kMiB);
    {
        Picture fits(4000, 4000, 24); // 46 MiB
        try {
            Picture more(4000, 4000, 24);
            FAIL() << "a second picture passed the ceiling";
        } catch (const MemoryCeilingExceeded &e) {
            EXPECT_EQ(e.allowed(), 64 * kMiB);
            EXPECT_GE(e.needed(), std::uint64_t{2} * 4000 * 4000 * 3);
            const std::string text = e.what();
            const std::string needed = std::to_string((e.needed() + kMiB - 1) / kMiB) + " MiB";
            for (const std::string &part : {needed, std::string("64 MiB"), std::string("VELMORA_MAX_MEMORY")})
                EXPECT_NE(text.find(part), std::string::npos) << text;
        }
        // A library's working memory counts too.
        EXPECT_THROW(memory::Reservation(30 * kMiB), MemoryCeilingExceeded);
        const std::uint64_t held = memory::held();
        {
            const memory::Reservation small(10 * kMiB);
            EXPECT_EQ(memory::held(), held + 10 * kMiB);
        }
        EXPECT_EQ(memory::held(), held);
    }
    // The released picture's memory is kept for the next of its size, and
    // given back when another needs the room.
    EXPECT_NO_THROW(Picture(5000, 4000, 24));
}

TEST(Warnings, KeepEachTextOnceFromAnyThread)
{
    Warnings warnings;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&warnings, t] {
            for (int i = 0; i < 100; ++i)
                warnings.add("text " + std::to_string((i + t) % 3));
        });
    for (std::thread &thread : threads)
        thread.join();
    auto all = warnings.all();
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"text 0", "text 1", "text 2"}));
    Warnings other;
    other.add("text 1");
    other.add("text 3");
    warnings.add(other);
    EXPECT_EQ(warnings.all().size(), 4u);
    EXPECT_NE(missingRowsWarning(9, 19, 20).find("10"), std::string::npos);
    EXPECT_NE(missingRowsWarning(9, 19, 20).find("20"), std::string::npos);
}
