# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Cross-compiling for 64-bit Arm Linux with Debian's GNU cross compiler; the
# programs run under qemu's user-mode emulation. Libraries built or unpacked
# for arm64 (Highway, GoogleTest) are looked for under VELMORA_AARCH64_PREFIX
# as well as the cross compiler's own root. scripts/cross-test.sh sets it up.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# The libraries unpacked for arm64 are found at run time through the
# loader's search path, which qemu passes on to the program.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu -E
    LD_LIBRARY_PATH=${VELMORA_AARCH64_PREFIX}/lib/aarch64-linux-gnu)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELMORA_AARCH64_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu ${VELMORA_AARCH64_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Their multiarch headers (jconfig.h) lie where only Debian's native compiler
# looks, and their package descriptions name paths inside the prefix.
if(VELMORA_AARCH64_PREFIX)
    set(CMAKE_C_FLAGS_INIT "-isystem ${VELMORA_AARCH64_PREFIX}/include/aarch64-linux-gnu")
    set(CMAKE_CXX_FLAGS_INIT "-isystem ${VELMORA_AARCH64_PREFIX}/include/aarch64-linux-gnu")
    # The shared libraries that linked ones need in turn (libtiff's
    # codecs) lie in the prefix too.
    set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${VELMORA_AARCH64_PREFIX}/lib/aarch64-linux-gnu")
    get_filename_component(velmora_sysroot "${VELMORA_AARCH64_PREFIX}" DIRECTORY)
    set(ENV{PKG_CONFIG_SYSROOT_DIR} "${velmora_sysroot}")
    set(ENV{PKG_CONFIG_LIBDIR}
        "${VELMORA_AARCH64_PREFIX}/lib/aarch64-linux-gnu/pkgconfig:${VELMORA_AARCH64_PREFIX}/share/pkgconfig")
endif()
