#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts build/velmora on a virtual screen the size of its window and saves
# what the screen shows as docs/screenshot.png. Needs xvfb and imagemagick
# (scripts/test.sh installs both) and a built program.
#
# With --scaled [FACTOR], the window on a screen scaled to FACTOR (150 %
# unless told) instead, showing a checkerboard of one-pixel squares at
# 100 %: build/screenshots/scaled-window.png, and a check that every square
# lies on one screen pixel (see scripts/scaled-screenshot.py). Skipped where
# no virtual screen can be had.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [ "${1-}" = --scaled ]; then
    scale="${2:-1.5}"
    if ! command -v xvfb-run > /dev/null; then
        echo "no xvfb-run: the scaled screenshot is skipped"
        exit 0
    fi
    # Room for the window at the scale, as it is laid out at 100 %.
    size="$(python3 -c "import math; print(f'{math.ceil(1391 * $scale)}x{math.ceil(998 * $scale)}')")"
    exec xvfb-run -a -s "-screen 0 ${size}x24" \
        python3 "$root/scripts/scaled-screenshot.py" --out "$root/build/screenshots" --scale "$scale" "$root/build/velmora"
fi

# The second half runs inside the virtual screen: no window manager, so the
# window sits at the top-left corner and its outer size is its client size.
if [ "${1-}" = --inside ]; then
    "$root/build/velmora" &
    pid=$!
    # Start-up takes well under a second; the rest is margin for a slow machine.
    sleep 3
    # 256 colours keep the file small enough for the repository.
    import -window root -colors 256 "PNG8:$2"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    exit 0
fi

out="$root/docs/screenshot.png"
mkdir -p "$(dirname "$out")"
xvfb-run -a -s "-screen 0 1391x998x24" bash "${BASH_SOURCE[0]}" --inside "$out"
echo "$out"
