// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Files as the operating system keeps them: reading one, writing a new one
// safely, standard input and output, the program's arguments, and removing
// half-written files when the program is interrupted. Every call into the
// system's file interface is made behind this header (file_posix.cpp,
// file_windows.cpp), so that another system needs only another
// implementation of it.
//
// Paths are UTF-8 text (on POSIX systems simply the name's bytes; on Windows
// converted to and from the system's UTF-16), offsets and sizes 64-bit, and
// a failure carries the system's reason as UTF-8 text in the error the user
// sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmora::file {

// As a path, "-" names standard input to read from or standard output to
// write to.
inline constexpr char kStandardStream[] = "-";

// A file opened for reading: a plain file, read at any offset, or a stream
// (standard input, a pipe, a device), read once from start to end.
class InputFile {
public:
    // Opens path, or standard input for "-". Throws FileOpenError naming
    // path with the system's reason; a folder is refused likewise.
    explicit InputFile(const std::string &path);
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    // True for a plain file; readAt() and size() are for such files only.
    bool positional() const { return positional_; }
    std::uint64_t size() const { return size_; }
    // Copies up to count bytes from offset into out and says how many:
    // fewer only where the file ends. Safe from several threads at once.
    // Throws StreamReadError.
    std::size_t readAt(std::uint64_t offset, std::uint8_t *out, std::size_t count) const;
    // The stream's next bytes, up to count; 0 at its end. Throws
    // StreamReadError.
    std::size_t read(std::uint8_t *out, std::size_t count);

private:
    std::intptr_t handle_;
    bool owned_ = true;
    bool positional_ = false;
    std::uint64_t size_ = 0;
};

// A file being written, which path names only once commit() succeeds.
//
// A plain file, or a name under which nothing exists yet, is written under a
// temporary name in the same folder (".NAME.velmora-XXXXXXXX.tmp") that then
// replaces it in one step: a failure or an interruption leaves the old file
// as it was and no partial file behind. Symbolic links are followed first,
// so the file is created or replaced where they point and they stay links.
// A replaced file keeps its permissions, its group, its access-control list
// and its other extended attributes where the user may set them (and its
// owner where the user may set that), and is never more open to others than
// the old one, not even while it is being written. One the user may not
// write is refused, as writing it in place would be.
//
// A name that is one of the program's own open descriptors (/dev/stdout,
// /dev/stderr, /dev/fd/N, /proc/self/fd/N) is written through that
// descriptor from where it stands, as standard output is for "-". Anything
// else that exists under the name (a device, a FIFO, a socket) is opened and
// written in place; a folder is refused. A plain file that the user may
// write but that cannot be replaced (its folder may not be written, or it
// belongs to another user in a folder with the sticky bit) is written in
// place too: that is not atomic, and a failure midway leaves it cut short.
//
// While a temporary file exists, every signal that would end the program
// and is not ignored removes it before the program ends as the signal asks;
// SIGXFSZ is ignored, so a write beyond the file size limit fails like a
// full disk. On Windows the system itself deletes it, however the program
// ends; there a link is followed only to a file that exists, and a replaced
// file keeps its attributes and access list.
class OutputFile {
public:
    // Throws FileCreateError naming path with the system's reason.
    explicit OutputFile(const std::string &path);
    // Without commit(), a temporary file is closed and removed.
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // True when the file is written in place (standard output, a pipe, a
    // device): writes must then come one after another from the start.
    bool inOrder() const { return inOrder_; }
    // Writes the pieces one after the other from offset. Writes to disjoint
    // ranges may come from several threads at once unless inOrder(). Throws
    // FileCreateError.
    void write(std::uint64_t offset, std::span<const std::span<const std::uint8_t>> pieces);
    // Puts the file in place. A file that replaces another is first flushed
    // to disk, so that not even a power cut loses both. Throws
    // FileCreateError.
    void commit();

private:
    [[noreturn]] void fail(int error) const;
    // Writes the file in place, truncated, where it cannot be replaced.
    void startInPlace();
    // Copies the finished temporary file into the target in place, where
    // the rename was refused, and removes it. Throws FileCreateError.
    void copyInPlace();
    // Closes the file and the folder, and removes an uncommitted temporary
    // one.
    void release() noexcept;

    std::string path_; // as the user gave it, for messages
    std::string target_; // the file to replace or create, links followed
    std::string temporary_; // empty when written in place
    std::intptr_t folder_ = -1; // the target's folder, where the temporary file lies
    std::string name_; // the target's name in that folder
    std::intptr_t handle_ = -1;
    bool owned_ = true;
    bool inOrder_ = false;
    bool replacing_ = false;
    bool committed_ = false;
    int registration_ = -1;
    std::uint64_t written_ = 0; // how far an in-order file has come
};

// True for "-" and for any name of the file standard output already writes
// to (/dev/stdout, or the file it was redirected to).
bool isStandardOutput(const std::string &path);

// How long opening a FIFO for writing waits for a reader: by default as long
// as it takes, as a shell's redirection does (Ctrl-C ends the wait); a
// program whose user has no way to interrupt it sets a limit, after which
// the save fails with a message. A negative limit waits for ever.
void limitWaitForReaders(int milliseconds);

// True when path names a folder.
bool isFolder(const std::string &path);
// True when both names lead to one existing file.
bool sameFile(const std::string &a, const std::string &b);
// The last part of path, empty when it ends in a separator ("/", and on
// Windows also "\\" and a drive's ":").
std::string nameOf(const std::string &path);
// The path of name in folder.
std::string pathIn(const std::string &folder, const std::string &name);
// Removes what writing these paths left behind where the writing process
// was killed outright (no handler runs then): the temporary files
// ".NAME.velmora-XXXXXXXX.tmp" beside each. For a caller that knows no other
// process writes them now, such as a batch whose worker died midway; each
// folder is read once. Returns how many it removed. On Windows the system
// itself deletes such a file when its process ends, so there are none.
int removeLeftoverTemporaries(const std::vector<std::string> &paths);

// True when standard error shows on a terminal that takes escape sequences
// (on Windows, a console where they can be turned on).
bool standardErrorIsTerminal();
// True when standard input or output is a terminal (on Windows, a console).
bool standardInputIsTerminal();
bool standardOutputIsTerminal();

enum class StandardStream { Output, Error };
// Writes all of a UTF-8 text to standard output or error: a pipe or a file
// gets its bytes unchanged, a Windows console its characters. Returns the
// system's reason for a failure, or an empty text.
std::string writeStandard(StandardStream stream, const char *text, std::size_t size);

// The arguments the program was started with, without its name, as UTF-8.
// On Windows they come from the UTF-16 command line, as main's argv has
// lost every character outside the ANSI code page.
std::vector<std::string> programArguments(int argc, char **argv);

} // namespace velmora::file
