#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what building and packaging need, builds the release build (or
# reuses it) and makes the Debian packages dist/velmora_VERSION_ARCH.deb and
# dist/python3-velmora_VERSION_ARCH.deb (the Python module) from it, the
# only packages left in dist/.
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

# The Python module's package: debhelper installs the module the release
# build made, and dh_python3 and dh_shlibdeps say what it needs.
module="$VELMORA_ROOT/build/python/velmora"
if ! compgen -G "$module/_velmora*.so" >/dev/null; then
    echo "the release build has no Python module: configure build/ with -DVELMORA_PYTHON=ON" >&2
    exit 1
fi
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=\([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' "$VELMORA_ROOT/build/CMakeCache.txt")"
debian="$VELMORA_ROOT/packaging/python3-velmora/debian"
if [ "$(dpkg-parsechangelog -l "$debian/changelog" -S Version)" != "$version" ]; then
    echo "packaging/python3-velmora/debian/changelog has no entry for version $version" >&2
    exit 1
fi
work="$VELMORA_ROOT/build/python3-velmora"
rm -rf "$work"
mkdir -p "$work/tree/velmora"
cp -r "$debian" "$work/tree/debian"
cp "$VELMORA_ROOT/packaging/copyright" "$work/tree/debian/copyright"
# The module's files alone: no cache the tests' imports left beside them.
cp "$module"/*.py "$module"/_velmora*.so "$work/tree/velmora/"
(cd "$work/tree" && dpkg-buildpackage --build=binary --no-sign >"$work/build.log" 2>&1) \
    || { cat "$work/build.log" >&2; exit 1; }
made=("$work"/python3-velmora_*.deb)
if [ ${#made[@]} -ne 1 ] || [ ! -f "${made[0]}" ]; then
    echo "dpkg-buildpackage made ${#made[@]} packages, expected one: ${made[*]}" >&2
    exit 1
fi
rm -f "$VELMORA_ROOT"/dist/python3-velmora_*.deb
mv "${made[0]}" "$VELMORA_ROOT/dist/"
rm -rf "$work"
echo "$VELMORA_ROOT/dist/$(basename "${made[0]}")"
