# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Cross build for 64-bit Windows with Debian's mingw-w64 compilers (the posix
# thread model, which std::thread needs). Programs built with it run here
# under wine, which is what ctest and test discovery use to start them.
# Libraries built for Windows are looked for under VELMORA_WINDOWS_PREFIX
# (zlib, libspng, libjpeg-turbo, libwebp, libtiff, GoogleTest) and
# VELMORA_WINDOWS_PICTURE_LIBS (Highway, libheif with its decoders and
# encoders, giflib, libjxl) as well as the cross compiler's own root, and Qt
# under VELMORA_WINDOWS_QT (with the build machine's Qt tools: QT_HOST_PATH);
# scripts/cross-test.sh sets them up.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELMORA_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELMORA_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELMORA_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VELMORA_MINGW}-windres)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELMORA_WINDOWS_PREFIX VELMORA_WINDOWS_PICTURE_LIBS
    VELMORA_WINDOWS_QT)
set(CMAKE_FIND_ROOT_PATH /usr/${VELMORA_MINGW} ${VELMORA_WINDOWS_PREFIX} ${VELMORA_WINDOWS_PICTURE_LIBS}
    ${VELMORA_WINDOWS_QT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Package descriptions (spng.pc, libheif.pc) of the libraries built for
# Windows only.
if(VELMORA_WINDOWS_PREFIX)
    set(velmora_pkgconfig "${VELMORA_WINDOWS_PREFIX}/lib/pkgconfig:${VELMORA_WINDOWS_PREFIX}/share/pkgconfig")
    if(VELMORA_WINDOWS_PICTURE_LIBS)
        string(APPEND velmora_pkgconfig ":${VELMORA_WINDOWS_PICTURE_LIBS}/lib/pkgconfig")
    endif()
    set(ENV{PKG_CONFIG_LIBDIR} "${velmora_pkgconfig}")
endif()

find_program(VELMORA_WINE NAMES wine64 wine PATHS /usr/lib/wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMORA_WINE})
# Wine shows the build machine's / as drive Z:, where the tests find the
# files the build names by absolute path.
set(VELMORA_TEST_PATH_PREFIX "Z:")
