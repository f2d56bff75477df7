#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Tries the Windows installer under wine, in a Windows of its own made for
# the purpose: installs it silently for the user, converts a picture with
# the installed velmora-cli.exe, starts the installed velmora.exe in a
# Japanese and in an English Windows and reads its window's caption in
# each language, then uninstalls silently and checks that no
# file, Start-menu entry or registry key is left. Exits non-zero on any
# failure.
#
#   bash scripts/test-windows-installer.sh dist/velmora-1.0.0-setup.exe
#
# Needs wine, Xvfb and xdotool (scripts/setup.sh installs them).
set -euo pipefail
setup="$(realpath "$1")"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
wine=/usr/lib/wine/wine64

fail() {
    echo "installer test: $*" >&2
    exit 1
}

work="$(mktemp -d)"
WINEPREFIX="$work/prefix"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
xvfb_pid=""
trap 'wineserver -k 2>/dev/null || true; [ -z "$xvfb_pid" ] || { kill "$xvfb_pid"; wait "$xvfb_pid"; } 2>/dev/null || true; rm -rf "$work"' EXIT

# A virtual screen of its own, on a free display.
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$work/display" > /dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start"
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY

mkdir -p "$WINEPREFIX"
wineserver -p
"$wine" wineboot --init > /dev/null 2>&1

# The Windows side's folders, as the installer sees them, and here.
windows_folder() {
    local value
    value="$("$wine" cmd /c echo "%$1%" 2>/dev/null | tr -d '\r')"
    winepath -u "$value" 2>/dev/null
}
local_data="$(windows_folder LOCALAPPDATA)"
roaming="$(windows_folder APPDATA)"
installed="$local_data/Programs/Velmora"
start_menu="$roaming/Microsoft/Windows/Start Menu/Programs/Velmora.lnk"
classes='HKCU\Software\Classes'
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmora'
extensions=(.bmp .dib .png .jpg .jpeg .jpe .webp .tif .tiff .heic .heif .avif .gif .jxl)

# A key in the user's registry, or nothing.
has_key() {
    "$wine" reg query "$1" > /dev/null 2>&1
}

# Everything the installer writes, as a list of what is there.
leftovers() {
    local extension
    [ ! -e "$installed" ] || echo "folder $installed"
    [ ! -e "$start_menu" ] || echo "Start-menu entry $start_menu"
    has_key "$uninstall_key" && echo "key $uninstall_key"
    has_key "$classes\\Velmora.Picture" && echo "key $classes\\Velmora.Picture"
    has_key "$classes\\Applications\\velmora.exe" && echo "key $classes\\Applications\\velmora.exe"
    for extension in "${extensions[@]}"; do
        "$wine" reg query "$classes\\$extension\\OpenWithProgids" /v Velmora.Picture > /dev/null 2>&1 \
            && echo "value Velmora.Picture of $classes\\$extension\\OpenWithProgids"
        has_key "$classes\\$extension" && echo "key $classes\\$extension"
    done
    return 0
}

# Another program's "Open with" offer for PNG, which the uninstaller must
# leave as it found it.
"$wine" reg add "$classes\\.png\\OpenWithProgids" /v Other.Viewer /t REG_SZ /d "" /f > /dev/null 2>&1

# What is there before: a fresh Windows may have some of these keys itself.
before="$(leftovers)"

echo "Installing $(basename "$setup")"
"$wine" "$setup" /S
for file in velmora.exe velmora-cli.exe LICENCE.txt uninstall.exe; do
    [ -f "$installed/$file" ] || fail "$file not installed in $installed"
done
[ -f "$start_menu" ] || fail "no Start-menu entry at $start_menu"
"$wine" reg query "$uninstall_key" /v UninstallString > /dev/null 2>&1 || fail "not among the installed programs"
for extension in "${extensions[@]}"; do
    "$wine" reg query "$classes\\$extension\\OpenWithProgids" /v Velmora.Picture > /dev/null 2>&1 \
        || fail "not offered to open $extension files"
    # Offered, never made the default.
    if "$wine" reg query "$classes\\$extension" /ve 2>/dev/null | grep -q Velmora; then
        fail "made itself the default program for $extension files"
    fi
done

# What the uninstaller must take away is seen as there now, so that its
# absence at the end means something.
during="$(leftovers)"
for item in "folder $installed" "Start-menu entry $start_menu" "key $uninstall_key" \
    "key $classes\\Velmora.Picture" "value Velmora.Picture of $classes\\.tiff\\OpenWithProgids"; do
    grep -qxF "$item" <<< "$during" || fail "the check for leftovers does not see: $item"
done

# The installed batch tool converts a picture.
cp "$root/resources/builtin.bmp" "$work/picture.bmp"
"$wine" "$installed/velmora-cli.exe" convert "$(winepath -w "$work/picture.bmp")" \
    "$(winepath -w "$work/converted.png")" > "$work/cli.log" 2>&1 || { cat "$work/cli.log"; fail "velmora-cli.exe failed"; }
[ "$(head -c 8 "$work/converted.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] \
    || fail "velmora-cli.exe wrote no PNG file"

# The installed window program shows its window, in the user's language:
# Windows' own, which wine takes from the locale it is started in. The
# window is found by the caption's first word (xdotool's pattern, in this
# script's locale, may not take Japanese), then its whole caption compared.
# show_window LOCALE CAPTION
show_window() {
    local locale="$1" caption="$2" window="" window_pid name
    LANG="$locale" LC_ALL="" LC_MESSAGES="" LANGUAGE="" "$wine" "$installed/velmora.exe" > /dev/null 2>&1 &
    window_pid=$!
    for _ in $(seq 120); do
        window="$(xdotool search --onlyvisible --name '^Velmora' 2>/dev/null | head -n 1 || true)"
        [ -n "$window" ] && break
        kill -0 "$window_pid" 2>/dev/null || fail "velmora.exe ended before its window showed ($locale)"
        sleep 0.5
    done
    [ -n "$window" ] || fail "no window of velmora.exe within a minute ($locale)"
    name="$(xdotool getwindowname "$window")"
    echo "velmora.exe in $locale shows \"$name\""
    kill "$window_pid" 2>/dev/null || true
    wait "$window_pid" 2>/dev/null || true
    [ "$name" = "$caption" ] || fail "velmora.exe in $locale is captioned \"$name\", not \"$caption\""
}
show_window ja_JP.UTF-8 'Velmora（任意の色）　BMP・PNG・JPEG・WebP・TIFF・HEIC・AVIF・GIF・JPEG XL画像用'
show_window en_GB.UTF-8 'Velmora — any colour, for BMP, PNG, JPEG, WebP, TIFF, HEIC, AVIF, GIF and JPEG XL pictures'

# The uninstaller copies itself elsewhere and returns at once; its copy
# does the work.
echo "Uninstalling"
"$wine" "$installed/uninstall.exe" /S
for _ in $(seq 120); do
    [ -e "$installed" ] || break
    sleep 0.5
done
left="$(leftovers)"
[ "$left" = "$before" ] || fail "left after uninstalling:"$'\n'"$left"
"$wine" reg query "$classes\\.png\\OpenWithProgids" /v Other.Viewer > /dev/null 2>&1 \
    || fail "the uninstaller took another program's offer for .png files"
echo "installed, used and uninstalled without a trace"
