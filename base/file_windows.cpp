// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The file layer on Windows. Names are UTF-8 inside the program and UTF-16
// at the system: the ANSI ("A") forms of the calls would lose every
// character outside the user's code page. Handles are binary, offsets 64-bit.
#include "base/file.h"

#include "base/errors.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>
#include <vector>

#include <windows.h>

#include <shellapi.h>

namespace velmora::file {

namespace {

// ---------------------------------------------------------------------------
// Text.

// UTF-8 as UTF-16. Returns false for bytes that are not UTF-8, which no
// Windows name can hold.
bool toWide(const std::string &text, std::wstring &wide)
{
    wide.clear();
    if (text.empty())
        return true;
    const int size = static_cast<int>(text.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length == 0)
        return false;
    wide.resize(static_cast<std::size_t>(length));
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
    return true;
}

std::string toUtf8(const wchar_t *text, std::size_t size)
{
    if (size == 0)
        return {};
    const int length = static_cast<int>(size);
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

// The system's own words for an error, in the user's language, as UTF-8.
std::string reasonOf(DWORD error)
{
    wchar_t *buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    std::string reason = length ? toUtf8(buffer, length) : std::string();
    ::LocalFree(buffer);
    // The messages end in a line break, which our own text supplies.
    while (!reason.empty() && std::strchr(" \r\n", reason.back()))
        reason.pop_back();
    if (reason.empty())
        reason = "Windows error " + std::to_string(error);
    return reason;
}

HANDLE handleOf(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

std::intptr_t valueOf(HANDLE handle)
{
    return reinterpret_cast<std::intptr_t>(handle);
}

OVERLAPPED at(std::uint64_t offset)
{
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(offset);
    o.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return o;
}

// One call moves at most this much, well inside a DWORD.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// ---------------------------------------------------------------------------
// Temporary files that an interruption must not leave behind.
//
// A temporary file is marked for deletion as soon as it exists, so that the
// system deletes it as its handle closes, however the program ends: Ctrl-C,
// the console closing, Task Manager, a crash. Only a file about to take the
// target's place is unmarked, just before its handle is closed.

bool markForDeletion(HANDLE handle, bool deleted)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleted;
    return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

// Creates path, which must not exist yet, marked for deletion. Returns the
// handle, or INVALID_HANDLE_VALUE with the last error set.
HANDLE createMarked(const std::wstring &path)
{
    const HANDLE handle = ::CreateFileW(
        path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE || markForDeletion(handle, true))
        return handle;
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    ::DeleteFileW(path.c_str());
    ::SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

// ---------------------------------------------------------------------------
// Names.

// The folder part of path, with its separator ("C:\pictures\", "C:", or
// nothing), and the name after it. Windows takes both slashes.
std::size_t nameStart(const std::wstring &path)
{
    const auto separator = path.find_last_of(L"\\/:");
    return separator == std::wstring::npos ? 0 : separator + 1;
}

// At most max UTF-16 units of a name, never cutting a surrogate pair.
std::wstring shortened(const std::wstring &name, std::size_t max)
{
    if (name.size() <= max)
        return name;
    std::size_t end = max;
    if (end > 0 && name[end] >= 0xDC00 && name[end] <= 0xDFFF)
        --end;
    return name.substr(0, end);
}

// A new file beside target under a name no one else uses, marked for
// deletion. Returns the handle, or INVALID_HANDLE_VALUE with the last error
// set.
HANDLE createTemporaryBeside(const std::wstring &target, std::wstring &temporary)
{
    const std::size_t start = nameStart(target);
    // The suffix never pushes the name past the usual limit of 255.
    const std::wstring stem
        = target.substr(0, start) + L"." + shortened(target.substr(start), 200) + L".velmora-";
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t suffix[24];
        std::swprintf(suffix, 24, L"%08x.tmp", static_cast<unsigned>(entropy()));
        temporary = stem + suffix;
        const HANDLE handle = createMarked(temporary);
        if (handle != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS)
            return handle;
    }
    return INVALID_HANDLE_VALUE;
}

// The path by which the system finally reaches an open file: a symbolic
// link or junction resolved. Empty when it cannot say.
std::wstring finalPath(HANDLE handle)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(
            handle, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length);
    }
}

bool isConsole(HANDLE handle)
{
    DWORD mode = 0;
    return ::GetConsoleMode(handle, &mode) != 0;
}

// ---------------------------------------------------------------------------
// Standard streams.

// A console shows UTF-16 through WriteConsoleW; bytes written to it would be
// read in the console's code page. A character that a buffer cut in two
// waits here for its other bytes.
struct ConsoleWriter {
    std::mutex lock;
    std::string pending;
};

ConsoleWriter &consoleWriter(StandardStream stream)
{
    static ConsoleWriter writers[2];
    return writers[stream == StandardStream::Output ? 0 : 1];
}

// How many bytes at the end of text begin a UTF-8 character that is not yet
// complete.
std::size_t incompleteTail(const std::string &text)
{
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, text.size()); ++back) {
        const auto c = static_cast<unsigned char>(text[text.size() - back]);
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: look further back
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

std::string writeConsole(HANDLE handle, StandardStream stream, const char *text, std::size_t size)
{
    ConsoleWriter &writer = consoleWriter(stream);
    const std::lock_guard hold(writer.lock);
    std::string whole = writer.pending + std::string(text, size);
    const std::size_t tail = incompleteTail(whole);
    writer.pending = whole.substr(whole.size() - tail);
    whole.resize(whole.size() - tail);
    if (whole.empty())
        return {};
    // Not MB_ERR_INVALID_CHARS: a stray byte shows as U+FFFD.
    const int bytes = static_cast<int>(whole.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, whole.data(), bytes, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, whole.data(), bytes, wide.data(), length);
    for (std::size_t done = 0; done < wide.size();) {
        DWORD written = 0;
        const auto count = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 1 << 14));
        if (!::WriteConsoleW(handle, wide.data() + done, count, &written, nullptr))
            return reasonOf(::GetLastError());
        if (written == 0)
            return reasonOf(ERROR_WRITE_FAULT);
        done += written;
    }
    return {};
}

// The console mode standard error had before escape sequences were turned
// on, given back when the program ends, as the console is shared with the
// shell that started it.
DWORD originalErrorMode = 0;

void restoreErrorMode()
{
    ::SetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), originalErrorMode);
}

} // namespace

// ---------------------------------------------------------------------------

InputFile::InputFile(const std::string &path)
{
    if (path == kStandardStream) {
        handle_ = valueOf(::GetStdHandle(STD_INPUT_HANDLE));
        owned_ = false;
        return; // read as a stream, whatever it is
    }
    std::wstring wide;
    if (!toWide(path, wide))
        throw FileOpenError(path, reasonOf(ERROR_NO_UNICODE_TRANSLATION));
    const HANDLE handle
        = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    // A folder cannot be opened this way at all.
    if (handle == INVALID_HANDLE_VALUE)
        throw FileOpenError(path, reasonOf(::GetLastError()));
    handle_ = valueOf(handle);
    positional_ = ::GetFileType(handle) == FILE_TYPE_DISK;
    if (positional_) {
        LARGE_INTEGER size{};
        if (!::GetFileSizeEx(handle, &size)) {
            const DWORD error = ::GetLastError();
            ::CloseHandle(handle);
            throw FileOpenError(path, reasonOf(error));
        }
        size_ = static_cast<std::uint64_t>(size.QuadPart);
    }
}

InputFile::~InputFile()
{
    if (owned_)
        ::CloseHandle(handleOf(handle_));
}

std::size_t InputFile::readAt(std::uint64_t offset, std::uint8_t *out, std::size_t count) const
{
    std::size_t done = 0;
    while (done < count) {
        // Each read names its own offset, so that threads may read at once.
        OVERLAPPED where = at(offset + done);
        DWORD n = 0;
        const auto asked = static_cast<DWORD>(std::min(count - done, kMaxTransfer));
        if (!::ReadFile(handleOf(handle_), out + done, asked, &n, &where)) {
            if (::GetLastError() == ERROR_HANDLE_EOF)
                break;
            throw StreamReadError();
        }
        if (n == 0)
            break; // the file ended (or shrank while we read it)
        done += n;
    }
    return done;
}

std::size_t InputFile::read(std::uint8_t *out, std::size_t count)
{
    DWORD n = 0;
    const auto asked = static_cast<DWORD>(std::min(count, kMaxTransfer));
    if (!::ReadFile(handleOf(handle_), out, asked, &n, nullptr)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF)
            return 0; // the writing end closed: the stream's end
        throw StreamReadError();
    }
    return n;
}

// ---------------------------------------------------------------------------

OutputFile::OutputFile(const std::string &path) : path_(path)
{
    if (path == kStandardStream) {
        handle_ = valueOf(::GetStdHandle(STD_OUTPUT_HANDLE));
        owned_ = false;
        inOrder_ = true;
        return;
    }
    std::wstring wide;
    if (!toWide(path, wide))
        fail(ERROR_NO_UNICODE_TRANSLATION);
    std::wstring target = wide;
    // What exists under the name is opened as writing it in place would
    // open it: a file the user may not write (read-only, or by its access
    // list) is refused here, before anything is written.
    const HANDLE existing = ::CreateFileW(wide.c_str(), GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (existing == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND)
            fail(static_cast<int>(error)); // a folder is refused here too
    } else if (::GetFileType(existing) != FILE_TYPE_DISK) {
        // A device (NUL, a serial port) or a named pipe: written in place.
        handle_ = valueOf(existing);
        inOrder_ = true;
        return;
    } else {
        replacing_ = true;
        // A symbolic link stays a link: the file it reaches is replaced.
        if (::GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) {
            const std::wstring reached = finalPath(existing);
            if (!reached.empty())
                target = reached;
        }
        ::CloseHandle(existing);
    }
    target_ = toUtf8(target.data(), target.size());

    std::wstring temporary;
    const HANDLE handle = createTemporaryBeside(target, temporary);
    if (handle == INVALID_HANDLE_VALUE)
        fail(static_cast<int>(::GetLastError()));
    handle_ = valueOf(handle);
    temporary_ = toUtf8(temporary.data(), temporary.size());
}

OutputFile::~OutputFile()
{
    release();
}

void OutputFile::release() noexcept
{
    // An uncommitted temporary file is still marked for deletion: closing
    // it deletes it (Windows deletes no file while it is open).
    if (owned_ && handle_ != valueOf(INVALID_HANDLE_VALUE))
        ::CloseHandle(handleOf(handle_));
    handle_ = valueOf(INVALID_HANDLE_VALUE);
}

void OutputFile::fail(int error) const
{
    throw FileCreateError(path_, reasonOf(static_cast<DWORD>(error)));
}

void OutputFile::write(std::uint64_t offset, std::span<const std::span<const std::uint8_t>> pieces)
{
    if (inOrder_ && offset != written_)
        throw std::logic_error("a file written in place must be written in order");
    // Windows has no gathering write for ordinary files: small pieces (row
    // padding, a row's last byte) are gathered here, so that a call moves
    // a good amount at a time.
    constexpr std::size_t kGather = std::size_t{1} << 20;
    std::vector<std::uint8_t> gathered;
    const auto put = [&](const std::uint8_t *data, std::size_t size) {
        while (size > 0) {
            DWORD n = 0;
            const auto count = static_cast<DWORD>(std::min(size, kMaxTransfer));
            OVERLAPPED where = at(offset);
            if (!::WriteFile(handleOf(handle_), data, count, &n, inOrder_ ? nullptr : &where))
                fail(static_cast<int>(::GetLastError()));
            if (n == 0)
                fail(ERROR_WRITE_FAULT);
            data += n;
            size -= n;
            offset += n;
        }
    };
    const auto flush = [&] {
        put(gathered.data(), gathered.size());
        gathered.clear();
    };
    for (const std::span<const std::uint8_t> piece : pieces) {
        if (piece.size() >= kGather) {
            flush();
            put(piece.data(), piece.size());
            continue;
        }
        if (gathered.size() + piece.size() > kGather)
            flush();
        gathered.insert(gathered.end(), piece.begin(), piece.end());
    }
    flush();
    if (inOrder_)
        written_ = offset;
}

void OutputFile::commit()
{
    const HANDLE handle = handleOf(handle_);
    if (inOrder_) {
        if (owned_) {
            handle_ = valueOf(INVALID_HANDLE_VALUE);
            if (!::CloseHandle(handle))
                fail(static_cast<int>(::GetLastError()));
        }
        committed_ = true;
        return;
    }
    std::wstring temporary;
    toWide(temporary_, temporary);
    // As on other systems: a file being replaced is on disk before it
    // takes the old one's place; a new name puts nothing at risk.
    if (replacing_ && !::FlushFileBuffers(handle))
        fail(static_cast<int>(::GetLastError()));
    if (!markForDeletion(handle, false))
        fail(static_cast<int>(::GetLastError()));
    handle_ = valueOf(INVALID_HANDLE_VALUE);
    if (!::CloseHandle(handle)) {
        const DWORD error = ::GetLastError();
        ::DeleteFileW(temporary.c_str());
        fail(static_cast<int>(error));
    }
    std::wstring target;
    toWide(target_, target);
    // ReplaceFileW gives the new file the old one's attributes and access
    // list, as a replaced file keeps its permissions elsewhere. The old file
    // may have gone meanwhile; then the new one simply takes its name.
    bool placed = replacing_
        && ::ReplaceFileW(
            target.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
    if (!placed && (!replacing_ || ::GetLastError() == ERROR_FILE_NOT_FOUND))
        placed = ::MoveFileExW(
            temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!placed) {
        const DWORD error = ::GetLastError();
        ::DeleteFileW(temporary.c_str()); // no longer marked, and closed
        fail(static_cast<int>(error));
    }
    committed_ = true;
}

// ---------------------------------------------------------------------------

namespace {

// What tells one file from every other: its volume and its index there.
// False for a name that leads to nothing, or to what has no such identity
// (a console).
bool identityOf(HANDLE handle, BY_HANDLE_FILE_INFORMATION &identity)
{
    return ::GetFileInformationByHandle(handle, &identity) != 0;
}

bool identityOf(const std::string &path, BY_HANDLE_FILE_INFORMATION &identity)
{
    std::wstring wide;
    if (!toWide(path, wide))
        return false;
    // Attributes only: a folder opens too, and nobody's sharing stands in the way.
    const HANDLE handle = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool known = identityOf(handle, identity);
    ::CloseHandle(handle);
    return known;
}

bool sameIdentity(const BY_HANDLE_FILE_INFORMATION &a, const BY_HANDLE_FILE_INFORMATION &b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh
        && a.nFileIndexLow == b.nFileIndexLow;
}

} // namespace

bool isStandardOutput(const std::string &path)
{
    if (path == kStandardStream)
        return true;
    BY_HANDLE_FILE_INFORMATION named{}, output{};
    return identityOf(path, named) && identityOf(::GetStdHandle(STD_OUTPUT_HANDLE), output)
        && sameIdentity(named, output);
}

bool isFolder(const std::string &path)
{
    std::wstring wide;
    if (!toWide(path, wide))
        return false;
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool sameFile(const std::string &a, const std::string &b)
{
    BY_HANDLE_FILE_INFORMATION first{}, second{};
    return identityOf(a, first) && identityOf(b, second) && sameIdentity(first, second);
}

std::string nameOf(const std::string &path)
{
    const auto separator = path.find_last_of("\\/:");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string pathIn(const std::string &folder, const std::string &name)
{
    if (folder.empty() || std::strchr("\\/:", folder.back()))
        return folder + name;
    return folder + "\\" + name;
}

int removeLeftoverTemporaries(const std::vector<std::string> &)
{
    // Temporary files are marked for deletion when they are made: the
    // system removes them with their process, however it ends.
    return 0;
}

bool standardInputIsTerminal()
{
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool standardOutputIsTerminal()
{
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool standardErrorIsTerminal()
{
    // Only a console that takes escape sequences can show the progress line;
    // consoles before Windows 10 refuse to take them.
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (!::GetConsoleMode(error, &mode))
        return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)
        return true;
    if (!::SetConsoleMode(error, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
        return false;
    originalErrorMode = mode;
    std::atexit(restoreErrorMode);
    return true;
}

std::string writeStandard(StandardStream stream, const char *text, std::size_t size)
{
    const HANDLE handle
        = ::GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (isConsole(handle))
        return writeConsole(handle, stream, text, size);
    // A pipe or a file gets the UTF-8 bytes as they are, "\n" included.
    while (size > 0) {
        DWORD n = 0;
        const auto count = static_cast<DWORD>(std::min(size, kMaxTransfer));
        if (!::WriteFile(handle, text, count, &n, nullptr))
            return reasonOf(::GetLastError());
        if (n == 0)
            return reasonOf(ERROR_WRITE_FAULT);
        text += n;
        size -= n;
    }
    return {};
}

// Windows has no FIFOs in the file system: named pipes are opened, or
// refused, at once.
void limitWaitForReaders(int)
{
}

std::vector<std::string> programArguments(int argc, char **argv)
{
    // The narrow argv holds the names in the ANSI code page, where any
    // character outside it has become "?": the UTF-16 command line has them all.
    int count = 0;
    wchar_t **wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide) // only when memory runs out; the narrow names are better than none
        return {argv + std::min(argc, 1), argv + argc};
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i)
        args.push_back(toUtf8(wide[i], std::wcslen(wide[i])));
    ::LocalFree(wide);
    return args;
}

} // namespace velmora::file
