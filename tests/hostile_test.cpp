// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Every hand-made hostile file through info, convert and copy, as a
// stranger's file reaches the batch tool: under an address-space limit,
// each must load, warn or be refused as its entry says, with the reason it
// names, and within 1.5 times its decoded picture and 96 MiB of memory.
#include "hostile/hostile_files.h"
#include "test_files.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace velmora::test {

namespace {

namespace fs = std::filesystem;

// A stranger's machine may have any memory; this one gives 4 GiB of address
// space, which the largest picture a file may claim (2^29 pixels of 8
// bytes) would take whole.
constexpr std::uint64_t kAddressSpace = std::uint64_t{4} << 30;
constexpr std::uint64_t kOverhead = std::uint64_t{96} << 20;
constexpr std::uint64_t kLargePicture = std::uint64_t{64} << 20;

const char *outcomeName(HostileFile::Outcome outcome)
{
    switch (outcome) {
    case HostileFile::Outcome::Loads:
        return "loads";
    case HostileFile::Outcome::Warns:
        return "warns";
    case HostileFile::Outcome::Refused:
        break;
    }
    return "refused";
}

class HostileFiles : public ::testing::TestWithParam<HostileFile> {
protected:
    void SetUp() override { dir = freshFolder("velmora-hostile"); }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_P(HostileFiles, EndAsTheySayWithinTheirMemory)
{
    const HostileFile &file = GetParam();
    // What such a file tests is its memory and time, which only a native
    // build without sanitizers shows; decoding hundreds of megapixels under
    // an emulator or a sanitizer takes many minutes and shows nothing more.
    if (*kNoMemoryLimit && file.pictureBytes > kLargePicture)
        GTEST_SKIP() << kNoMemoryLimit;
    const fs::path in = dir / file.name;
    writeFile(in, file.bytes);
    struct Command {
        std::vector<std::string> args;
        HostileFile::Outcome outcome;
    };
    const std::string out = textOf(dir / ("out-" + file.name));
    const std::vector<Command> commands = {
        {{"info", textOf(in)}, file.infoOutcome},
        {{"convert", textOf(in), out}, file.outcome},
        {{"copy", textOf(in), out}, file.outcome},
    };
    for (const Command &command : commands) {
        SCOPED_TRACE(command.args[0] + " of " + file.name + ", which " + outcomeName(command.outcome));
        const ToolRun run = runTool(command.args, "", nullptr, [] {
            ::setenv("LANG", "C.UTF-8", 1);
            ::unsetenv("LANGUAGE");
            ::unsetenv("LC_ALL");
            ::unsetenv("LC_MESSAGES");
            ::unsetenv("VELMORA_MAX_MEMORY");
#ifndef _WIN32
            if (!*kNoMemoryLimit) {
                const rlimit limit{static_cast<rlim_t>(kAddressSpace), static_cast<rlim_t>(kAddressSpace)};
                ::setrlimit(RLIMIT_AS, &limit);
            }
#endif
        });
        const bool warned = run.err.find("警告") != std::string::npos;
        switch (command.outcome) {
        case HostileFile::Outcome::Loads:
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_FALSE(warned) << run.err;
            break;
        case HostileFile::Outcome::Warns:
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(warned) << run.err;
            break;
        case HostileFile::Outcome::Refused:
            EXPECT_EQ(run.status, 1) << run.err;
            break;
        }
        if (command.outcome != HostileFile::Outcome::Loads) {
            EXPECT_NE(run.err.find(file.reason), std::string::npos) << run.err;
        }
        if (!*kNoMemoryLimit) {
            const std::uint64_t peak = static_cast<std::uint64_t>(run.peakKiB) << 10;
            EXPECT_LE(peak, file.pictureBytes * 3 / 2 + kOverhead)
                << "peak " << (peak >> 20) << " MiB for a picture of " << (file.pictureBytes >> 20) << " MiB";
        }
    }
}

std::string caseName(const ::testing::TestParamInfo<HostileFile> &info)
{
    std::string name;
    for (const char c : info.param.name)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryClass, HostileFiles, ::testing::ValuesIn(hostileFiles()), caseName);
// A list may be empty while a format has no hostile class of its own.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HostileFiles);

} // namespace

} // namespace velmora::test
