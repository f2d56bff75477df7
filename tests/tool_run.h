// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Runs the velmora-cli program itself (VELMORA_CLI, under
// VELMORA_CLI_EMULATOR when built for another processor), with its own
// standard streams (tool_run_posix.cpp, tool_run_windows.cpp).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace velmora::test {

// Why the program's memory cannot be limited (and its peak measured) in this build, or "".
#if defined(__SANITIZE_ADDRESS__)
constexpr const char *kNoMemoryLimit = "AddressSanitizer needs more address space than the limit leaves";
#elif defined(_WIN32)
constexpr const char *kNoMemoryLimit = "limiting a program's memory takes RLIMIT_AS, which is POSIX";
#elif defined(VELMORA_CLI_EMULATOR)
constexpr const char *kNoMemoryLimit = "an emulated program's memory lies outside the limit";
#else
constexpr const char *kNoMemoryLimit = "";
#endif

// What a run of the velmora-cli program gave.
struct ToolRun {
    int status = -1; // the exit status, or -1 when it did not exit
    std::string out, err;
    long long peakKiB = 0; // the largest resident memory it had, where the system tells (POSIX)
};

// Runs the program with input on its standard input and its standard output
// on a pipe, or on the file outputPath. beforeStart runs in the child
// process before the program starts (to set limits, say); only POSIX
// systems have such a moment.
ToolRun runTool(const std::vector<std::string> &args, const std::string &input = "",
    const char *outputPath = nullptr, const std::function<void()> &beforeStart = {});

} // namespace velmora::test
