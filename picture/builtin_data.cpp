// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The built-in picture's BMP file, compiled in byte for byte so that it is
// read by the same reader as any file. The assembler copies the file itself,
// which costs no build time, where a generated array of 2.6 million numbers
// costs the compiler seconds and much memory: that array is only for
// compilers without GNU assembler statements (Microsoft's cl).
#include "picture/builtin_data.h"

#if defined(VELMORA_BUILTIN_ARRAY)

namespace velmora {

namespace {

alignas(16) const unsigned char builtInFile[] = {
#include VELMORA_BUILTIN_ARRAY
};

} // namespace

std::span<const std::uint8_t> builtInPictureFile()
{
    return {builtInFile, sizeof builtInFile};
}

} // namespace velmora

#elif !defined(VELMORA_BUILTIN_BMP)
#error "VELMORA_BUILTIN_BMP must name the built-in picture's BMP file, or VELMORA_BUILTIN_ARRAY its bytes"
#else

// The read-only data section of the object format, the way back to the
// section the compiler was in, and a directive that keeps a symbol inside
// the program. PE/COFF assemblers keep no stack of sections, but the
// compiler has emitted nothing yet when it places this block, and names its
// section anew before anything it emits next. Hidden, the labels are
// addressed directly rather than through entries of the global offset
// table, which some linkers (aarch64's among them) would merge into one for
// two symbols of a single section.
#if defined(__ELF__)
#define VELMORA_READ_ONLY_SECTION ".section .rodata\n"
#define VELMORA_PREVIOUS_SECTION ".previous\n"
#define VELMORA_HIDDEN(symbol) ".hidden " symbol "\n"
#elif defined(_WIN32)
#define VELMORA_READ_ONLY_SECTION ".section .rdata,\"dr\"\n"
#define VELMORA_PREVIOUS_SECTION ".text\n"
#define VELMORA_HIDDEN(symbol) ""
#else
#error "the built-in picture is embedded for ELF and PE/COFF objects only"
#endif

__asm__(VELMORA_READ_ONLY_SECTION
        ".balign 16\n"
        ".globl velmora_builtin_bmp_begin\n" VELMORA_HIDDEN("velmora_builtin_bmp_begin")
        "velmora_builtin_bmp_begin:\n"
        ".incbin \"" VELMORA_BUILTIN_BMP "\"\n"
        ".globl velmora_builtin_bmp_end\n" VELMORA_HIDDEN("velmora_builtin_bmp_end")
        "velmora_builtin_bmp_end:\n" VELMORA_PREVIOUS_SECTION);

extern "C" [[gnu::visibility("hidden")]] const unsigned char velmora_builtin_bmp_begin[];
extern "C" [[gnu::visibility("hidden")]] const unsigned char velmora_builtin_bmp_end[];

namespace velmora {

std::span<const std::uint8_t> builtInPictureFile()
{
    return {velmora_builtin_bmp_begin, velmora_builtin_bmp_end};
}

} // namespace velmora

#endif
