#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Starts the program on a screen scaled as laptops ship it (QT_SCALE_FACTOR,
150 % unless told) with a checkerboard of one-pixel squares, takes a
screenshot of the whole screen and checks that at 100 % the picture lies
pixel for pixel on the screen's pixels: each square one screen pixel, none
doubled or dropped. Writes DIR/scaled-window.png to look at.

    python3 scripts/scaled-screenshot.py --out DIR [--scale 1.5] PROGRAM

Needs an X display without a window manager (the window then sits at the
top-left corner), as scripts/screenshot.sh --scaled gives it, and
ImageMagick's import and convert. Exits 1 when the picture is not drawn
pixel for pixel.
"""

import argparse
import importlib.util
import os
import struct
import subprocess
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
screenshot_source = importlib.util.spec_from_file_location("window_screenshot", os.path.join(HERE, "window-screenshot.py"))
window_screenshot = importlib.util.module_from_spec(screenshot_source)
screenshot_source.loader.exec_module(window_screenshot)

WIDTH, HEIGHT = 240, 160
DARK, LIGHT = (20, 40, 160), (250, 220, 60)


def checkerboard(path):
    """A PNG of one-pixel squares, DARK and LIGHT by turns."""
    rows = b"".join(
        b"\0" + bytes(v for x in range(WIDTH) for v in (LIGHT if (x + y) % 2 else DARK)) for y in range(HEIGHT))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0))
                  + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def longest_alternation(row):
    """The longest run of screen pixels that go DARK, LIGHT, DARK... (or the
    other way) with no two alike."""
    best = run = 0
    previous = None
    for colour in row:
        if colour in (DARK, LIGHT):
            run = run + 1 if previous is not None and colour != previous else 1
            previous = colour
        else:
            run, previous = 0, None
        best = max(best, run)
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--scale", default="1.5")
    parser.add_argument("program")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    picture = os.path.join(args.out, "checkerboard.png")
    shot = os.path.join(args.out, "scaled-window.png")
    checkerboard(picture)

    env = dict(os.environ, QT_SCALE_FACTOR=args.scale)
    process = subprocess.Popen([args.program, picture], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # Start-up takes well under a second; the rest is margin for a slow machine.
        time.sleep(4)
        if process.poll() is not None:
            sys.exit(f"{args.program} ended ({process.returncode}) before its window showed")
        subprocess.run(["import", "-window", "root", shot], check=True)
    finally:
        process.terminate()
        process.wait(timeout=20)

    _, _, rows = window_screenshot.read_picture(shot)
    whole = sum(1 for row in rows if longest_alternation(row) >= WIDTH)
    print(f"{shot}: {whole} screen rows show all {WIDTH} squares one screen pixel each"
          f" (the picture has {HEIGHT} rows)")
    if whole != HEIGHT:
        sys.exit(1)


if __name__ == "__main__":
    main()
