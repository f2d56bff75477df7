// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Saving to every kind of name a user may give, and what an interrupted
// save leaves behind.
#include "base/errors.h"
#include "base/file.h"
#include "codecs/bmp.h"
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
#include <climits>

#include <fcntl.h>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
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
#else
// Forks a child with two saves of a small picture under way in folder, one
// replacing old.bmp and one making new.bmp, and returns once both its files
// exist; the child then waits for the signal that ends it.
pid_t startTwoSaves(const fs::path &folder)
{
    int ready[2];
    if (::pipe(ready) != 0)
        throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork");
    if (pid == 0) {
        // A signal that dumps core leaves no core file in the test's folder.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        const Picture picture = smallPicture();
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
    const bool started = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!started)
        throw std::runtime_error("the child's saves did not start");
    return pid;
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
    // Every signal that ends a program unless caught, those that dump core
    // among them.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM,
             SIGPROF, SIGPIPE, SIGRTMIN}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove_all(folder);
        fs::create_directories(folder);
        writeText(folder / "old.bmp", "old");
        const pid_t pid = startTwoSaves(folder);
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

#ifndef _WIN32
// A process killed outright runs no handler: its temporary files stay until
// whoever runs the batch removes them, and only them.
TEST_F(SaveTargets, WhatAKilledSaveLeftIsRemovedAndNothingElse)
{
    writeText(folder / "old.bmp", "old");
    const std::vector<std::string> others{".old.bmp.velmora-0000000g.tmp", ".old.bmp.velmora-00000000.tmp.keep",
        ".old.bmpx.velmora-00000000.tmp", "old.bmp.velmora-00000000.tmp", ".other.bmp.velmora-00000000.tmp"};
    for (const std::string &name : others)
        writeText(folder / name, "theirs");
    const pid_t pid = startTwoSaves(folder);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ASSERT_EQ(listing().size(), 1u + others.size() + 2u) << "the killed save's two temporary files stay";

    EXPECT_EQ(file::removeLeftoverTemporaries({(folder / "old.bmp").string(), (folder / "missing" / "x.bmp").string(),
                  (folder / "new.bmp").string()}),
        2);
    std::vector<std::string> left = others;
    left.push_back("old.bmp");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(listing(), left);
    EXPECT_EQ(readText(folder / "old.bmp"), "old");
}
#endif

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

#ifndef _WIN32
namespace {

// Runs save in a child process as the given user, with the given groups,
// and returns what it said: "saved", the failure's message, or "no user"
// when this process may not become that user (it is not root).
std::string saveAs(uid_t user, gid_t group, std::vector<gid_t> groups, const std::function<void()> &save)
{
    const ChildResult result = inChild([&](int pipe) {
        if (::geteuid() != 0 || ::setgroups(groups.size(), groups.data()) != 0 || ::setgid(group) != 0
            || ::setuid(user) != 0) {
            say(pipe, "no user");
            return;
        }
        try {
            save();
            say(pipe, "saved");
        } catch (const std::exception &e) {
            say(pipe, e.what());
        }
    });
    return result.said;
}

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

struct stat statOf(const fs::path &path)
{
    struct stat st { };
    ::stat(path.c_str(), &st);
    return st;
}

// A POSIX access-control list as Linux stores it in its extended attribute:
// a version, then entries of tag, permissions and id, sorted by tag.
std::string accessList(std::initializer_list<std::array<std::uint32_t, 3>> entries)
{
    std::string blob;
    const auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            blob += static_cast<char>(value >> (8 * i));
    };
    put(2, 4);
    for (const auto &[tag, permissions, id] : entries) {
        put(tag, 2);
        put(permissions, 2);
        put(id, 4);
    }
    return blob;
}

std::string attribute(const fs::path &path, const char *name)
{
    std::string value(4096, '\0');
    const ssize_t n = ::getxattr(path.c_str(), name, value.data(), value.size());
    return n < 0 ? "(none)" : value.substr(0, static_cast<std::size_t>(n));
}

} // namespace

// A name that is one of the program's own descriptors is written where the
// descriptor stands, so that what came before and what comes after stay:
// `{ echo header; velmora-cli convert x.bmp /dev/stdout; } > log`.
TEST_F(SaveTargets, ANameOfAnOpenDescriptorIsWrittenWhereItStands)
{
    const Picture picture = smallPicture();
    const std::string expected = bytesOf(picture);
    for (const std::string name : {"/dev/stdout", "/dev/stderr", "/dev/fd/7", "/proc/self/fd/7"}) {
        SCOPED_TRACE(name);
        const fs::path log = folder / "log";
        writeText(log, "");
        const ChildResult result = inChild([&](int pipe) {
            const int fd = ::open(log.c_str(), O_WRONLY);
            for (int target : {1, 2, 7})
                ::dup2(fd, target);
            if (::write(7, "header", 6) != 6)
                ::_exit(3);
            try {
                writeBmpFile(picture, name);
                writeBmpFile(picture, name); // a second picture follows the first
                say(pipe, "saved");
            } catch (const std::exception &e) {
                say(pipe, e.what());
            }
            if (::write(7, "trailer", 7) != 7)
                ::_exit(3);
        });
        EXPECT_EQ(result.said, "saved");
        EXPECT_EQ(readText(log), "header" + expected + expected + "trailer");
        EXPECT_EQ(listing(), std::vector<std::string>{"log"}) << "no temporary or stray file";
    }
}

// Replacing a private file never lets another user open the new contents:
// a user who watches the folder and opens every file that appears in it
// gets none of them, however often the file is saved.
TEST_F(SaveTargets, AReplacedPrivateFileIsNeverOpenToOthers)
{
    const fs::path target = folder / "private.bmp";
    writeText(target, "old");
    ::chmod(target.c_str(), 0600);
    ::chmod(folder.c_str(), 0755);
    const mode_t umask = ::umask(0); // the most open a new file can be
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t watcher = ::fork();
    if (watcher == 0) {
        if (::geteuid() != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0)
            ::_exit(2);
        const int watch = ::inotify_init1(0);
        ::inotify_add_watch(watch, folder.c_str(), IN_CREATE);
        if (::write(ready[1], "r", 1) != 1)
            ::_exit(3);
        int seen = 0, opened = 0;
        alignas(inotify_event) char events[4096];
        for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
            for (char *p = events; p < events + n;) {
                const auto *event = reinterpret_cast<inotify_event *>(p);
                p += sizeof(inotify_event) + event->len;
                if (event->len == 0 || std::string(event->name) == "done")
                    goto finished;
                ++seen;
                const int fd = ::open((folder / event->name).c_str(), O_RDONLY);
                if (fd >= 0) {
                    ++opened;
                    ::close(fd);
                }
            }
        }
    finished:
        const int counts[2] = {seen, opened};
        if (::write(report[1], counts, sizeof counts) != sizeof counts)
            ::_exit(3);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(report[1]);
    char byte = 0;
    const bool watching = ::read(ready[0], &byte, 1) == 1;
    for (int i = 0; watching && i < 30; ++i)
        writeBmpFile(smallPicture(), target.string());
    writeText(folder / "done", "");
    int counts[2] = {0, 0};
    const bool reported = ::read(report[0], counts, sizeof counts) == sizeof counts;
    ::waitpid(watcher, nullptr, 0);
    ::umask(umask);
    if (!reported)
        GTEST_SKIP() << "cannot watch as another user here";
    EXPECT_GE(counts[0], 1) << "the watcher saw the temporary files";
    EXPECT_EQ(counts[1], 0) << "another user opened the new contents";
    EXPECT_EQ(statOf(target).st_mode & 07777, 0600u);
}

// A member of a file's group who replaces another member's file keeps its
// group and mode, so the others in the group keep their access.
TEST_F(SaveTargets, AReplacedSharedFileKeepsItsGroup)
{
    constexpr gid_t kTeam = 4242;
    const fs::path target = folder / "shared.bmp";
    writeText(target, "old");
    ::chmod(folder.c_str(), 0777);
    if (::chown(target.c_str(), 4243, kTeam) != 0)
        GTEST_SKIP() << "cannot give files away here";
    ::chmod(target.c_str(), 0660);
    const std::string said = saveAs(
        kNobody, kNoGroup, {kNoGroup, kTeam}, [&] { writeBmpFile(smallPicture(), target.string()); });
    ASSERT_EQ(said, "saved");
    const struct stat st = statOf(target);
    EXPECT_EQ(st.st_gid, kTeam);
    EXPECT_EQ(st.st_uid, kNobody) << "only root gives a file away";
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(readText(target), bytesOf(smallPicture()));
}

// The access-control list and the other extended attributes of a replaced
// file come with it, so that nobody gains or loses access by a save.
TEST_F(SaveTargets, AReplacedFileKeepsItsAccessListAndAttributes)
{
    const fs::path target = folder / "listed.bmp";
    writeText(target, "old");
    ::chmod(target.c_str(), 0600);
    // Owner read and write, the user nobody read, no one else anything.
    const std::string list
        = accessList({{0x01, 6, ~0u}, {0x02, 4, kNobody}, {0x04, 0, ~0u}, {0x10, 4, ~0u}, {0x20, 0, ~0u}});
    if (::setxattr(target.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) != 0
        || ::setxattr(target.c_str(), "user.velmora.note", "kept", 4, 0) != 0)
        GTEST_SKIP() << "no access lists or extended attributes here (" << std::strerror(errno) << ")";
    const mode_t mode = statOf(target).st_mode & 07777;
    writeBmpFile(smallPicture(), target.string());
    EXPECT_EQ(attribute(target, "system.posix_acl_access"), list);
    EXPECT_EQ(attribute(target, "user.velmora.note"), "kept");
    EXPECT_EQ(statOf(target).st_mode & 07777, mode);
    EXPECT_EQ(readText(target), bytesOf(smallPicture()));
}

// A file the user may write, in a folder where no temporary file can be
// made or no file replaced, is written in place, as `cat > file` would.
TEST_F(SaveTargets, AWritableFileThatCannotBeReplacedIsWrittenInPlace)
{
    struct Case {
        const char *name;
        uid_t fileOwner, folderOwner;
        mode_t fileMode, folderMode;
    };
    const Case cases[] = {
        {"the user's own file in a folder the user may not write", kNobody, kNobody, 0644, 0555},
        {"another user's open file in a folder with the sticky bit", 0, 0, 0666, 01777},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path target = folder / "target.bmp";
        writeText(target,
            "a much longer old content than the picture's, which must not show at the end"
                + std::string(4096, 'x'));
        const ino_t inode = statOf(target).st_ino;
        if (::chown(target.c_str(), c.fileOwner, kNoGroup) != 0
            || ::chown(folder.c_str(), c.folderOwner, kNoGroup) != 0)
            GTEST_SKIP() << "cannot give files away here";
        ::chmod(target.c_str(), c.fileMode);
        ::chmod(folder.c_str(), c.folderMode);
        const std::string said
            = saveAs(kNobody, kNoGroup, {kNoGroup}, [&] { writeBmpFile(smallPicture(), target.string()); });
        if (said == "no user")
            GTEST_SKIP() << "cannot become another user here";
        EXPECT_EQ(said, "saved");
        EXPECT_EQ(readText(target), bytesOf(smallPicture()));
        EXPECT_EQ(statOf(target).st_ino, inode) << "the same file, written in place";
        EXPECT_EQ(statOf(target).st_uid, c.fileOwner);
        EXPECT_EQ(listing(), std::vector<std::string>{"target.bmp"});
        ::chmod(folder.c_str(), 0700);
    }
}

// Names at the system's limits: a path a few bytes short of PATH_MAX and a
// name of NAME_MAX bytes, for which the temporary name is longer.
TEST_F(SaveTargets, NamesAtTheSystemsLimitsAreSaved)
{
    // Folders of up to 200 bytes down to where a name of 250 bytes fills
    // the path to two bytes short of PATH_MAX.
    constexpr std::size_t kPath = PATH_MAX - 2, kName = 250;
    fs::path deep = folder;
    while (deep.native().size() + 1 + kName + 1 < kPath) {
        const std::size_t room = kPath - (deep.native().size() + 1 + kName) - 1;
        deep /= std::string(std::min<std::size_t>(room, 200), 'd');
        fs::create_directory(deep);
    }
    const std::string cases[] = {(deep / std::string(kPath - deep.native().size() - 1, 'n')).string(),
        (folder / std::string(NAME_MAX, 'm')).string()};
    for (const std::string &target : cases) {
        SCOPED_TRACE(target.size());
        ASSERT_LT(target.size(), static_cast<std::size_t>(PATH_MAX));
        writeBmpFile(smallPicture(), target); // a new file
        writeBmpFile(smallPicture(), target); // and replacing it
        std::ifstream in(target, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytesOf(smallPicture()));
    }
}

// A FIFO that nobody reads is given up on after the time allowed, with a
// message, where the program's user cannot interrupt the wait.
TEST_F(SaveTargets, AFifoNobodyReadsIsGivenUpOn)
{
    const fs::path target = folder / "fifo";
    ASSERT_EQ(::mkfifo(target.c_str(), 0666), 0);
    file::limitWaitForReaders(100);
    std::string said = "saved";
    try {
        writeBmpFile(smallPicture(), target.string());
    } catch (const FileCreateError &e) {
        said = e.what();
    }
    file::limitWaitForReaders(-1);
    EXPECT_EQ(
        said, "ファイル \"" + target.string() + "\" を作成できません。no program is reading from this FIFO");
    EXPECT_TRUE(fs::is_fifo(target));
}
#endif
