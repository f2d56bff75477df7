#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Set up a fresh Debian machine with the test tools, build Velmora and run
# the whole test suite: once in the release build, then the Debian package
# made from that build and the licensing and metadata checks, then the suite
# once more under AddressSanitizer and UndefinedBehaviorSanitizer, once
# built for aarch64 and run under emulation, and once built for Windows and
# run under wine, window and installer included; then fuzz the BMP reader
# for a minute, every reader for another, and the WebP and the TIFF readers
# alone for half a minute each.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
velmora_install_missing "${VELMORA_PACKAGES[@]}" "${VELMORA_PACKAGE_TOOLS[@]}" "${VELMORA_TEST_PACKAGES[@]}"
velmora_build build -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=ON -DVELMORA_BENCH=ON

export QT_QPA_PLATFORM=offscreen

ctest --test-dir "$VELMORA_ROOT/build" --output-on-failure --timeout 600

bash "$VELMORA_ROOT/scripts/package.sh"
bash "$VELMORA_ROOT/scripts/check-package.sh"

velmora_build build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=ON -DVELMORA_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$VELMORA_ROOT/build-sanitize" --output-on-failure --timeout 900

bash "$VELMORA_ROOT/scripts/cross-test.sh" aarch64
bash "$VELMORA_ROOT/scripts/cross-test.sh" windows
# The window for Windows and its tests, against a Qt for Windows built once
# per machine, then the installer made from it, tried under wine.
bash "$VELMORA_ROOT/scripts/cross-test.sh" windows-window
bash "$VELMORA_ROOT/scripts/package.sh" windows
bash "$VELMORA_ROOT/scripts/test-windows-installer.sh" "$VELMORA_ROOT"/dist/velmora-*-setup.exe

# The fuzzer starts from the seed corpus and the inputs that once broke the
# reader; anything it finds is left in the work folder and fails the run.
CC=clang CXX=clang++ velmora_build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_FUZZ=ON \
    -DVELMORA_SANITIZE=ON -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF -DVELMORA_WINDOW=OFF
fuzz_work="$(mktemp -d)"
cp "$VELMORA_ROOT"/tests/fuzz/corpus/* "$VELMORA_ROOT"/tests/crashers/*.bmp "$fuzz_work"/
"$VELMORA_ROOT/build-fuzz/bmp_fuzzer" -max_total_time=60 -rss_limit_mb=4096 -timeout=10 \
    -artifact_prefix="$fuzz_work/" "$fuzz_work"
rm -rf "$fuzz_work"
# Then every reader through the one target that lets the first bytes choose,
# for another minute, from its own seeds and, where the public PNG suite lies
# beside the project, a copy of that suite in the work folder.
fuzz_work="$(mktemp -d)"
cp "$VELMORA_ROOT"/tests/fuzz/picture-corpus/* "$VELMORA_ROOT"/tests/fuzz/corpus/* "$fuzz_work"/
if [ -d "$VELMORA_ROOT/../shared/pngsuite" ]; then
    cp "$VELMORA_ROOT"/../shared/pngsuite/*.png "$fuzz_work"/
fi
"$VELMORA_ROOT/build-fuzz/picture_fuzzer" -max_total_time=60 -rss_limit_mb=4096 -timeout=10 \
    -artifact_prefix="$fuzz_work/" "$fuzz_work"
rm -rf "$fuzz_work"
# Then the WebP reader alone, for half a minute, from the WebP seeds.
fuzz_work="$(mktemp -d)"
cp "$VELMORA_ROOT"/tests/fuzz/picture-corpus/*.webp "$fuzz_work"/
"$VELMORA_ROOT/build-fuzz/webp_fuzzer" -max_total_time=30 -rss_limit_mb=4096 -timeout=10 \
    -artifact_prefix="$fuzz_work/" "$fuzz_work"
rm -rf "$fuzz_work"
# Then the TIFF reader alone for half a minute, from the TIFF seeds.
fuzz_work="$(mktemp -d)"
cp "$VELMORA_ROOT"/tests/fuzz/picture-corpus/*.tif "$fuzz_work"/
"$VELMORA_ROOT/build-fuzz/tiff_fuzzer" -max_total_time=30 -rss_limit_mb=4096 -timeout=10 \
    -artifact_prefix="$fuzz_work/" "$fuzz_work"
rm -rf "$fuzz_work"
