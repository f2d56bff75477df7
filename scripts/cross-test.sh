#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the core, velmora-cli and the core tests for another processor and
# runs the tests there under emulation; exits non-zero on any failure.
#
#   bash scripts/cross-test.sh aarch64
#
# aarch64: Debian's cross compiler, Highway's arm64 packages unpacked under
# build-aarch64/prefix/, GoogleTest built from /usr/src/googletest with the
# cross compiler, everything run under qemu-aarch64.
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

case "$target" in
aarch64)
    cross_aarch64
    ;;
*)
    echo "usage: bash scripts/cross-test.sh aarch64" >&2
    exit 2
    ;;
esac
