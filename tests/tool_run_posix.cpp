// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tool_run.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::test {

namespace {

// Reads to end of file, which a pipe gives only once every copy of its write end is closed. It
// closes fd itself, so the caller must not.
std::string readAll(int fd)
{
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

} // namespace

ToolRun runTool(const std::vector<std::string> &args, const std::string &input, const char *outputPath,
    const std::function<void()> &beforeStart)
{
    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0)
        throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        if (outputPath)
            ::dup2(::open(outputPath, O_WRONLY), 1);
        else
            ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // A copy of in[1] left open here would keep the program from ever seeing its input end.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            ::close(fd);
        if (beforeStart)
            beforeStart();
        std::vector<std::string> words;
#ifdef VELMORA_CLI_EMULATOR
        std::istringstream emulator(VELMORA_CLI_EMULATOR);
        for (std::string word; emulator >> word;)
            words.push_back(word);
#endif
        words.push_back(VELMORA_CLI);
        words.insert(words.end(), args.begin(), args.end());
        // These point into words, which must not change from here on.
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(w.data());
        // execvp returns only on failure; _exit then gives status 127 without running exit
        // handlers copied from the test process.
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    for (int fd : {in[0], out[1], err[1]})
        ::close(fd);
    // A separate thread writes the input, since a program that fills its output pipe before taking
    // all its input would otherwise deadlock with this process.
    std::thread feed([&] {
        if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0)
            ADD_FAILURE() << "standard input not taken";
        ::close(in[1]);
    });
    ToolRun run;
    std::thread errors([&] { run.err = readAll(err[0]); });
    run.out = readAll(out[0]);
    errors.join();
    feed.join();
    // wait4 gives the status and the usage of this one child; a program ended by a signal leaves
    // status -1.
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKiB = usage.ru_maxrss;
    return run;
}

} // namespace velmora::test
