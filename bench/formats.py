#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Converts a 6000 x 4000 photo-like picture as PNG, as JPEG (quality 90,
4:2:0), as lossless WebP (from the PNG), as lossy WebP at quality 90 (from
the JPEG) and as TIFF (LZW and Deflate, both with the horizontal predictor,
in strips), and a 4000 x 3000 part of it as HEIC, AVIF and JPEG XL (lossy,
at the quality velmora-cli saves each by default) and as GIF (256 colours),
each into the same format, with `velmora-cli convert` and, side by side in
the same rounds, with libvips (`vips copy IN OUT`) at the same compression
level, quality and coding, and prints for each format the median times, their ratio, the
output sizes and the peak resident memory of each (from /usr/bin/time -f
%M). vips copies the picture as it is, velmora-cli writes it converted: the
output sizes compare encoders on different pixels, and converted pixels may
code faster or slower than the original ones. So vips also copies
velmora-cli's output, which codes the same pixels velmora-cli coded, for a
second ratio.

    python3 bench/formats.py [path/to/velmora-cli] [runs] [FORMAT...]

With names of formats (as printed: PNG, "WebP lossless", HEIC...), only
those are measured.

Needs vips (Debian's libvips-tools) and /usr/bin/time.
"""
import os
import random
import statistics
import subprocess
import sys
import tempfile

WIDTH, HEIGHT = 6000, 4000
# The newer formats' encoders are far slower: a 12-megapixel photo, as a
# phone takes.
SMALL_WIDTH, SMALL_HEIGHT = 4000, 3000


# vips' options for the newer formats: lossy at the quality velmora-cli
# saves a lossy file of each by default, 8 bits, colours subsampled 4:2:0.
HEIC_OPTIONS = "[compression=hevc,Q=90,subsample-mode=on]"
AVIF_OPTIONS = "[compression=av1,Q=90,subsample-mode=on]"
JXL_OPTIONS = "[distance=1.0]"


def make_photo(path):
    """A binary PPM of smooth light with fine noise, as a photograph has:
    160 noisy rows of graded colour, each row of the picture one of them
    turned by a few pixels, so that no two rows are alike."""
    rng = random.Random(1)
    rows = []
    for shade in range(160):
        row = bytearray(WIDTH * 3)
        for x in range(WIDTH):
            row[3 * x] = (x * 200 // WIDTH + shade // 2 + rng.randrange(0, 12)) & 0xFF
            row[3 * x + 1] = (shade + 40 + rng.randrange(0, 12)) & 0xFF
            row[3 * x + 2] = (220 - x * 120 // WIDTH + rng.randrange(0, 12)) & 0xFF
        rows.append(bytes(row))
    with open(path, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (WIDTH, HEIGHT))
        for y in range(HEIGHT):
            row = rows[y * 160 // HEIGHT]
            turn = 3 * ((y * 7919) % 997)
            f.write(row[turn:] + row[:turn])


def measured(command):
    """Seconds and peak resident KiB of one run."""
    with tempfile.NamedTemporaryFile("r") as report:
        start = os.times().elapsed
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + command, check=True,
                       stdout=subprocess.DEVNULL)
        seconds = os.times().elapsed - start
        return seconds, int(report.read().split()[-1])


def main():
    cli = sys.argv[1] if len(sys.argv) > 1 else "build/velmora-cli"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    only = set(sys.argv[3:])
    with tempfile.TemporaryDirectory() as folder:
        ppm = os.path.join(folder, "photo.ppm")
        make_photo(ppm)
        png = os.path.join(folder, "photo.png")
        jpeg = os.path.join(folder, "photo.jpg")
        subprocess.run(["vips", "copy", ppm, png + "[compression=6]"], check=True)
        subprocess.run(["vips", "copy", ppm, jpeg + "[Q=90,subsample-mode=on]"], check=True)
        # velmora-cli saves a TIFF with the input's own compression; a PNG
        # becomes a lossless WebP, a JPEG a lossy one at quality 90.
        lzw = os.path.join(folder, "photo-lzw.tif")
        deflate = os.path.join(folder, "photo-deflate.tif")
        subprocess.run(["vips", "copy", ppm, lzw + "[compression=lzw]"], check=True)
        subprocess.run(["vips", "copy", ppm, deflate + "[compression=deflate]"], check=True)
        small = os.path.join(folder, "photo-small.ppm")
        subprocess.run(["vips", "crop", ppm, small, "0", "0", str(SMALL_WIDTH), str(SMALL_HEIGHT)], check=True)
        heic = os.path.join(folder, "photo.heic")
        avif = os.path.join(folder, "photo.avif")
        jxl = os.path.join(folder, "photo.jxl")
        gif = os.path.join(folder, "photo.gif")
        subprocess.run(["vips", "copy", small, heic + HEIC_OPTIONS], check=True)
        subprocess.run(["vips", "copy", small, avif + AVIF_OPTIONS], check=True)
        subprocess.run(["vips", "copy", small, jxl + JXL_OPTIONS], check=True)
        subprocess.run(["vips", "copy", small, gif], check=True)
        cases = [
            ("PNG", png, ".png", "[compression=6]"),
            ("JPEG", jpeg, ".jpg", "[Q=90,subsample-mode=on]"),
            ("WebP lossless", png, ".webp", "[lossless]"),
            ("WebP lossy q90", jpeg, ".webp", "[Q=90]"),
            ("TIFF LZW", lzw, ".tif", "[compression=lzw]"),
            ("TIFF Deflate", deflate, ".tif", "[compression=deflate]"),
            ("HEIC", heic, ".heic", HEIC_OPTIONS),
            ("AVIF", avif, ".avif", AVIF_OPTIONS),
            ("JPEG XL", jxl, ".jxl", JXL_OPTIONS),
            ("GIF", gif, ".gif", ""),
        ]
        print(f"{WIDTH} x {HEIGHT} (HEIC, AVIF, JPEG XL, GIF: {SMALL_WIDTH} x {SMALL_HEIGHT}),"
              f" median of {runs} runs")
        for name, source, suffix, options in cases:
            if only and name not in only:
                continue
            ours_out = os.path.join(folder, "velmora" + suffix)
            vips_out = os.path.join(folder, "vips" + suffix)
            same_out = os.path.join(folder, "vips-same" + suffix)
            ours, theirs, same = [], [], []
            for _ in range(runs):
                # Alternating, so the load of a shared machine falls on all.
                ours.append(measured([cli, "convert", source, ours_out]))
                theirs.append(measured(["vips", "copy", source, vips_out + options]))
                same.append(measured(["vips", "copy", ours_out, same_out + options]))
            ours_time = statistics.median(t for t, _ in ours)
            vips_time = statistics.median(t for t, _ in theirs)
            same_time = statistics.median(t for t, _ in same)
            print(f"{name}: input {os.path.getsize(source)} bytes")
            print(f"  velmora-cli convert {ours_time:7.2f} s  {os.path.getsize(ours_out):10d} bytes"
                  f"  peak {max(m for _, m in ours) / 1024:7.1f} MiB")
            print(f"  vips copy           {vips_time:7.2f} s  {os.path.getsize(vips_out):10d} bytes"
                  f"  peak {max(m for _, m in theirs) / 1024:7.1f} MiB")
            print(f"  vips copy of that   {same_time:7.2f} s  {os.path.getsize(same_out):10d} bytes"
                  f"  peak {max(m for _, m in same) / 1024:7.1f} MiB")
            print(f"  time ratio velmora / vips {ours_time / vips_time:.2f},"
                  f" on the same pixels {ours_time / same_time:.2f}")


if __name__ == "__main__":
    main()
