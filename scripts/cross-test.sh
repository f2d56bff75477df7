#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the core, velmora-cli and the core tests for another processor or
# system and runs the tests there under emulation; exits non-zero on any
# failure.
#
#   bash scripts/cross-test.sh aarch64
#   bash scripts/cross-test.sh windows
#
# aarch64: Debian's cross compiler, Highway's arm64 packages unpacked under
# build-aarch64/prefix/, GoogleTest built from /usr/src/googletest with the
# cross compiler, everything run under qemu-aarch64.
#
# windows: 64-bit Windows with mingw-w64, everything linked statically;
# Highway's library built from Debian's source package and GoogleTest from
# /usr/src/googletest into build-windows/prefix/; the tests run under wine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
target="${1-}"

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi

install_missing() {
    local missing=() p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        "${sudo[@]}" apt-get update
        DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
    fi
}

cross_aarch64() {
    local build="$root/build-aarch64"
    local prefix="$build/prefix"
    install_missing g++-aarch64-linux-gnu qemu-user cmake ninja-build googletest

    # Highway for arm64: the packages' files unpacked under the prefix, not
    # installed, so the machine's own packages stay as they are.
    if [ ! -f "$prefix/usr/include/hwy/highway.h" ]; then
        if ! dpkg --print-foreign-architectures | grep -qx arm64; then
            "${sudo[@]}" dpkg --add-architecture arm64
            "${sudo[@]}" apt-get update
        fi
        local debs="$build/debs"
        rm -rf "$debs"
        mkdir -p "$debs" "$prefix"
        (cd "$debs" && apt-get download libhwy-dev:arm64 libhwy1:arm64)
        local deb
        for deb in "$debs"/*.deb; do
            dpkg-deb -x "$deb" "$prefix"
        done
    fi

    local toolchain="$root/cmake/aarch64-linux-gnu.cmake"
    if [ ! -f "$prefix/usr/lib/cmake/GTest/GTestConfig.cmake" ]; then
        cmake -S /usr/src/googletest -B "$build/googletest" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix/usr" \
            -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_GMOCK=OFF
        cmake --build "$build/googletest" --parallel "$(nproc)"
        cmake --install "$build/googletest"
    fi

    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVELMORA_AARCH64_PREFIX="$prefix/usr" \
        -DVELMORA_WINDOW=OFF -DVELMORA_BENCH=OFF -DVELMORA_TESTS=ON
    cmake --build "$build" --parallel "$(nproc)"
    ctest --test-dir "$build" --output-on-failure --timeout 900
}

# Highway's source as Debian ships it (with Debian's patches, which add its
# CMake package), fetched from Debian's source archive into folder.
fetch_highway_source() {
    local folder="$1"
    local apt="$folder/apt"
    rm -rf "$folder"
    mkdir -p "$apt/parts" "$apt/lists/partial" "$apt/cache"
    # A private list of sources, so the machine's own stays as it is.
    printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" "Suites: bookworm bookworm-updates" \
        "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" \
        > "$apt/parts/debian-sources.sources"
    local options=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt/parts"
        -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache")
    apt-get "${options[@]}" update
    # The very version whose headers the machine has.
    local version
    version="$(dpkg-query -W -f='${Version}' libhwy-dev)"
    (cd "$folder" && apt-get "${options[@]}" source --download-only "highway=$version")
    dpkg-source --no-check -x "$folder"/highway_*.dsc "$folder/highway"
}

cross_windows() {
    local build="$root/build-windows"
    local prefix="$build/prefix"
    install_missing g++-mingw-w64-x86-64-posix wine wine64 cmake ninja-build googletest libhwy-dev dpkg-dev
    local toolchain="$root/cmake/x86_64-w64-mingw32.cmake"
    local common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain"
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib)

    # Highway's run-time part (target detection and dispatch): Debian ships
    # it for Linux only, so it is built here from the same version's source.
    if [ ! -f "$prefix/lib/cmake/hwy/hwy-config.cmake" ]; then
        fetch_highway_source "$build/highway-source"
        cmake -S "$build/highway-source/highway" -B "$build/highway" "${common[@]}" \
            -DCMAKE_CXX_FLAGS=-Wa,-muse-unaligned-vector-move -DBUILD_TESTING=OFF \
            -DHWY_ENABLE_TESTS=OFF -DHWY_ENABLE_EXAMPLES=OFF -DHWY_ENABLE_CONTRIB=OFF
        cmake --build "$build/highway" --parallel "$(nproc)"
        cmake --install "$build/highway"
    fi
    if [ ! -f "$prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
        cmake -S /usr/src/googletest -B "$build/googletest" "${common[@]}" -DBUILD_GMOCK=OFF
        cmake --build "$build/googletest" --parallel "$(nproc)"
        cmake --install "$build/googletest"
    fi

    # A Windows of its own for this run, made before the build runs the
    # test programs to list their tests, and removed at the end. Its server
    # and services start here and stay until then: started by a test
    # program instead, they would hold its output pipe open after it ends.
    WINEPREFIX="$(mktemp -d)"
    export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
    wineserver -p
    /usr/lib/wine/wine64 wineboot --init > /dev/null 2>&1

    cmake -S "$root" -B "$build" "${common[@]}" -DVELMORA_WINDOWS_PREFIX="$prefix" \
        -DVELMORA_WINDOW=OFF -DVELMORA_BENCH=OFF -DVELMORA_TESTS=ON -DVELMORA_WERROR=ON
    cmake --build "$build" --parallel "$(nproc)"
    ctest --test-dir "$build" --output-on-failure --timeout 900
}

case "$target" in
aarch64)
    cross_aarch64
    ;;
windows)
    cross_windows
    ;;
*)
    echo "usage: bash scripts/cross-test.sh aarch64|windows" >&2
    exit 2
    ;;
esac
