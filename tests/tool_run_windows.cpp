// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tool_run.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include <windows.h>

namespace velmora::test {

namespace {

// The first call only measures, the second fills. The size is passed, so no terminating null is
// counted, and an empty string gives an empty text.
std::wstring wide(const std::string &utf8)
{
    const int size = static_cast<int>(utf8.size());
    std::wstring text(
        static_cast<std::size_t>(::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0)), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, text.data(), static_cast<int>(text.size()));
    return text;
}

// An argument as the program's command-line parsing (CommandLineToArgvW)
// reads it back: quoted, with backslashes doubled only before a quote.
std::wstring quoted(const std::wstring &arg)
{
    // An empty argument needs its quotes, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring q = L"\"";
    for (auto it = arg.begin();; ++it) {
        std::size_t backslashes = 0;
        for (; it != arg.end() && *it == L'\\'; ++it)
            ++backslashes;
        if (it == arg.end()) {
            q.append(backslashes * 2, L'\\');
            break;
        }
        // Before a quote, one more backslash escapes the quote itself: one backslash and a quote
        // become three and a quote. Before other characters the run stays as it is.
        q.append(*it == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        q.push_back(*it);
    }
    return q + L'"';
}

// A pipe whose one end the child inherits.
struct Pipe {
    HANDLE read = nullptr, write = nullptr;

    // Both ends start out inheritable, then this process's end is taken back; a child holding its
    // own in.write would never see its input end. Nothing here closes the handles: runTool and
    // readAll do.
    explicit Pipe(bool childReads)
    {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        if (!::CreatePipe(&read, &write, &inherit, 0))
            throw std::runtime_error("pipe");
        ::SetHandleInformation(childReads ? write : read, HANDLE_FLAG_INHERIT, 0);
    }
};

std::string readAll(HANDLE pipe)
{
    std::string text;
    char buffer[65536];
    DWORD n = 0;
    // Once the last write handle is closed, ReadFile fails with a broken pipe, which is the normal
    // end here.
    while (::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0)
        text.append(buffer, n);
    ::CloseHandle(pipe);
    return text;
}

} // namespace

ToolRun runTool(const std::vector<std::string> &args, const std::string &input, const char *outputPath,
    const std::function<void()> &beforeStart)
{
    if (beforeStart)
        throw std::logic_error("a Windows process has no moment before its program starts");
    Pipe in(true), out(false), err(false);
    HANDLE output = out.write;
    if (outputPath) {
        // The handle must be inheritable to serve as the child's standard output, and the file
        // must already exist.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        output = ::CreateFileW(wide(outputPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
            &inherit, OPEN_EXISTING, 0, nullptr);
    }
    const std::wstring program = wide(VELMORA_CLI);
    std::wstring commandLine = quoted(program);
    for (const std::string &a : args)
        commandLine += L" " + quoted(wide(a));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.read;
    startup.hStdOutput = output;
    startup.hStdError = err.write;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the mutable string's own buffer.
    const bool started = ::CreateProcessW(
        program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    // The child has its ends now; without closing ours, no pipe would end.
    for (HANDLE h : {in.read, out.write, err.write})
        ::CloseHandle(h);
    if (outputPath)
        ::CloseHandle(output);
    if (!started) {
        for (HANDLE h : {in.write, out.read, err.read})
            ::CloseHandle(h);
        throw std::runtime_error("cannot start " + std::string(VELMORA_CLI));
    }
    std::thread feed([&] {
        DWORD n = 0;
        if (!input.empty()
            && !::WriteFile(in.write, input.data(), static_cast<DWORD>(input.size()), &n, nullptr))
            ADD_FAILURE() << "standard input not taken";
        ::CloseHandle(in.write);
    });
    ToolRun run;
    // Both outputs are drained at once; read in turn, a full error pipe would stall the program
    // while this process waited on the other.
    std::thread errors([&] { run.err = readAll(err.read); });
    run.out = readAll(out.read);
    errors.join();
    feed.join();
    ::WaitForSingleObject(process.hProcess, INFINITE);
    // Asked only after the wait, since a running process reports STILL_ACTIVE. The cast makes a
    // code above INT_MAX negative: 0xC0000005 gives -1073741819.
    DWORD status = 0;
    if (::GetExitCodeProcess(process.hProcess, &status))
        run.status = static_cast<int>(status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return run;
}

} // namespace velmora::test
