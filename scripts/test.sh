#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Set up a fresh Debian machine with the test tools, build Velmora and run
# the whole test suite: once in the release build, then the Debian package
# made from that build and the licensing and metadata checks, then the suite
# once more under AddressSanitizer and UndefinedBehaviorSanitizer, once
# built for aarch64 and run under emulation, and once built for Windows and
# run under wine, window and installer included (the libraries of HEIC,
# AVIF, GIF and JPEG XL and Qt for Windows built beside the first steps,
# once per machine), while the fuzzers try the BMP reader for a minute,
# every reader for another, and the WebP, TIFF, GIF, JPEG XL and HEIC and
# AVIF readers alone for twenty seconds each.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
started="$(date +%s)"

# The libraries for Windows (libheif with x265, libaom and dav1d, libjxl,
# giflib) and Qt for Windows, when this machine has not built them yet, are
# by far the longest steps: they are built from the start, niced, on the
# processors the steps before leave idle (most of their tests run one at a
# time, under emulators, or wait on wine). One after the other, in one job:
# the libraries first, since the Windows tests need them long before the
# window for Windows, which is tested last, needs Qt. Only what their
# builds need is installed before they start; the rest of the packages are
# unpacked while they compile.
velmora_stage "packages for the Windows libraries and Qt" velmora_install_missing \
    "${VELMORA_WINDOWS_PICTURE_LIBS_PACKAGES[@]}" "${VELMORA_WINDOWS_QT_PACKAGES[@]}"
background="$(mktemp -d)"
# In a process group of its own, so that it stops with this script. The
# libraries' build leaves its status beside its log; the job's own is Qt's.
setsid env -u CMAKE_C_COMPILER_LAUNCHER -u CMAKE_CXX_COMPILER_LAUNCHER bash -c '
    bash "$1" windows-picture-libs > "$2/libraries.log" 2>&1
    echo $? > "$2/libraries.status"
    bash "$1" windows-qt > "$2/qt.log" 2>&1' - "$VELMORA_ROOT/scripts/cross-test.sh" "$background" &
qt_job=$!
trap 'kill -- "-$qt_job" 2> /dev/null || true; rm -rf "$background"' EXIT

# Waits for the libraries for Windows; fails, with their log, if their
# build did.
windows_libraries_built() {
    while [ ! -f "$background/libraries.status" ]; do
        if ! kill -0 "$qt_job" 2> /dev/null; then
            break
        fi
        sleep 5
    done
    if [ "$(cat "$background/libraries.status" 2> /dev/null)" != 0 ]; then
        cat "$background/libraries.log"
        echo "the libraries for Windows could not be built" >&2
        return 1
    fi
    grep -E '^Libraries for Windows' "$background/libraries.log"
}

# With them, what the cross tests would install for themselves later, in
# the middle of the run.
velmora_stage packages velmora_install_missing "${VELMORA_PACKAGES[@]}" "${VELMORA_PACKAGE_TOOLS[@]}" \
    "${VELMORA_TEST_PACKAGES[@]}" "${VELMORA_AARCH64_PACKAGES[@]}" "${VELMORA_WINDOWS_PACKAGES[@]}" \
    "${VELMORA_WINDOWS_WINDOW_PACKAGES[@]}"
velmora_use_compiler_cache
ccache --zero-stats > /dev/null

velmora_stage "release build" \
    velmora_build build -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=ON -DVELMORA_BENCH=ON

export QT_QPA_PLATFORM=offscreen

velmora_stage "release tests" ctest --test-dir "$VELMORA_ROOT/build" --output-on-failure --timeout 600

velmora_stage "Debian package" bash "$VELMORA_ROOT/scripts/package.sh"
velmora_stage "package checks" bash "$VELMORA_ROOT/scripts/check-package.sh"

# The sanitizers' usual optimisation, and line tables, all a sanitizer's
# report needs: full debug information would only make the two sanitized
# builds slower.
sanitized_flags=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG")
velmora_stage "sanitizer build" velmora_build build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo "${sanitized_flags[@]}" \
    -DVELMORA_SANITIZE=ON -DVELMORA_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS="suppressions=$VELMORA_ROOT/tests/library-leaks.supp" \
    velmora_stage "sanitizer tests" ctest --test-dir "$VELMORA_ROOT/build-sanitize" --output-on-failure --timeout 900

velmora_stage aarch64 bash "$VELMORA_ROOT/scripts/cross-test.sh" aarch64
velmora_stage "libraries for Windows, beside them" windows_libraries_built
velmora_stage windows bash "$VELMORA_ROOT/scripts/cross-test.sh" windows

# The fuzzers, built while Qt's build goes on. Anything a fuzzer finds is
# left in its work folder and fails the run.
CC=clang CXX=clang++ velmora_stage "fuzzer build" velmora_build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_FUZZ=ON \
    "${sanitized_flags[@]}" -DVELMORA_SANITIZE=ON -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF -DVELMORA_WINDOW=OFF
# velmora_fuzz NAME SECONDS SEED...
velmora_fuzz() {
    local name="$1" seconds="$2" work
    shift 2
    work="$(mktemp -d)"
    cp "$@" "$work"/
    # Ten times the fuzzers' memory ceiling, resident or in one allocation
    # beside it, is a fault, and so is an input that takes over 10 seconds.
    if ! nice -n 10 "$VELMORA_ROOT/build-fuzz/${name}_fuzzer" -max_total_time="$seconds" -rss_limit_mb=2560 \
        -malloc_limit_mb=1024 -timeout=10 -artifact_prefix="$work/" "$work" > "$work.log" 2>&1; then
        cat "$work.log"
        echo "the $name fuzzer found a fault; its input is in $work" >&2
        return 1
    fi
    echo "$name fuzzer: $(grep '^Done' "$work.log")"
    rm -rf "$work" "$work.log"
}
seeds="$VELMORA_ROOT/tests/fuzz"
# Where the public PNG suite lies beside the project, every reader gets it too.
suite=()
if [ -d "$VELMORA_ROOT/../shared/pngsuite" ]; then
    suite=("$VELMORA_ROOT"/../shared/pngsuite/*.png)
fi

# The window for Windows and its tests, against a Qt for Windows built once
# per machine, then the installer made from it, tried under wine.
if ! wait "$qt_job"; then
    cat "$background/qt.log"
    echo "Qt for Windows could not be built" >&2
    exit 1
fi
trap - EXIT
grep -E '^Qt for Windows' "$background/qt.log"
rm -rf "$background"

# Those steps wait on wine, one thing at a time, with a processor idle most
# of their four minutes: the fuzzers run there, one after another and
# niced, from their seeds and the inputs that once broke a reader. The BMP
# reader and every reader (through the target that lets the first bytes
# choose) for a minute each, then the WebP, TIFF, GIF, JPEG XL and HEIC and
# AVIF readers alone for twenty seconds each.
# The hand-made hostile files of every class seed them too, as the release
# build's hostile_files program writes them.
hostile="$(mktemp -d)"
"$VELMORA_ROOT/build/hostile_files" "$hostile" > /dev/null
fuzz_log="$(mktemp)"
(
    shopt -s nullglob # a format may have no hostile file
    velmora_fuzz bmp 60 "$seeds"/corpus/* "$VELMORA_ROOT"/tests/crashers/*.bmp "$hostile"/*.bmp
    velmora_fuzz picture 60 "$seeds"/picture-corpus/* "$seeds"/corpus/* "${suite[@]}" "$hostile"/*
    velmora_fuzz webp 20 "$seeds"/picture-corpus/*.webp "$hostile"/*.webp
    velmora_fuzz tiff 20 "$seeds"/picture-corpus/*.tif "$hostile"/*.tif
    velmora_fuzz gif 20 "$seeds"/picture-corpus/*.gif "$hostile"/*.gif
    velmora_fuzz jxl 20 "$seeds"/picture-corpus/*.jxl "$hostile"/*.jxl
    velmora_fuzz heif 20 "$seeds"/picture-corpus/*.heic "$seeds"/picture-corpus/*.avif \
        "$VELMORA_ROOT"/tests/crashers/*.heic "$VELMORA_ROOT"/tests/crashers/*.avif "$hostile"/*.heic "$hostile"/*.avif
) > "$fuzz_log" 2>&1 &
fuzz_job=$!
trap 'pkill -P "$fuzz_job" 2> /dev/null; kill "$fuzz_job" 2> /dev/null || true; rm -rf "$fuzz_log" "$hostile"' EXIT
velmora_stage "window for Windows" bash "$VELMORA_ROOT/scripts/cross-test.sh" windows-window
velmora_stage "Windows installer" bash "$VELMORA_ROOT/scripts/package.sh" windows
velmora_stage "installer test" bash "$VELMORA_ROOT/scripts/test-windows-installer.sh" "$VELMORA_ROOT"/dist/velmora-*-setup.exe
fuzz_status=0
velmora_stage "fuzzing, beside them" wait "$fuzz_job" || fuzz_status=$?
trap - EXIT
cat "$fuzz_log"
rm -rf "$fuzz_log" "$hostile"
if [ "$fuzz_status" -ne 0 ]; then
    echo "fuzzing failed" >&2
    exit 1
fi
echo "compiler cache: $(ccache --print-stats | awk '$1 ~ /^(direct|preprocessed)_cache_hit$/ { hits += $2 }
    $1 == "cache_miss" { misses = $2 } END { print hits " hits, " misses " misses" }')"
elapsed=$(($(date +%s) - started))
echo "== all tests passed in $((elapsed / 60)) min $((elapsed % 60)) s"
