#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what building and packaging need, builds the release build (or
# reuses it) and makes the Debian package dist/velmora_VERSION_ARCH.deb from
# it, the only package left in dist/.
#
#   bash scripts/package.sh windows
#
# makes the Windows installer dist/velmora-VERSION-setup.exe with NSIS from
# the programs that scripts/cross-test.sh windows-window built (and builds
# them again if their sources changed since).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

if [ "${1-}" = windows ]; then
    velmora_install_missing nsis
    programs="$VELMORA_ROOT/build-windows"
    if ! grep -q "^VELMORA_WINDOW:BOOL=ON" "$programs/CMakeCache.txt" 2>/dev/null; then
        echo "no Windows build: run bash scripts/cross-test.sh windows, then windows-window" >&2
        exit 1
    fi
    cmake --build "$programs" --parallel "$(nproc)" --target velmora velmora-cli
    version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=\([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' "$programs/CMakeCache.txt")"
    setup="$VELMORA_ROOT/dist/velmora-$version-setup.exe"
    mkdir -p "$VELMORA_ROOT/dist"
    rm -f "$VELMORA_ROOT"/dist/velmora-*-setup.exe
    # makensis reads the files' names from the script's own folder.
    makensis -V2 -WX -DVERSION="$version" -DPROGRAMS="$programs" \
        -DLICENCE="$VELMORA_ROOT/LICENSES/GPL-3.0-or-later.txt" -DOUTFILE="$setup" \
        "$VELMORA_ROOT/packaging/windows/velmora.nsi"
    echo "$setup"
    exit 0
fi
velmora_install_missing "${VELMORA_PACKAGES[@]}" "${VELMORA_PACKAGE_TOOLS[@]}"
velmora_build_release

work="$VELMORA_ROOT/build/cpack"
rm -rf "$work"
(cd "$VELMORA_ROOT/build" && cpack -B "$work")
made=("$work"/velmora_*.deb)
if [ ${#made[@]} -ne 1 ] || [ ! -f "${made[0]}" ]; then
    echo "cpack made ${#made[@]} packages, expected one: ${made[*]}" >&2
    exit 1
fi
mkdir -p "$VELMORA_ROOT/dist"
rm -f "$VELMORA_ROOT"/dist/velmora_*.deb
mv "${made[0]}" "$VELMORA_ROOT/dist/"
rm -rf "$work"
echo "$VELMORA_ROOT/dist/$(basename "${made[0]}")"
