// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Saving to every kind of name a user may give, and what an interrupted
// save leaves behind.
#include "base/errors.h"
#include "picture/bmp.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace velmora;
namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeText(const fs::path &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string bytesOf(const Picture &p)
{
    const std::vector<std::uint8_t> bytes = encodeBmp(p);
    return {bytes.begin(), bytes.end()};
}

Picture smallPicture()
{
    Picture p(7, 3, 24);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x)
            p.setPixel(x, y, composeColour(30 * x, 80 * y, 9));
    return p;
}

#ifndef _WIN32
// Runs child in a process of its own and returns what it wrote to its pipe
// and how it ended.
struct ChildResult {
    std::string said;
    int status = 0;
};

ChildResult inChild(const std::function<void(int pipe)> &child)
{
    int ends[2];
    if (::pipe(ends) != 0)
        throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        child(ends[1]);
        ::_exit(0);
    }
    ::close(ends[1]);
    ChildResult result;
    char buffer[512];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        result.said.append(buffer, static_cast<std::size_t>(n));
    ::close(ends[0]);
    ::waitpid(pid, &result.status, 0);
    return result;
}

void say(int pipe, const std::string &text)
{
    if (::write(pipe, text.data(), text.size()) < 0)
        ::_exit(3);
}
#endif

#ifdef _WIN32
struct Child {
    HANDLE process;
};

// Starts this test program running InterruptedSave.DISABLED_TwoSavesUnderWay
// in folder, and returns once both its files are under way.
Child startTwoSaves(const fs::path &folder)
{
    ::SetEnvironmentVariableW(L"VELMORA_INTERRUPTED_SAVE", folder.c_str());
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine = std::wstring(L"\"") + self
        + L"\" --gtest_also_run_disabled_tests --gtest_filter=InterruptedSave.DISABLED_TwoSavesUnderWay";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!::CreatePipe(&read, &write, &inherit, 0))
        throw std::runtime_error("pipe");
    ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    const bool started = ::CreateProcessW(
        self, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    ::CloseHandle(write);
    ::SetEnvironmentVariableW(L"VELMORA_INTERRUPTED_SAVE", nullptr);
    if (!started)
        throw std::runtime_error("cannot start the test program again");
    ::CloseHandle(process.hThread);
    // The child says "ready" once its files exist; gtest's own lines come first.
    std::string said;
    char buffer[256];
    DWORD n = 0;
    while (said.find("ready") == std::string::npos && ::ReadFile(read, buffer, sizeof buffer, &n, nullptr)
        && n > 0)
        said.append(buffer, n);
    ::CloseHandle(read);
    return {process.hProcess};
}
#endif

// Symbolic links, where the system lets this user make them (Windows asks
// for a privilege).
bool makeLink(const fs::path &to, const fs::path &link)
{
    std::error_code error;
    fs::create_symlink(to, link, error);
    return !error;
}

class SaveTargets : public ::testing::Test {
protected:
    void SetUp() override { folder = test::freshFolder("velmora-files"); }
    void TearDown() override { fs::remove_all(folder); }

    std::vector<std::string> listing() const
    {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(folder))
            names.push_back(test::textOf(e.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder;
};

} // namespace

TEST_F(SaveTargets, EveryKindOfNameGetsThePictureAndKeepsItsKind)
{
    const Picture picture = smallPicture();
    const std::string expected = bytesOf(picture);
    struct Case {
        const char *name;
        // Makes what "target" names and says whether the case can run here.
        std::function<bool(const fs::path &)> prepare;
        std::function<void(const fs::path &)> check;
    };
    const Case cases[] = {
        {"a new name", [](const fs::path &) { return true; },
            [&](const fs::path &t) { EXPECT_EQ(readText(t), expected); }},
        {"an existing file, hard-linked",
            [](const fs::path &t) {
                writeText(t, "old");
                fs::create_hard_link(t, t.parent_path() / "other-name");
                return true;
            },
            [&](const fs::path &t) {
                EXPECT_EQ(readText(t), expected);
                // A replaced file is a new file: the other name keeps the old one.
                EXPECT_EQ(readText(t.parent_path() / "other-name"), "old");
            }},
        {"a link to a file",
            [](const fs::path &t) {
                writeText(t.parent_path() / "real", "old");
                return makeLink("real", t);
            },
            [&](const fs::path &t) {
                EXPECT_TRUE(fs::is_symlink(t));
                EXPECT_EQ(readText(t.parent_path() / "real"), expected);
            }},
        {"a link to a name that does not exist yet",
            [](const fs::path &t) {
#ifdef _WIN32
                // Windows tells where a link leads only once it leads somewhere.
                (void)t;
                return false;
#else
                fs::create_directory(t.parent_path() / "sub");
                return makeLink("sub/new", t);
#endif
            },
            [&](const fs::path &t) {
                EXPECT_TRUE(fs::is_symlink(t));
                EXPECT_EQ(readText(t.parent_path() / "sub" / "new"), expected);
                const fs::directory_iterator sub(t.parent_path() / "sub");
                EXPECT_EQ(std::distance(sub, fs::directory_iterator()), 1);
            }},
#ifndef _WIN32
        {"a device",
            [](const fs::path &t) {
                // The null device's numbers: what is written disappears.
                return ::mknod(t.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
            },
            [](const fs::path &t) { EXPECT_TRUE(fs::is_character_file(t)); }},
        {"a FIFO with a reader", [](const fs::path &t) { return ::mkfifo(t.c_str(), 0666) == 0; },
            [](const fs::path &t) { EXPECT_TRUE(fs::is_fifo(t)); }},
#endif
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path target = folder / "target";
        if (!c.prepare(target)) {
            std::cout << "not here: " << c.name << " (" << std::strerror(errno) << ")\n";
            continue;
        }
        std::vector<std::string> expectedListing = listing();
        if (!fs::exists(fs::symlink_status(target))) {
            expectedListing.push_back("target");
            std::sort(expectedListing.begin(), expectedListing.end());
        }
        std::string readBack;
        std::thread reader;
        if (fs::is_fifo(target))
            reader = std::thread([&] { readBack = readText(target); });
        writeBmpFile(picture, target.string());
        if (reader.joinable()) {
            reader.join();
            EXPECT_EQ(readBack, expected);
        }
        c.check(target);
        EXPECT_EQ(listing(), expectedListing) << "no temporary file is left";
    }
}

// A file the user may not write is refused, as writing it in place would
// be, and left untouched. Root may write anything, so the save is tried as
// the user nobody when the tests run as root. On Windows the file is marked
// read-only, which holds for every user.
TEST_F(SaveTargets, AFileTheUserMayNotWriteIsRefused)
{
    const fs::path target = folder / "read-only.bmp";
    writeText(target, "keep");
    fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(folder, fs::perms::all); // a folder the user may write

#ifdef _WIN32
    std::string said = "saved";
    try {
        writeBmpFile(smallPicture(), target.string());
    } catch (const FileCreateError &e) {
        said = e.what();
    }
#else
    const ChildResult result = inChild([&](int pipe) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        try {
            writeBmpFile(smallPicture(), target.string());
            say(pipe, "saved");
        } catch (const FileCreateError &e) {
            say(pipe, e.what());
        }
    });
    ASSERT_TRUE(WIFEXITED(result.status));
    if (WEXITSTATUS(result.status) == 2)
        GTEST_SKIP() << "cannot become another user here";
    const std::string &said = result.said;
#endif
    test::expectMessage(said, "ファイル \"" + target.string() + "\" を作成できません。", EACCES);
    EXPECT_EQ(readText(target), "keep");
    EXPECT_EQ(listing(), std::vector<std::string>{"read-only.bmp"});
    // Windows removes no read-only file, not even for the test's clean-up.
    fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
}

// Interrupted while its files are half written, the program removes them
// and ends by the signal: the old file stays as it was, no new one appears.
TEST_F(SaveTargets, AnInterruptedSaveLeavesNothingBehind)
{
#ifdef _WIN32
    // Whatever ends a Windows program (Ctrl-C, the console closing, Task
    // Manager) closes its files as TerminateProcess does.
    writeText(folder / "old.bmp", "old");
    const Child child = startTwoSaves(folder);
    EXPECT_EQ(listing().size(), 3u) << "two temporary files exist";
    ::TerminateProcess(child.process, 1);
    ::WaitForSingleObject(child.process, INFINITE);
    ::CloseHandle(child.process);
    EXPECT_EQ(listing(), std::vector<std::string>{"old.bmp"});
    EXPECT_EQ(readText(folder / "old.bmp"), "old");
#else
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove_all(folder);
        fs::create_directories(folder);
        writeText(folder / "old.bmp", "old");
        const Picture picture = smallPicture();

        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Two files under way at once, as in a batch run.
            BmpFileWriter replacing((folder / "old.bmp").string(), picture, picture.height());
            BmpFileWriter creating((folder / "new.bmp").string(), picture, picture.height());
            replacing.write(0, picture);
            if (::write(ready[1], "r", 1) != 1)
                ::_exit(3);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        EXPECT_EQ(listing().size(), 3u) << "two temporary files exist";
        ::kill(pid, signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(listing(), std::vector<std::string>{"old.bmp"});
        EXPECT_EQ(readText(folder / "old.bmp"), "old");
    }
#endif
}

#ifdef _WIN32
// The part of AnInterruptedSaveLeavesNothingBehind that is interrupted,
// started by it in a process of its own.
TEST(InterruptedSave, DISABLED_TwoSavesUnderWay)
{
    const char *folder = std::getenv("VELMORA_INTERRUPTED_SAVE");
    if (!folder)
        GTEST_SKIP() << "run by AnInterruptedSaveLeavesNothingBehind";
    const Picture picture = smallPicture();
    // Two files under way at once, as in a batch run.
    BmpFileWriter replacing(test::textOf(test::pathOf(folder) / "old.bmp"), picture, picture.height());
    BmpFileWriter creating(test::textOf(test::pathOf(folder) / "new.bmp"), picture, picture.height());
    replacing.write(0, picture);
    std::cout << "ready" << std::endl;
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

// The null device is written in place: nothing appears beside it, and the
// save succeeds.
TEST_F(SaveTargets, TheNullDeviceTakesThePicture)
{
    writeBmpFile(smallPicture(), "NUL");
    const fs::path current = fs::current_path();
    fs::current_path(folder);
    writeBmpFile(smallPicture(), "nul");
    fs::current_path(current);
    EXPECT_TRUE(listing().empty());
}
#endif
