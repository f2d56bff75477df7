// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What the TIFF codec's reader (tiff.cpp) and writer (tiff_write.cpp)
// share: bounds, the names of the kept tags, the library's handles and
// messages, the coding a copy keeps, and the copying of Exif directories.
// Included by those two files alone, the only ones that see libtiff.
#pragma once

#include "codecs/codec.h"

#include <tiffio.h>

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace velmora::tiff {

inline constexpr const char *kFormatName = "TIFF";
// What one allocation of the library may take at most: a compressed strip
// or a tag is read into memory whole. Lying sizes cost no more than the file
// holds, as the library grows such buffers as the bytes arrive. Each handle
// takes the smaller of this and what the memory ceiling leaves.
inline constexpr tmsize_t kMaxLibraryAllocation = tmsize_t{1} << 30;
// What this codec keeps of a file's tags to write again: one tag, and all,
// the same whether the file is read in place or from a stream. What passes
// either is left out with a warning.
inline constexpr std::size_t kMaxTagBytes = std::size_t{1} << 24;
inline constexpr std::size_t kMaxKeptBytes = std::size_t{1} << 26;
// Entries of the Exif, GPS and interoperability directories of one file
// that this codec reads, all together, and how deep directories may nest
// (the interoperability directory inside Exif's). Each directory is read
// once: one that a pointer names again is a loop, and is left out.
inline constexpr int kMaxEntries = 1000;
inline constexpr int kMaxDepth = 3;
// Directories of the file's own chain walked to tell one page from several
// and a loop from either.
inline constexpr int kMaxPages = 1024;
// About this much of a picture goes into one strip a save writes: each
// strip is coded on its own, and Deflate in particular codes large strips
// far smaller (a 6000-pixel-wide photograph a third smaller in strips of 64
// rows than of 16), while a few such strips still fit a stream's memory.
inline constexpr std::size_t kStripBytes = std::size_t{1} << 21;
// The quality of a JPEG-compressed save when nothing says otherwise: the
// library's own default.
inline constexpr int kDefaultJpegQuality = 75;

inline constexpr const char *kCodingBlob = "coding";
inline constexpr const char *kResolutionBlob = "resolution";
inline constexpr const char *kIccBlob = "ICCProfile";
inline constexpr const char *kXmpBlob = "XMP";
inline constexpr const char *kExifBlob = "Exif";

struct TextTag {
    ttag_t tag;
    const char *name;
};
inline constexpr std::array<TextTag, 5> kTextTags
    = {{{TIFFTAG_IMAGEDESCRIPTION, "ImageDescription"}, {TIFFTAG_ARTIST, "Artist"},
        {TIFFTAG_COPYRIGHT, "Copyright"}, {TIFFTAG_SOFTWARE, "Software"}, {TIFFTAG_DATETIME, "DateTime"}}};

[[noreturn]] void unsupported(const std::string &reason);
[[noreturn]] void damaged(const std::string &reason);

// The first error the library reports on one handle, in its own words, and
// whether it was memory the library could not have.
struct LibraryMessages {
    std::string error;
    // The bytes an allocation beyond the handle's limit asked for; 0 for
    // none.
    std::uint64_t refusedAllocation = 0;
    bool outOfMemory = false;

    static int onError(TIFF *, void *user, const char *module, const char *format, va_list args)
    {
        auto *self = static_cast<LibraryMessages *>(user);
        if (self->error.empty()) {
            std::array<char, 512> text{};
            std::vsnprintf(text.data(), text.size(), format, args);
            self->error = text.data();
            if (self->error.empty() && module)
                self->error = module;
            self->noteMemory();
        }
        return 1;
    }
    static int onWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

    void clear() { *this = LibraryMessages(); }
    // Throws OutOfMemory or MemoryCeilingExceeded where the error was the
    // library's memory running out or passing its limit; else nothing.
    void throwIfMemory() const;

private:
    void noteMemory();
};

// Opens a handle with the bounds and message handlers every file gets.
TIFF *openHandle(const char *mode, thandle_t user, LibraryMessages &messages, TIFFReadWriteProc read,
    TIFFReadWriteProc write, TIFFSeekProc seek, TIFFSizeProc size);

// A handle that a reader closes, and a writer gives up unless it finished.
struct HandleCloser {
    bool writing;
    void operator()(TIFF *tif) const
    {
        if (writing)
            TIFFCleanup(tif);
        else
            TIFFClose(tif);
    }
};
using Handle = std::unique_ptr<TIFF, HandleCloser>;

// The picture's channels as the file stores them, and how a save codes
// them: what a copy must write as it was read.
struct Coding {
    int compression = COMPRESSION_LZW;
    int predictor = PREDICTOR_NONE;
    int planar = PLANARCONFIG_CONTIG;
    int photometric = -1; // -1: chosen from the layout
    int extraSample = EXTRASAMPLE_UNASSALPHA;
    int jpegQuality = 0;
    int subsampleX = 2;
    int subsampleY = 2;
};

// The coding as a blob's bytes, and back.
std::vector<std::uint8_t> codingBytes(const Coding &c);
Coding parseCoding(const std::vector<std::uint8_t> &bytes);

// One entry of a directory, its value in little-endian order; a pointer to
// a directory holds that directory instead.
struct IfdEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::vector<std::uint8_t> value;
    std::vector<IfdEntry> directory;
    bool isDirectory = false;
};

// Appends a little-endian directory to out, which will lie at base in its
// file, its values and the directories it points to after it; returns the
// directory's offset in the file.
std::uint32_t appendIfd(
    std::vector<std::uint8_t> &out, std::uint64_t base, const std::vector<IfdEntry> &entries);

// The Exif directories of a TIFF-form Exif block (as a JPEG's APP1 or a PNG's
// eXIf holds it): the entries of its first directory that point to the Exif
// and GPS directories. What the bounds left out, and loops, are warned of.
std::vector<IfdEntry> exifPointers(const std::vector<std::uint8_t> &block, Warnings &warnings);

// The warning for a directory that points back to one already read.
std::string directoryLoopWarning(const std::string &directory);
// The warning for a tag, or a blob, left out for its size.
std::string tooLargeWarning(const std::string &name, std::uint64_t bytes);

// Grey stored with its minimum white, or back: every bit of a level
// inverted is the level counted from the other end (65535 - v at 16 bits).
// Alpha, where there is one, stays.
void invertGreyRow(std::uint8_t *row, std::uint32_t width, int samples, int bits);

// The writer's half of the codec.
std::unique_ptr<PictureWriter> openTiffWriter(
    const std::string &path, const Picture &format, int height, const SaveOptions &options);
Picture storableAsTiff(const Picture &picture);

} // namespace velmora::tiff
