#!/usr/bin/env bash
# Set up a fresh Debian machine, build Velmora and run the whole test suite:
# once in the release build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

export QT_QPA_PLATFORM=offscreen

ctest --test-dir "$VELMORA_ROOT/build" --output-on-failure --timeout 600

velmora_build build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=ON -DVELMORA_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$VELMORA_ROOT/build-sanitize" --output-on-failure --timeout 900
