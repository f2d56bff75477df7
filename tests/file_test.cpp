// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Saving to every kind of name a user may give, and what an interrupted
// save leaves behind.
#include "base/errors.h"
#include "picture/bmp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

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

class SaveTargets : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("velmora-files-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::vector<std::string> listing() const
    {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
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
                fs::create_symlink("real", t);
                return true;
            },
            [&](const fs::path &t) {
                EXPECT_TRUE(fs::is_symlink(t));
                EXPECT_EQ(readText(t.parent_path() / "real"), expected);
            }},
        {"a link to a name that does not exist yet",
            [](const fs::path &t) {
                fs::create_directory(t.parent_path() / "sub");
                fs::create_symlink("sub/new", t);
                return true;
            },
            [&](const fs::path &t) {
                EXPECT_TRUE(fs::is_symlink(t));
                EXPECT_EQ(readText(t.parent_path() / "sub" / "new"), expected);
                const fs::directory_iterator sub(t.parent_path() / "sub");
                EXPECT_EQ(std::distance(sub, fs::directory_iterator()), 1);
            }},
        {"a device",
            [](const fs::path &t) {
                // The null device's numbers: what is written disappears.
                return ::mknod(t.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
            },
            [](const fs::path &t) { EXPECT_TRUE(fs::is_character_file(t)); }},
        {"a FIFO with a reader", [](const fs::path &t) { return ::mkfifo(t.c_str(), 0666) == 0; },
            [](const fs::path &t) { EXPECT_TRUE(fs::is_fifo(t)); }},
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
// the user nobody when the tests run as root.
TEST_F(SaveTargets, AFileTheUserMayNotWriteIsRefused)
{
    const fs::path target = folder / "read-only.bmp";
    writeText(target, "keep");
    fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(folder, fs::perms::all); // a folder the user may write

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
    EXPECT_EQ(result.said, "ファイル \"" + target.string() + "\" を作成できません。" + std::strerror(EACCES));
    EXPECT_EQ(readText(target), "keep");
    EXPECT_EQ(listing(), std::vector<std::string>{"read-only.bmp"});
}

// Interrupted while its files are half written, the program removes them
// and ends by the signal: the old file stays as it was, no new one appears.
TEST_F(SaveTargets, AnInterruptedSaveLeavesNothingBehind)
{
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
}
