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
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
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
// these fixed arrays and lock-free atomics, and calls only unlinkat, signal
// and raise. A file is recorded as its folder's descriptor and its name in
// that folder, so that no path, however long, is too long to record. Names
// are only written while `registering` is non-zero; the handler first sets
// `dying`, which stops new registrations, then waits for those under way. A
// registering thread blocks the signals meanwhile, so the handler never
// waits on its own thread.

constexpr int kSlots = 1024;
constexpr std::size_t kNameBytes = NAME_MAX + 1;

enum SlotState : int { kFree, kClaimed, kLive };

std::array<std::atomic<int>, kSlots> slotStates{};
std::array<int, kSlots> slotFolders{};
char slotNames[kSlots][kNameBytes];
std::atomic<int> registering{0};
std::atomic<bool> dying{false};

// Every signal whose default action ends the program and that a program may
// catch. SIGXFSZ is left out: it is ignored instead (see installSignalHandlers).
const std::vector<int> &cleanupSignals()
{
    static const std::vector<int> signals = [] {
        std::vector<int> list{SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1,
            SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS};
#ifdef SIGSTKFLT
        list.push_back(SIGSTKFLT);
#endif
#ifdef SIGPOLL
        list.push_back(SIGPOLL);
#endif
#ifdef SIGPWR
        list.push_back(SIGPWR);
#endif
#ifdef SIGRTMIN
        for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
            list.push_back(s);
#endif
        return list;
    }();
    return signals;
}

extern "C" void removeTemporariesAndDie(int signal)
{
    dying.store(true);
    while (registering.load() != 0) { }
    for (int i = 0; i < kSlots; ++i)
        if (slotStates[i].load() == kLive)
            ::unlinkat(slotFolders[i], slotNames[i], 0);
    // Die of the same signal, as if nothing had caught it: the signal is
    // blocked while this handler runs and arrives as soon as it returns (a
    // fault's instruction runs again and faults again).
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void installSignalHandlers()
{
    struct sigaction action { };
    action.sa_handler = removeTemporariesAndDie;
    sigfillset(&action.sa_mask);
    for (int s : cleanupSignals()) {
        // A signal the program was told to ignore (nohup) stays ignored, and
        // one that something else already handles (a sanitizer) is left to it.
        struct sigaction old { };
        if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_DFL && !(old.sa_flags & SA_SIGINFO))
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
        for (int s : cleanupSignals())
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

// Creates name in folder exclusively with mode (less the umask) and records
// it for the handler. Returns the descriptor, or -1 with errno set.
int createRegistered(int folder, const std::string &name, mode_t mode, int &slot)
{
    slot = -1;
    if (name.size() >= kNameBytes) {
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
    slotFolders[s] = folder;
    std::memcpy(slotNames[s], name.c_str(), name.size() + 1);
    const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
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

// The descriptor a name stands for when it names one of the program's own
// open descriptors (/dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/self/fd/N, /proc/PID/fd/N with our own PID), else -1. Opening such a
// name would open the file anew, at its start, and replacing it would
// replace the file the shell redirected to, not write to it.
int ownDescriptor(const std::string &path)
{
    static const std::array<std::pair<const char *, int>, 3> standard{
        {{"/dev/stdin", STDIN_FILENO}, {"/dev/stdout", STDOUT_FILENO}, {"/dev/stderr", STDERR_FILENO}}};
    int fd = -1;
    for (const auto &[name, number] : standard)
        if (path == name)
            fd = number;
    std::string self = "/proc/";
    self.append(std::to_string(::getpid())).append("/fd/");
    for (const std::string &prefix : {std::string("/dev/fd/"), std::string("/proc/self/fd/"), self}) {
        if (fd >= 0 || path.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string digits = path.substr(prefix.size());
        if (digits.empty() || digits.size() > 9
            || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return -1;
        fd = std::stoi(digits);
    }
    return fd >= 0 && ::fcntl(fd, F_GETFD) != -1 ? fd : -1;
}

// The file that path finally names: symbolic links followed one by one,
// even to a name that does not exist yet. Stops at a name that is one of
// the program's own descriptors, and says which in descriptorHop. Returns
// false with errno set for a loop of links.
bool followLinks(const std::string &path, std::string &target, int &descriptorHop)
{
    target = path;
    for (int hop = 0; hop < 40; ++hop) {
        descriptorHop = ownDescriptor(target);
        if (descriptorHop >= 0)
            return true;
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

// A new file in folder beside name, under a name no one else uses, recorded
// for the signal handler. Returns the descriptor, or -1 with errno set.
int createTemporaryBeside(int folder, const std::string &name, mode_t mode, std::string &temporary, int &slot)
{
    // The suffix never pushes the name past NAME_MAX.
    std::string stem = ".";
    stem.append(shortened(name, 200)).append(".velmora-");
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "%08x.tmp", static_cast<unsigned>(entropy()));
        temporary = stem + suffix;
        const int fd = createRegistered(folder, temporary, mode, slot);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// The access-control list's extended attribute on Linux.
constexpr char kAccessList[] = "system.posix_acl_access";

// Copies the extended attributes of the file at path to the file fd, the
// access-control list among them, those the user may set. Says whether the
// access-control list, where there was one, could not be copied: the mode's
// group bits then hold the list's mask, which must not become the group's.
bool copyAttributes(const std::string &path, int fd)
{
    // Bounded, as a file system bounds them: a few kilobytes of names, and
    // values of at most 64 KiB.
    std::vector<char> names(64 * 1024);
    const ssize_t length = ::listxattr(path.c_str(), names.data(), names.size());
    if (length <= 0)
        return false; // none, or a file system that has none
    bool listLost = false;
    std::vector<char> value(64 * 1024);
    for (std::size_t at = 0; at < static_cast<std::size_t>(length);) {
        const std::string name(names.data() + at);
        at += name.size() + 1;
        const ssize_t size = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
        const bool copied = size >= 0
            && ::fsetxattr(fd, name.c_str(), value.data(), static_cast<std::size_t>(size), 0) == 0;
        if (!copied && name == kAccessList)
            listLost = true;
    }
    return listLost;
}

// Copies what the temporary file fd must keep of the file it replaces (st,
// at path), never leaving it more open than that file: the owner where the
// user may set it (only root may give a file away), the group where the
// user may set it (a member of the file's group may keep it), the extended
// attributes, then the mode. Where the group or the access-control list
// could not be kept, the group's bits are dropped, since they would grant
// what the old file did not. Returns 0 or an errno.
int keepAttributes(int fd, const std::string &path, const struct stat &st)
{
    (void)::fchown(fd, st.st_uid, static_cast<gid_t>(-1));
    struct stat mine { };
    const bool groupKept = ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) == 0
        || (::fstat(fd, &mine) == 0 && mine.st_gid == st.st_gid);
    const bool listLost = copyAttributes(path, fd);
    mode_t mode = st.st_mode & 07777;
    if (!groupKept || listLost)
        mode &= ~static_cast<mode_t>(S_IRWXG | S_ISGID);
    return ::fchmod(fd, mode) == 0 ? 0 : errno;
}

// Writes all size bytes at fd's position, retrying short and interrupted
// writes. Returns 0 or an errno (EIO for a write that takes nothing).
int writeAll(int fd, const void *data, std::size_t size)
{
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// Errors of creating or renaming a file in a folder that a file of that
// folder may still be written in place after.
bool folderRefused(int error)
{
    return error == EACCES || error == EPERM;
}

// How long opening a FIFO waits for a reader, in milliseconds; negative for
// ever.
std::atomic<int> readerWait{-1};

// Opens a name that is neither a plain file nor a folder for writing in
// place. A FIFO with no reader is waited for as limitWaitForReaders says.
// Returns the descriptor, or -1 with errno set (ENXIO when no reader came).
int openInPlace(const std::string &path)
{
    const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
    const int wait = readerWait.load();
    if (wait < 0)
        return ::open(path.c_str(), flags);
    // Without a reader a FIFO cannot be opened without waiting: try, and
    // try again, until the time is up.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
    for (;;) {
        const int fd = ::open(path.c_str(), flags | O_NONBLOCK);
        if (fd >= 0) {
            // Writes then wait for a slow reader, as they would have.
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        if (errno != ENXIO || std::chrono::steady_clock::now() >= until)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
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
    int descriptor = -1;
    if (!followLinks(path, target_, descriptor))
        fail(errno);
    if (descriptor >= 0) {
        // Written where the descriptor stands, as the shell left it: after
        // what came before, and before what comes after.
        struct stat st { };
        if (::fstat(descriptor, &st) == 0 && S_ISDIR(st.st_mode))
            fail(EISDIR);
        handle_ = descriptor;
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
            const int fd = openInPlace(path);
            if (fd < 0 && errno == ENXIO && S_ISFIFO(st.st_mode))
                throw FileCreateError(path_, "no program is reading from this FIFO");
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

    // The temporary file and the rename are made relative to the folder, so
    // that a path near the system's limit is not pushed past it by the
    // longer temporary name.
    const int folder = ::open(folderOf(target_).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        fail(errno);
    folder_ = folder;
    name_ = nameOf(target_);
    // A replacing file starts private to the user and opens up only to the
    // old file's mode, once it has the old file's group and access list; a
    // new one gets the mode any new file gets.
    const int fd = createTemporaryBeside(folder, name_, replacing_ ? 0600 : 0666, temporary_, registration_);
    if (fd < 0) {
        const int error = errno;
        temporary_.clear(); // nothing was created under it
        if (replacing_ && folderRefused(error)) {
            startInPlace();
            return;
        }
        release();
        fail(error);
    }
    handle_ = fd;
    if (replacing_) {
        if (const int error = keepAttributes(fd, target_, st)) {
            release(); // no destructor runs for a constructor that throws
            fail(error);
        }
    }
}

void OutputFile::startInPlace()
{
    const int fd = ::openat(descriptor(folder_), name_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        release();
        fail(error);
    }
    handle_ = fd;
    replacing_ = false; // nothing is renamed, so nothing to flush for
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
        ::unlinkat(descriptor(folder_), temporary_.c_str(), 0);
    unregister(registration_);
    registration_ = -1;
    if (folder_ >= 0)
        ::close(descriptor(folder_));
    folder_ = -1;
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
    if (inOrder_ || temporary_.empty()) {
        if (owned_) {
            handle_ = -1;
            if (::close(fd) != 0)
                fail(errno);
        }
        committed_ = true;
        release();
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
    const int folder = descriptor(folder_);
    if (::renameat(folder, temporary_.c_str(), folder, name_.c_str()) != 0) {
        const int error = errno;
        // Another user's file in a folder with the sticky bit may be
        // written but not replaced: it takes the new contents in place.
        if (!replacing_ || !folderRefused(error))
            fail(error);
        copyInPlace();
    }
    committed_ = true;
    if (replacing_) {
        // Make the rename itself durable; the data already is.
        const int readable = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (readable >= 0) {
            ::fsync(readable);
            ::close(readable);
        }
    }
    release();
}

void OutputFile::copyInPlace()
{
    const int folder = descriptor(folder_);
    const int from = ::openat(folder, temporary_.c_str(), O_RDONLY | O_CLOEXEC);
    const int to = ::openat(folder, name_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    int error = from < 0 || to < 0 ? errno : 0;
    std::vector<std::uint8_t> buffer(error ? 0 : std::size_t{1} << 20);
    for (ssize_t n = 1; !error && n > 0;) {
        n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        error = n < 0 ? errno : writeAll(to, buffer.data(), static_cast<std::size_t>(n));
    }
    if (from >= 0)
        ::close(from);
    if (to >= 0 && ::close(to) != 0 && !error)
        error = errno;
    if (error)
        fail(error);
    ::unlinkat(folder, temporary_.c_str(), 0);
    temporary_.clear();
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

int removeLeftoverTemporaries(const std::vector<std::string> &paths)
{
    // The temporary names' stems ("." NAME ".velmora-"), by folder.
    std::map<std::string, std::set<std::string, std::less<>>> stems;
    for (const std::string &path : paths) {
        const auto slash = path.rfind('/');
        std::string stem = ".";
        stem.append(shortened(nameOf(path), 200)).append(".velmora-");
        stems[slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash)].insert(stem);
    }
    int removed = 0;
    for (const auto &[folder, inFolder] : stems) {
        DIR *dir = ::opendir(folder.c_str());
        if (!dir)
            continue;
        while (const dirent *entry = ::readdir(dir)) {
            // The stem, eight lower-case hexadecimal digits, ".tmp".
            const std::string_view name = entry->d_name;
            if (name.size() < 13 || !name.ends_with(".tmp") || !inFolder.contains(name.substr(0, name.size() - 12)))
                continue;
            const std::string_view suffix = name.substr(name.size() - 12, 8);
            if (!std::all_of(suffix.begin(), suffix.end(),
                    [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
                continue;
            if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0)
                ++removed;
        }
        ::closedir(dir);
    }
    return removed;
}

bool standardErrorIsTerminal()
{
    return ::isatty(STDERR_FILENO) != 0;
}

bool standardInputIsTerminal()
{
    return ::isatty(STDIN_FILENO) != 0;
}

bool standardOutputIsTerminal()
{
    return ::isatty(STDOUT_FILENO) != 0;
}

std::string writeStandard(StandardStream stream, const char *text, std::size_t size)
{
    const int error = writeAll(stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO, text, size);
    return error ? reasonOf(error) : std::string();
}

void limitWaitForReaders(int milliseconds)
{
    readerWait.store(milliseconds);
}

std::vector<std::string> programArguments(int argc, char **argv)
{
    return {argv + std::min(argc, 1), argv + argc};
}

} // namespace velmora::file
