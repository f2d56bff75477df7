// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The failures the core raises. Each carries the exact text the user sees;
// the type lets callers and tests tell them apart without comparing strings.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An entry text that is not a whole number.
class InvalidInteger : public Error {
public:
    explicit InvalidInteger(const std::string &text);
};

// Floating-point faults of the conversion.
class ArithmeticFault : public Error {
public:
    using Error::Error;
};

// Zero over zero, or a result too large to round to a 64-bit integer.
class InvalidOperation : public ArithmeticFault {
public:
    InvalidOperation();
};

// A non-zero value over zero.
class DivideByZero : public ArithmeticFault {
public:
    DivideByZero();
};

// A file that cannot be opened for reading; carries the path and the system's reason.
class FileOpenError : public Error {
public:
    FileOpenError(const std::string &path, const std::string &reason);
    // The system's reason alone, for a report that names the file itself.
    const std::string &reason() const { return reason_; }

private:
    std::string reason_;
};

// Not a BMP file, or one whose headers make no sense. The user sees the same
// text for every cause; the reason tells them apart.
class InvalidBitmap : public Error {
public:
    enum class Reason {
        NotBitmap, // the file does not begin with "BM"
        HeaderSize, // an information header of a size this reader does not know
        Planes, // planes other than 1
        BitDepth, // bits per pixel other than 1, 4, 8, 16, 24 or 32
        Compression, // JPEG, PNG or an unknown compression
        CompressionForDepth, // run-length or bit fields at a depth they do not fit
        Masks, // bit-field masks that overlap or are not one run of bits
        NegativeWidth,
        TopDownRunLength, // run-length data cannot be stored top row first
        HeightOutOfRange, // -2147483648 rows, which cannot be turned top-down
    };

    explicit InvalidBitmap(Reason reason);
    Reason reason() const { return reason_; }

private:
    Reason reason_;
};

// A file whose first bytes are those of no format the program reads. The
// text names the formats it does read, as the caller lists them.
class UnknownFormat : public Error {
public:
    explicit UnknownFormat(const std::vector<std::string> &formats);
};

// A PNG or JPEG file that is damaged, or that holds what this program does
// not read (a 12-bit or CMYK JPEG, say). The text names the format and the
// reason, as the library that read it or the codec gives it.
class InvalidPicture : public Error {
public:
    enum class Kind {
        Damaged, // the bytes break the format's rules
        Unsupported, // valid, but not a picture this program holds
    };
    InvalidPicture(Kind kind, const std::string &format, const std::string &reason);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// A picture larger than the program agrees to hold (see kMaxPixelCount).
class PictureTooLarge : public Error {
public:
    PictureTooLarge(long long width, long long height);
};

// A file that ends before its headers, masks or colour table are complete.
class StreamReadError : public Error {
public:
    StreamReadError();
};

// A file that cannot be created or written.
class FileCreateError : public Error {
public:
    FileCreateError(const std::string &path, const std::string &reason);
    // The system's reason alone, for a report that names the file itself.
    const std::string &reason() const { return reason_; }

private:
    std::string reason_;
};

// Memory, a thread or an image that could not be had. Raised in place of
// std::bad_alloc and std::system_error so that running out is an ordinary
// failure with a message, never an abort.
class OutOfMemory : public Error {
public:
    OutOfMemory();
};

// A picture, or the work on it, that would take more memory than the
// ceiling allows (see memory::ceiling): refused before the memory is taken.
// The text says how much is needed, how much is allowed, and how to allow
// more.
class MemoryCeilingExceeded : public Error {
public:
    MemoryCeilingExceeded(std::uint64_t needed, std::uint64_t allowed);
    std::uint64_t needed() const { return needed_; }
    std::uint64_t allowed() const { return allowed_; }

private:
    std::uint64_t needed_;
    std::uint64_t allowed_;
};

// Work the user asked to stop (see base/progress.h). Never shown: stopping
// leaves everything as it was before the work began.
class Cancelled : public Error {
public:
    Cancelled();
};

// True for every way of running out of memory: OutOfMemory itself, and
// std::bad_alloc or std::system_error from the standard library when memory
// or threads could not be had.
bool isOutOfMemory(const std::exception &failure);

// The text a failure shows the user. Running out of memory, or of threads,
// may surface as std::bad_alloc or std::system_error from the standard
// library: those read as OutOfMemory.
std::string failureMessage(const std::exception &failure);

// A message as the program shows it to the user: with "." appended when the
// code of its last character is above that of "." (so a message ending in a
// Japanese character gains one, while one ending in a blank does not).
// The message is UTF-8.
std::string withFullStop(const std::string &message);

} // namespace velmora
