#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs whatever the build needs that this Debian machine lacks, then
# configures and builds Velmora into build/. Sourced by run.sh and test.sh.
set -euo pipefail

VELMORA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export VELMORA_ROOT

VELMORA_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-translations-l10n libgl-dev
    libgtest-dev libbenchmark-dev
    clang libclang-rt-14-dev
    fonts-noto-cjk
    xvfb xauth imagemagick
    python3
)

velmora_install_missing() {
    local missing=()
    local p
    for p in "${VELMORA_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo "Installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

# velmora_build DIR [cmake options...]
velmora_build() {
    local dir="$1"
    shift
    cmake -S "$VELMORA_ROOT" -B "$VELMORA_ROOT/$dir" -G Ninja "$@"
    cmake --build "$VELMORA_ROOT/$dir" --parallel "$(nproc)"
}

velmora_install_missing
velmora_build build -DCMAKE_BUILD_TYPE=Release
