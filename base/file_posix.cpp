// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The file layer on POSIX systems (Linux first: sync_file_range and
// posix_fadvise are hints that other systems may lack).
#include "base/file.h"

#include "base/errors.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace velmora::file {

namespace {

// strerror_r comes in two flavours: the GNU one returns the text, the POSIX
// one fills the buffer.
[[maybe_unused]] const char *reasonText(int, const char *buffer)
{
    return buffer;
}
[[maybe_unused]] const char *reasonText(const char *text, const char *)
{
    return text;
}

std::string reasonOf(int error)
{
    char buffer[256] = "";
    return reasonText(::strerror_r(error, buffer, sizeof buffer), buffer);
}

int descriptor(std::intptr_t handle)
{
    return static_cast<int>(handle);
}

// ---------------------------------------------------------------------------
// Temporary files that a signal must not leave behind.
//
// The handler may run at any moment on any thread, so it touches nothing but
// these fixed arrays and lock-free atomics, and calls only unlink, signal and
// raise. Paths are only written while `registering` is non-zero; the handler
// first sets `dying`, which stops new registrations, then waits for those
// under way. A registering thread blocks the signals meanwhile, so the
// handler never waits on its own thread.

constexpr int kSlots = 1024;
constexpr std::size_t kPathBytes = PATH_MAX;

enum SlotState : int { kFree, kClaimed, kLive };

std::array<std::atomic<int>, kSlots> slotStates{};
char slotPaths[kSlots][kPathBytes];
std::atomic<int> registering{0};
std::atomic<bool> dying{false};

constexpr std::array kCleanupSignals{SIGINT, SIGTERM, SIGHUP};

extern "C" void removeTemporariesAndDie(int signal)
{
    dying.store(true);
    while (registering.load() != 0) { }
    for (int i = 0; i < kSlots; ++i)
        if (slotStates[i].load() == kLive)
            ::unlink(slotPaths[i]);
    // Die of the same signal, as if nothing had caught it: the signal is
    // blocked while this handler runs and arrives as soon as it returns.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void installSignalHandlers()
{
    struct sigaction action { };
    action.sa_handler = removeTemporariesAndDie;
    sigemptyset(&action.sa_mask);
    for (int s : kCleanupSignals)
        sigaddset(&action.sa_mask, s);
    for (int s : kCleanupSignals) {
        // A signal the program was told to ignore (nohup) stays ignored.
        struct sigaction old { };
        if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
            ::sigaction(s, &action, nullptr);
    }
    struct sigaction ignore { };
    ignore.sa_handler = SIG_IGN;
    struct sigaction old { };
    if (::sigaction(SIGXFSZ, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
        ::sigaction(SIGXFSZ, &ignore, nullptr);
}

void prepareSignals()
{
    static std::once_flag once;
    std::call_once(once, installSignalHandlers);
}

// Blocks the cleanup signals on this thread and counts it as registering.
class RegistrationGuard {
public:
    RegistrationGuard()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int s : kCleanupSignals)
            sigaddset(&set, s);
        ::pthread_sigmask(SIG_BLOCK, &set, &old_);
        ++registering;
    }
    ~RegistrationGuard()
    {
        --registering;
        ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    RegistrationGuard(const RegistrationGuard &) = delete;
    RegistrationGuard &operator=(const RegistrationGuard &) = delete;

private:
    sigset_t old_;
};

void unregister(int slot)
{
    if (slot >= 0)
        slotStates[static_cast<std::size_t>(slot)].store(kFree);
}

// Creates path exclusively (mode 0666 less the umask) and records it for the
// handler. Returns the descriptor, or -1 with errno set.
int createRegistered(const std::string &path, int &slot)
{
    slot = -1;
    if (path.size() >= kPathBytes) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const RegistrationGuard guard;
    if (dying.load()) {
        errno = EINTR;
        return -1;
    }
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (slotStates[i].compare_exchange_strong(expected, kClaimed)) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        errno = EMFILE;
        return -1;
    }
    const auto s = static_cast<std::size_t>(slot);
    std::memcpy(slotPaths[s], path.c_str(), path.size() + 1);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        unregister(slot);
        slot = -1;
        errno = error;
        return -1;
    }
    slotStates[s].store(kLive);
    return fd;
}

// ---------------------------------------------------------------------------
// Names.

std::string folderOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// At most max bytes of a UTF-8 name, never cutting a character in two.
std::string shortened(const std::string &name, std::size_t max)
{
    if (name.size() <= max)
        return name;
    std::size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return name.substr(0, end);
}

// The file that path finally names: symbolic links followed one by one,
// even to a name that does not exist yet. Returns false with errno set for a
// loop of links.
bool followLinks(const std::string &path, std::string &target)
{
    target = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st { };
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true; // what stat or open say about it comes later
        std::vector<char> link(PATH_MAX + 1);
        const ssize_t length = ::readlink(target.c_str(), link.data(), link.size() - 1);
        if (length < 0)
            return true;
        const std::string to(link.data(), static_cast<std::size_t>(length));
        target = to.front() == '/' ? to : folderOf(target) + "/" + to;
    }
    errno = ELOOP;
    return false;
}

// A new file beside target under a name no one else uses, recorded for the
// signal handler. Returns the descriptor, or -1 with errno set.
int createTemporaryBeside(const std::string &target, std::string &temporary, int &slot)
{
    // The suffix never pushes the name past NAME_MAX.
    const std::string stem = folderOf(target) + "/." + shortened(nameOf(target), 200) + ".velmora-";
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "%08x.tmp", static_cast<unsigned>(entropy()));
        temporary = stem + suffix;
        const int fd = createRegistered(temporary, slot);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

// ---------------------------------------------------------------------------

InputFile::InputFile(const std::string &path)
{
    if (path == kStandardStream) {
        handle_ = STDIN_FILENO;
        owned_ = false;
        return; // read as a stream, whatever it is
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw FileOpenError(path, reasonOf(errno));
    handle_ = fd;
    struct stat st { };
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        throw FileOpenError(path, reasonOf(error));
    }
    positional_ = S_ISREG(st.st_mode);
    if (positional_) {
        size_ = static_cast<std::uint64_t>(st.st_size);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
}

InputFile::~InputFile()
{
    if (owned_)
        ::close(descriptor(handle_));
}

std::size_t InputFile::readAt(std::uint64_t offset, std::uint8_t *out, std::size_t count) const
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n
            = ::pread(descriptor(handle_), out + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw StreamReadError();
        if (n == 0)
            break; // the file ended (or shrank while we read it)
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::size_t InputFile::read(std::uint8_t *out, std::size_t count)
{
    for (;;) {
        const ssize_t n = ::read(descriptor(handle_), out, count);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            throw StreamReadError();
    }
}

// ---------------------------------------------------------------------------

OutputFile::OutputFile(const std::string &path) : path_(path)
{
    prepareSignals();
    if (path == kStandardStream) {
        handle_ = STDOUT_FILENO;
        owned_ = false;
        inOrder_ = true;
        return;
    }
    struct stat st { };
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            fail(EISDIR);
        if (!S_ISREG(st.st_mode)) {
            // Opened by its name as given: the system follows links that
            // cannot be followed by name, such as /dev/stdout to a pipe.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (fd < 0)
                fail(errno);
            handle_ = fd;
            inOrder_ = true;
            return;
        }
        // Replacing a file the user may not write would overrule its mode.
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
            fail(errno);
        replacing_ = true;
    } else if (errno != ENOENT) {
        fail(errno);
    }
    if (!followLinks(path, target_))
        fail(errno);

    const int fd = createTemporaryBeside(target_, temporary_, registration_);
    if (fd < 0) {
        const int error = errno;
        temporary_.clear(); // nothing was created under it
        fail(error);
    }
    handle_ = fd;
    if (replacing_) {
        // Best effort: the owner may be someone else, which only root can keep.
        (void)::fchown(fd, st.st_uid, st.st_gid);
        if (::fchmod(fd, st.st_mode & 07777) != 0) {
            const int error = errno;
            release(); // no destructor runs for a constructor that throws
            fail(error);
        }
    }
}

OutputFile::~OutputFile()
{
    release();
}

void OutputFile::release() noexcept
{
    // Closed before it is removed, as some systems require.
    if (owned_ && handle_ >= 0)
        ::close(descriptor(handle_));
    handle_ = -1;
    if (!committed_ && !temporary_.empty())
        ::unlink(temporary_.c_str());
    unregister(registration_);
    registration_ = -1;
}

void OutputFile::fail(int error) const
{
    throw FileCreateError(path_, reasonOf(error));
}

void OutputFile::write(std::uint64_t offset, std::span<const std::span<const std::uint8_t>> pieces)
{
    if (inOrder_ && offset != written_)
        throw std::logic_error("a file written in place must be written in order");
    const int fd = descriptor(handle_);
    std::array<iovec, IOV_MAX> iov;
    const std::uint64_t start = offset;
    while (!pieces.empty()) {
        const std::size_t batch = std::min(pieces.size(), iov.size());
        int count = 0;
        for (std::size_t i = 0; i < batch; ++i)
            if (!pieces[i].empty())
                iov[static_cast<std::size_t>(count++)]
                    = {const_cast<std::uint8_t *>(pieces[i].data()), pieces[i].size()};
        pieces = pieces.subspan(batch);
        // Until everything is written, retrying short writes.
        iovec *next = iov.data();
        while (count > 0) {
            const ssize_t n = inOrder_ ? ::writev(fd, next, count)
                                       : ::pwritev(fd, next, count, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                fail(errno);
            if (n == 0)
                fail(EIO);
            offset += static_cast<std::uint64_t>(n);
            auto left = static_cast<std::size_t>(n);
            while (count > 0 && left >= next->iov_len) {
                left -= next->iov_len;
                ++next;
                --count;
            }
            if (count > 0) {
                next->iov_base = static_cast<std::uint8_t *>(next->iov_base) + left;
                next->iov_len -= left;
            }
        }
    }
    if (inOrder_)
        written_ = offset;
    // A file that will be flushed starts on its way to the disk now, so
    // that the flush waits for little more than the last write.
    if (replacing_)
        ::sync_file_range(
            fd, static_cast<off_t>(start), static_cast<off_t>(offset - start), SYNC_FILE_RANGE_WRITE);
}

void OutputFile::commit()
{
    const int fd = descriptor(handle_);
    if (inOrder_) {
        if (owned_) {
            handle_ = -1;
            if (::close(fd) != 0)
                fail(errno);
        }
        committed_ = true;
        return;
    }
    // A file being replaced is flushed to disk before the rename, so that
    // not even a power cut can leave the user with neither the old picture
    // nor the new one. A new name puts nothing at risk, and the flush would
    // double the time of saving a large picture, so there the data goes to
    // disk in the kernel's own time, as any other program's writes do.
    if (replacing_ && ::fsync(fd) != 0)
        fail(errno);
    handle_ = -1;
    if (::close(fd) != 0) // it can report a failed write on some file systems
        fail(errno);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        fail(errno);
    committed_ = true;
    unregister(registration_);
    registration_ = -1;
    if (replacing_) {
        // Make the rename itself durable; the data already is.
        const int folder = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
    }
}

// ---------------------------------------------------------------------------

namespace {

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

bool isStandardOutput(const std::string &path)
{
    if (path == kStandardStream)
        return true;
    struct stat named { };
    struct stat output { };
    return ::stat(path.c_str(), &named) == 0 && ::fstat(STDOUT_FILENO, &output) == 0
        && sameFile(named, output);
}

bool isFolder(const std::string &path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool sameFile(const std::string &a, const std::string &b)
{
    struct stat first { };
    struct stat second { };
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && sameFile(first, second);
}

std::string nameOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string pathIn(const std::string &folder, const std::string &name)
{
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool standardErrorIsTerminal()
{
    return ::isatty(STDERR_FILENO) != 0;
}

std::string writeStandard(StandardStream stream, const char *text, std::size_t size)
{
    const int fd = stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO;
    while (size > 0) {
        const ssize_t n = ::write(fd, text, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return reasonOf(n < 0 ? errno : EIO);
        text += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

std::vector<std::string> programArguments(int argc, char **argv)
{
    return {argv + std::min(argc, 1), argv + argc};
}

} // namespace velmora::file
