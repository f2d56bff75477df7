#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later
# The window's speed figures, on a virtual screen:
#   start-up: from starting the program to its window shown (target < 0.5 s);
#   for a 6000 x 4000 picture at 24 bits, at 8 bits with a colour table and
#   at 16 bits:
#     load: from the file dialog's answer to the picture view shown (target
#       under 0.3 s),
#     色変換: from the click to the view repainted (under 0.3 s),
#     zoom step: from a zoom key to the view repainted at the new zoom
#       (under 50 ms);
#   the long work, which runs off the window's thread: a 12000 x 8000 PNG
#   file loaded, converted and saved as PNG, and a 6000 x 4000 picture saved
#   as lossless WebP, each from the click to the result shown, with the
#   longest time the window went without painting meanwhile (under 100 ms).
# Usage: bash bench/window.sh [runs] [long]   (after building into build/);
# "long" measures the long work alone.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-10}"

if [ "${2-}" = --inside ]; then
    times=()
    for _ in $(seq "$runs"); do
        times+=("$("$root/build/bench_window_startup" "$(date +%s%N)" 2>/dev/null)")
    done
    echo "start-up, ms: ${times[*]}"
    printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "start-up median: %.1f ms (target under 500 ms)\n", a[int((NR + 1) / 2)] }'
    "$root/build/bench_window_convert" ${3:+"$3"} 2>/dev/null
    exit 0
fi

xvfb-run -a -s "-screen 0 1600x1200x24" bash "${BASH_SOURCE[0]}" "$runs" --inside ${2:+"$2"}
