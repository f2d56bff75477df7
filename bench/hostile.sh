#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Time and peak memory of every hand-made hostile file through info, convert
# and copy, for one or more builds of the batch tool side by side (an older
# build first, to see what changed): each run under a 4 GiB address-space
# limit and a minute's time limit, as a stranger's file would meet a
# cautious user's machine.
# Usage: bash bench/hostile.sh [velmora-cli...]   (default build/velmora-cli;
#        the files come from build/hostile_files, which the test build makes)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tools=("$@")
if [ ${#tools[@]} -eq 0 ]; then
    tools=("$root/build/velmora-cli")
fi
limit=$((4 << 30))
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$root/build/hostile_files" "$work/in" > "$work/list"

# run TOOL COMMAND FILE: "seconds peak-MiB status" of one run.
run() {
    local tool="$1" command="$2" file="$3" out="$work/out-${3##*/}" status=0
    local args=("$command" "$file")
    [ "$command" = info ] || args+=("$out")
    # time(1) outside, so that it reports even a run that timeout ends; the
    # peak it gives is the largest of the processes under it, the tool's.
    LANG=C.UTF-8 /usr/bin/time -o "$work/time" -f '%e %M' timeout 60 prlimit --as="$limit" \
        "$tool" "${args[@]}" > /dev/null 2> "$work/err" || status=$?
    rm -f "$out"
    read -r seconds kib < <(tail -n 1 "$work/time")
    [ "$status" -eq 124 ] && seconds=">60"
    printf '%s %d %s' "$seconds" $((kib / 1024)) "$status"
}

printf '%-34s %-8s %-8s' file command expected
for tool in "${tools[@]}"; do
    # The end of each tool's path names it, since builds share their file names.
    printf ' | %-22s' "${tool: -22}"
done
printf '\n%-34s %-8s %-8s' '' '' ''
for _ in "${tools[@]}"; do
    printf ' | %7s %8s %5s' seconds 'MiB' status
done
printf '\n'
while read -r name outcome bytes; do
    for command in info convert copy; do
        printf '%-34s %-8s %-8s' "$name" "$command" "$outcome"
        for tool in "${tools[@]}"; do
            read -r seconds mib status < <(run "$tool" "$command" "$work/in/$name"; echo)
            printf ' | %7s %8s %5s' "$seconds" "$mib" "$status"
        done
        printf '\n'
    done
    printf '%-34s picture %s MiB; peak allowed %s MiB\n' '' $((bytes >> 20)) $(((bytes * 3 / 2 >> 20) + 96))
done < "$work/list"
