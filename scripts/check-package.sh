#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the licensing, the desktop metadata and the packages that
# scripts/package.sh made (the programs' and the Python module's), without
# installing anything on this machine.
# Needs the test packages (scripts/setup.sh) and a configured build/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

fail() {
    echo "check-package: $*" >&2
    exit 1
}

# Prints the tool's output, and fails when there is any.
quiet() {
    local out
    out="$("$@" 2>&1)" || fail "$1 failed: $out"
    if [ -n "$out" ]; then
        fail "$1 has remarks: $out"
    fi
}

reuse lint --quiet || { reuse lint; fail "reuse lint found files without copyright or licence"; }

quiet desktop-file-validate resources/*.desktop
# Its closing line names the counts; every remark starts with a letter, a
# colon and a space.
metainfo_out="$(appstreamcli validate --no-net resources/*.metainfo.xml 2>&1)" \
    || fail "appstreamcli validate failed: $metainfo_out"
if grep -E '^[EWI]: ' <<<"$metainfo_out"; then
    fail "appstreamcli validate has remarks"
fi

debs=(dist/velmora_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected exactly one dist/velmora_*.deb, found: ${debs[*]}"
deb="${debs[0]}"

lintian --fail-on error,warning --pedantic "$deb"
[ "$(dpkg-deb -f "$deb" Homepage)" = "https://github.com/velmora/velmora" ] || fail "the package names no homepage"

# Every file the package holds is one that `cmake --install` puts in place,
# and no other.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
DESTDIR="$work/install" cmake --install build --prefix /usr >/dev/null
dpkg-deb -x "$deb" "$work/package"
diff <(cd "$work/install" && find . -type f | sort) <(cd "$work/package" && find . -type f | sort) \
    || fail "cmake --install and the package hold different files"

# apt resolves the dependencies on this machine.
apt-get install --simulate "$root/$deb" >/dev/null || fail "apt cannot install $deb"

# The programs run from the package's own files, in Japanese and, from the
# catalogue built into them, in English.
usr="$work/package/usr"
# The batch tool speaks every language without Qt, and starts like a C
# program: no Qt library among those it needs.
cli_needs="$(objdump -p "$usr/bin/velmora-cli" | sed -n 's/^ *NEEDED *//p')"
[ -n "$cli_needs" ] || fail "objdump names no library that velmora-cli needs"
if grep -E '^libQt' <<<"$cli_needs"; then
    fail "velmora-cli needs Qt"
fi
japanese=(env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=C)
english=(env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=en_US.UTF-8)
"${japanese[@]}" "$usr/bin/velmora-cli" --help | grep -q '^使い方:' || fail "velmora-cli --help prints no usage"
"${english[@]}" "$usr/bin/velmora-cli" --help | grep -q '^Usage:' || fail "velmora-cli --help prints no English usage"
"${japanese[@]}" "$usr/bin/velmora-cli" convert resources/builtin.bmp "$work/converted.bmp" \
    | grep -qx '透明色 255,0,0' || fail "velmora-cli convert does not report the transparent colour"
"${english[@]}" "$usr/bin/velmora-cli" convert resources/builtin.bmp "$work/converted.bmp" \
    | grep -qx 'transparent colour 255,0,0' || fail "velmora-cli convert does not report the transparent colour in English"
# The window runs until it is closed: still running after a few seconds
# means it started.
status=0
QT_QPA_PLATFORM=offscreen timeout 5 "$usr/bin/velmora" >"$work/velmora.log" 2>&1 || status=$?
[ "$status" -eq 124 ] || fail "velmora stopped with status $status: $(cat "$work/velmora.log")"

for page in velmora velmora-cli; do
    MANWIDTH=80 man -l "$usr/share/man/man1/$page.1.gz" | grep -q '^EXIT STATUS' \
        || fail "man page $page(1) has no EXIT STATUS section"
done

# The completion offers what the command line takes. Run in a shell of its
# own, as bash-completion loads it on first use of velmora-cli.
COMPLETION="$usr/share/bash-completion/completions/velmora-cli" WORK="$work" bash -c '
    set -u
    source /usr/share/bash-completion/bash_completion
    source "$COMPLETION"
    complete_line() {
        COMP_LINE="$1"
        # bash splits words at blanks and also around "=".
        local words="${1//=/ = }"
        read -r -a COMP_WORDS <<<"$words"
        [ "${words: -1}" = " " ] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_POINT=${#COMP_LINE}
        COMPREPLY=()
        _velmora_cli velmora-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "
    }
    expect() {
        local got
        got="$(complete_line "$1")"
        if [ "$got" != "$2" ]; then
            echo "completion of \"$1\": got \"$got\", expected \"$2\"" >&2
            exit 1
        fi
    }
    mkdir -p "$WORK/tree/pictures" && touch "$WORK/tree/in.bmp"
    cd "$WORK/tree"
    expect "velmora-cli c" "convert copy "
    expect "velmora-cli convert --t" "--times --transparency "
    expect "velmora-cli convert -o " "pictures "
    expect "velmora-cli convert --opposite " ""
    expect "velmora-cli convert --output=" "pictures "
    expect "velmora-cli convert --times=" ""
    expect "velmora-cli convert -- --" ""
    expect "velmora-cli info i" "in.bmp "
    expect "velmora-cli copy --format " "bmp jpeg png tiff webp "
    expect "velmora-cli convert --q" "--quality "
    expect "velmora-cli convert --st" "--strict --strip "
    expect "velmora-cli copy --strip " "all location "
    expect "velmora-cli info --m" "--max-memory "
    expect "velmora-cli convert --max-memory " ""
' || fail "bash completion"

# The Python module's package: lintian-clean, installable beside the
# programs' package, and a module that converts as the batch tool does
# when imported from the package's own files by the system's Python.
pydebs=(dist/python3-velmora_*.deb)
[ ${#pydebs[@]} -eq 1 ] && [ -f "${pydebs[0]}" ] \
    || fail "expected exactly one dist/python3-velmora_*.deb, found: ${pydebs[*]}"
pydeb="${pydebs[0]}"
lintian --fail-on error,warning --pedantic "$pydeb"
[ "$(dpkg-deb -f "$pydeb" Homepage)" = "https://github.com/velmora/velmora" ] || fail "python3-velmora names no homepage"
grep -qw python3-numpy <<<"$(dpkg-deb -f "$pydeb" Depends)" || fail "python3-velmora does not depend on python3-numpy"
apt-get install --simulate "$root/$deb" "$root/$pydeb" >/dev/null || fail "apt cannot install $deb and $pydeb together"
dpkg-deb -x "$pydeb" "$work/python"
packages="$work/python/usr/lib/python3/dist-packages"
module_needs="$(objdump -p "$packages"/velmora/_velmora*.so | sed -n 's/^ *NEEDED *//p')"
[ -n "$module_needs" ] || fail "objdump names no library that the Python module needs"
if grep -E '^libQt' <<<"$module_needs"; then
    fail "the Python module needs Qt"
fi
"${japanese[@]}" "$usr/bin/velmora-cli" convert --opposite 40,80,120 resources/builtin.bmp "$work/by-cli.png" >/dev/null
for language in japanese english; do
    declare -n speaking="$language"
    PYTHONPATH="$packages" "${speaking[@]}" /usr/bin/python3 - "$packages" "$work/by-cli.png" "$language" <<'EOF_PYTHON' \
        || fail "the Python module from $pydeb does not work in $language"
import sys
import velmora
packages, by_cli, language = sys.argv[1:]
assert velmora.__file__.startswith(packages), velmora.__file__
picture = velmora.read("resources/builtin.bmp")
converted = velmora.convert(picture, opposite=(40, 80, 120))
assert converted.array.shape == (768, 1152, 3)
with open(by_cli, "rb") as f:
    assert velmora.write(converted, None, format="png") == f.read(), "not the batch tool's file"
try:
    velmora.read("missing.png")
except velmora.FileError as e:
    start = "ファイル missing.png は開けません" if language == "japanese" else "Cannot open the file missing.png"
    assert str(e).startswith(start), str(e)
else:
    raise AssertionError("a missing file was read")
EOF_PYTHON
done

echo "check-package: $deb and $pydeb are fine"
