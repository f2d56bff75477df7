// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The built-in picture's BMP file, compiled in byte for byte so that it is
// read by the same reader as any file.
#include "picture/builtin_data.h"

#ifndef VELMORA_BUILTIN_BMP
#error "VELMORA_BUILTIN_BMP must name the built-in picture's BMP file"
#endif

__asm__(".section .rodata\n"
        ".balign 16\n"
        "velmora_builtin_bmp_begin:\n"
        ".incbin \"" VELMORA_BUILTIN_BMP "\"\n"
        "velmora_builtin_bmp_end:\n"
        ".previous\n");

extern "C" const unsigned char velmora_builtin_bmp_begin[];
extern "C" const unsigned char velmora_builtin_bmp_end[];

namespace velmora {

std::span<const std::uint8_t> builtInPictureFile()
{
    return {velmora_builtin_bmp_begin, velmora_builtin_bmp_end};
}

} // namespace velmora
