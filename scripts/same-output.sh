#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Converts the same pictures with this machine's velmora-cli and with one
# built for another processor or system, run under its emulator, and fails
# unless every lossless result is the same file, byte for byte: the
# conversion promises the same bits everywhere, and so must the encoders.
#
#   bash scripts/same-output.sh HOST_CLI CROSS_CLI [EMULATOR...]
set -euo pipefail
host="$(realpath "$1")"
cross="$(realpath "$2")"
shift 2
emulator=("$@")

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Whatever stops the comparison says what it was, even a program that fails
# without a word (a program under an emulator that cannot start).
trap 'echo "same-output.sh: line $LINENO failed with status $?: $BASH_COMMAND" >&2' ERR
cd "$work"

# Inputs of every layout the lossless formats hold: colour, colour with
# alpha (with colour under fully transparent pixels), 16 bits a channel,
# grey, and a colour table.
python3 - <<'EOF'
import struct
import zlib


def png(name, width, height, depth, colour, rows, palette=None):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    data = b"".join(b"\0" + row for row in rows)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0))
    if palette:
        out += chunk(b"PLTE", palette)
    out += chunk(b"IDAT", zlib.compress(data)) + chunk(b"IEND", b"")
    with open(name, "wb") as f:
        f.write(out)


W, H = 61, 37
png("rgb.png", W, H, 8, 2, [b"".join(bytes((x * 4 & 255, y * 7 & 255, (x * y) & 255)) for x in range(W))
                            for y in range(H)])
png("rgba.png", W, H, 8, 6, [b"".join(bytes((x * 4 & 255, y * 7 & 255, 200 - x, 0 if x % 5 == 0 else x * 4 & 255))
                                      for x in range(W)) for y in range(H)])
png("rgba16.png", W, H, 16, 6, [b"".join(struct.pack(">HHHH", x * 1000, y * 1700, 65535 - x * y * 20, 40000 + x)
                                          for x in range(W)) for y in range(H)])
png("grey.png", W, H, 8, 0, [bytes((x * 3 + y) & 255 for x in range(W)) for y in range(H)])
png("palette.png", W, H, 8, 3, [bytes((x + y) % 16 for x in range(W)) for y in range(H)],
    palette=b"".join(bytes((i * 16, 255 - i * 16, i * 8)) for i in range(16)))
EOF

"$host" copy rgb.png rgb.bmp > /dev/null
inputs=(rgb.png rgba.png rgba16.png grey.png palette.png rgb.bmp)
for format in webp tiff gif jxl; do
    if "$host" copy --format "$format" rgba.png "rgba.$format" > /dev/null 2>&1; then
        "$host" copy --format "$format" rgb.png "rgb.$format" > /dev/null
        inputs+=("rgba.$format" "rgb.$format")
    fi
done
# HEIC and AVIF are saved losslessly only when they were loaded so: files
# coded losslessly by libheif's own tool, where it is installed, stay so
# through a conversion.
lossless_heif=()
if command -v heif-enc > /dev/null; then
    heif-enc --lossless --quality 100 -o rgb.heic rgb.png > /dev/null 2>&1 && lossless_heif+=(rgb.heic)
    heif-enc --lossless --quality 100 --avif -o rgba.avif rgba.png > /dev/null 2>&1 && lossless_heif+=(rgba.avif)
fi

# Every input into every lossless format. A lossless HEIC or AVIF goes into
# its own format instead of JPEG XL, which takes a picture from either as
# lossy.
pairs=()
for input in "${inputs[@]}"; do
    for format in bmp png webp tiff gif jxl; do
        pairs+=("$input:$format")
    done
done
for input in "${lossless_heif[@]}"; do
    for format in bmp png webp tiff gif "${input##*.}"; do
        pairs+=("$input:$format")
    done
done

differ=0
compared=0
for pair in "${pairs[@]}"; do
    input="${pair%:*}"
    format="${pair##*:}"
    # A format this build does not write is left out on both sides.
    if ! "$host" convert --format "$format" "$input" "host-$input.$format" > /dev/null 2>&1; then
        continue
    fi
    # A program under wine now and then fails to start, without a word,
    # in a prefix just made: once more, and a second failure stops the
    # comparison.
    if ! "${emulator[@]}" "$cross" convert --format "$format" "$input" "cross-$input.$format" > /dev/null; then
        echo "same-output.sh: $input to $format failed under the emulator; once more" >&2
        "${emulator[@]}" "$cross" convert --format "$format" "$input" "cross-$input.$format" > /dev/null
    fi
    compared=$((compared + 1))
    if ! cmp -s "host-$input.$format" "cross-$input.$format"; then
        echo "differs: $input converted to $format" >&2
        differ=$((differ + 1))
    fi
done
echo "same output: $((compared - differ)) of $compared lossless conversions give the same bytes"
[ "$differ" -eq 0 ] && [ "$compared" -gt 0 ]
