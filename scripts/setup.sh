#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later
# What the scripts share: the Debian packages each needs, installing those
# this machine lacks, and building. Sourced by every script that installs.
set -euo pipefail

VELMORA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export VELMORA_ROOT

# Building and running the program (python3 writes the catalogues' tables;
# pybind11 and Python's headers build the Python module).
VELMORA_PACKAGES=(
    build-essential cmake ninja-build pkg-config python3 python3-dev pybind11-dev
    qt6-base-dev qt6-translations-l10n qt6-l10n-tools libgl-dev
    libhwy-dev
    libspng-dev libjpeg62-turbo-dev zlib1g-dev libwebp-dev libtiff-dev
    libheif-dev libgif-dev libjxl-dev
    fonts-noto-cjk fonts-wine fonts-ipafont-gothic
)

# Making the Debian packages: CPack asks file and dpkg-shlibdeps which
# libraries the programs need; debhelper and dh-python make the Python
# module's.
VELMORA_PACKAGE_TOOLS=(file dpkg-dev debhelper dh-python)

# What building Qt for Windows from Debian's source needs: the compiler,
# and the installed Qt's own tools (moc, rcc, uic) of the same version.
VELMORA_WINDOWS_QT_PACKAGES=(g++-mingw-w64-x86-64-posix cmake ninja-build dpkg-dev qt6-base-dev)

# The cross tests. aarch64: the cross compiler and qemu (the arm64
# libraries are unpacked, not installed). Windows: the compiler, wine, and
# the -dev packages whose versions name the sources built for it (nasm for
# the SIMD code of libjpeg-turbo, x265, dav1d and libaom; meson for dav1d,
# make for Little CMS); the libraries of the newer formats, built in the
# background, need only their part. The window for Windows adds Qt's build,
# an X screen to show it on, the fonts it is laid out for and the screenshot
# tools.
VELMORA_AARCH64_PACKAGES=(g++-aarch64-linux-gnu qemu-user cmake ninja-build googletest pkg-config python3)
VELMORA_WINDOWS_PICTURE_LIBS_PACKAGES=(
    g++-mingw-w64-x86-64-posix cmake ninja-build meson make nasm dpkg-dev pkg-config
    libhwy-dev libgif-dev libbrotli-dev liblcms2-dev libjxl-dev
    libde265-dev libx265-dev libdav1d-dev libaom-dev libheif-dev
)
VELMORA_WINDOWS_PACKAGES=(
    g++-mingw-w64-x86-64-posix wine wine64 cmake ninja-build googletest dpkg-dev nasm pkg-config python3
    zlib1g-dev libspng-dev libjpeg62-turbo-dev libwebp-dev libtiff-dev
    "${VELMORA_WINDOWS_PICTURE_LIBS_PACKAGES[@]}"
)
VELMORA_WINDOWS_WINDOW_PACKAGES=(
    "${VELMORA_WINDOWS_QT_PACKAGES[@]}" wine wine64 qt6-l10n-tools
    xvfb xauth xdotool imagemagick python3 fonts-wine fonts-ipafont-gothic
)

# The tests, benchmarks, fuzzer, screenshots and the checks of the package
# and its metadata; the Windows installer and its test under wine.
VELMORA_TEST_PACKAGES=(
    libgtest-dev libbenchmark-dev
    clang libclang-rt-14-dev
    xvfb xauth imagemagick libvips-tools time
    qt6-image-formats-plugins webp libtiff-tools
    libheif-examples libavif-bin libjxl-tools python3-pil
    python3 python3-numpy python3-pytest python3-distributed
    reuse lintian desktop-file-utils appstream bash-completion
    nsis xdotool
    ccache
)

# A compiler cache shared by every build of the test command, kept outside
# the clone (beside the Qt for Windows the cross test builds) so that a
# machine that has run the tests once rebuilds only what changed. ccache
# keys each object by the compiler, its options and the preprocessed
# source; paths are taken relative to the clone, so a fresh clone elsewhere
# finds the same objects.
velmora_use_compiler_cache() {
    command -v ccache > /dev/null || return 0
    local version
    version="$(ccache --version | sed -n '1s/^ccache version //p')"
    export CCACHE_DIR="${VELMORA_CCACHE:-/var/cache/velmora/ccache-$version}"
    export CCACHE_BASEDIR="$VELMORA_ROOT" CCACHE_NOHASHDIR=true CCACHE_MAXSIZE=6G
    # The include files are taken from the compiler's dependency file instead
    # of a second run of the preprocessor: a first build, where every object
    # is new, costs hardly more than without the cache.
    export CCACHE_DEPEND=true
    # CMake takes these for every build folder it configures afresh.
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
    mkdir -p "$CCACHE_DIR"
}

# velmora_stage NAME COMMAND...: runs the command and says how long it took.
velmora_stage() {
    local name="$1" started status=0
    shift
    started="$(date +%s)"
    "$@" || status=$?
    local took=$(($(date +%s) - started))
    echo "== $name: $((took / 60)) min $((took % 60)) s"
    return "$status"
}

# What changes the machine (apt, dpkg) runs as root: through sudo for a user.
VELMORA_SUDO=()
if [ "$(id -u)" -ne 0 ]; then
    VELMORA_SUDO=(sudo)
fi

# velmora_install_missing PACKAGE...
velmora_install_missing() {
    local missing=()
    local p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo "Installing: ${missing[*]}"
    "${VELMORA_SUDO[@]}" apt-get -o DPkg::Lock::Timeout=600 update
    DEBIAN_FRONTEND=noninteractive "${VELMORA_SUDO[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
}

# velmora_forget_foreign_build DIR
# A build folder configured for another source folder (a tree copied or
# moved with its build folders) cannot be configured again: CMake refuses.
# Its cache is dropped, and it is configured afresh for this tree.
velmora_forget_foreign_build() {
    local cache="$1/CMakeCache.txt" home
    [ -f "$cache" ] || return 0
    home="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")"
    if [ "$(realpath -m "$home")" != "$(realpath -m "$VELMORA_ROOT")" ]; then
        echo "$1 was configured for $home: configuring it afresh for $VELMORA_ROOT"
        rm -rf "$cache" "$1/CMakeFiles"
    fi
}

# velmora_build DIR [cmake options...]
velmora_build() {
    local dir="$1"
    shift
    velmora_forget_foreign_build "$VELMORA_ROOT/$dir"
    cmake -S "$VELMORA_ROOT" -B "$VELMORA_ROOT/$dir" -G Ninja "$@"
    cmake --build "$VELMORA_ROOT/$dir" --parallel "$(nproc)"
}

# The release build in build/. A folder the test command has set up keeps
# its tests and benchmarks; a new one leaves them out, since they need the
# test packages.
velmora_build_release() {
    velmora_forget_foreign_build "$VELMORA_ROOT/build"
    if [ -f "$VELMORA_ROOT/build/CMakeCache.txt" ]; then
        velmora_build build -DCMAKE_BUILD_TYPE=Release
    else
        velmora_build build -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF
    fi
}
