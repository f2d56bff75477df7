#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts build/velmora on a virtual screen the size of its window and saves
# what the screen shows as docs/screenshot.png. Needs xvfb and imagemagick
# (scripts/test.sh installs both) and a built program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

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
