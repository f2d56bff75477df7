#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what building and packaging need, builds the release build (or
# reuses it) and makes the Debian package dist/velmora_VERSION_ARCH.deb from
# it, the only package left in dist/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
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
