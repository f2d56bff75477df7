#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Shows the window as it starts, takes a screenshot of its client area and
checks that every visible control is drawn where the window's description
puts it, within the 2 pixels the window tests allow labels; with a second
program (the Linux build), the same for its window, and then that the two
windows' controls lie within 2 pixels of each other.

    python3 scripts/window-screenshot.py --out DIR [--wine] PROGRAM [--linux PROGRAM]

Needs an X display (DISPLAY; no window manager is needed), xdotool and
ImageMagick's import and convert; with --wine, PROGRAM is started with wine
(WINEPREFIX as the caller set it). Writes DIR/wine-window.png (or
DIR/window.png) and DIR/linux-window.png; exits 1 on any disagreement.
"""

import argparse
import os
import re
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CAPTION = "^Velmora"
# What the window tests allow a label's box beside the designed one; other
# controls must have their designed box exactly, and their drawing may show
# it a pixel or two inside (a frame drawn within, a focus rectangle).
TOLERANCE = 2
# Half the smallest gap between two controls of the design: a control's
# drawing is looked for this far around its box, and nothing else is there.
MARGIN = 3
# How far a pixel's channels may stray from the background's and still be
# background: anti-aliasing's faintest fringe, not a frame's light edge.
BACKGROUND_SLACK = 8


def controls():
    """The description's rows: (name, kind, left, top, width, height)."""
    with open(os.path.join(ROOT, "window", "description.cpp"), encoding="utf-8") as source:
        text = source.read()
    rows = re.findall(
        r'ControlDescription\{"(\w+)", K::(\w+), (-?\d+), (-?\d+), (\d+), (\d+),', text)
    if not rows:
        sys.exit("no controls found in window/description.cpp")
    return [(n, k, int(l), int(t), int(w), int(h)) for n, k, l, t, w, h in rows]


def capture(command, path, env=None):
    """Starts command, waits until its window is shown and painted, writes
    the client area to path and ends the program."""
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = None
        deadline = time.monotonic() + 120
        while window is None and time.monotonic() < deadline:
            if process.poll() is not None:
                sys.exit(f"{command[-1]} ended ({process.returncode}) before its window showed")
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", CAPTION],
                                   capture_output=True, text=True)
            ids = found.stdout.split()
            window = ids[-1] if ids else None
            if window is None:
                time.sleep(0.5)
        if window is None:
            sys.exit(f"no window of {command[-1]} showed within two minutes")
        # The first paint, and the move that follows the framing.
        time.sleep(3)
        subprocess.run(["import", "-window", window, path], check=True)
    finally:
        process.terminate()
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def read_picture(path):
    """(width, height, rows of (r, g, b)) of a picture, through a binary PPM."""
    data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True, capture_output=True).stdout
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1
    width, height = int(fields[1]), int(fields[2])
    pixels = data[at:at + 3 * width * height]
    rows = [[tuple(pixels[3 * (y * width + x):3 * (y * width + x) + 3]) for x in range(width)]
            for y in range(height)]
    return width, height, rows


def background_of(rows, left_columns):
    """The commonest colour left of the picture view: the window's own."""
    counts = {}
    for row in rows[:min(len(rows), 900)]:
        for colour in row[:left_columns]:
            counts[colour] = counts.get(colour, 0) + 1
    return max(counts, key=counts.get)


def drawn_box(picture, background, box):
    """The bounding box (left, top, right, bottom; inclusive) of what is
    drawn within box grown by MARGIN, or None where nothing is."""
    width, height, rows = picture
    left, top, right, bottom = box
    found = None
    for y in range(max(0, top - MARGIN), min(height, bottom + MARGIN + 1)):
        row = rows[y]
        for x in range(max(0, left - MARGIN), min(width, right + MARGIN + 1)):
            if max(abs(a - b) for a, b in zip(row[x], background)) > BACKGROUND_SLACK:
                if found is None:
                    found = [x, y, x, y]
                else:
                    found = [min(found[0], x), min(found[1], y), max(found[2], x), max(found[3], y)]
    return tuple(found) if found else None


def measure(path, rows_of_description):
    """Each visible control's drawn box in the screenshot at path, and the
    faults found against the description."""
    picture = read_picture(path)
    view = next(r for r in rows_of_description if r[1] == "PictureView")
    background = background_of(picture[2], view[2] - MARGIN - 1)
    boxes = {}
    faults = []
    for name, kind, left, top, width, height in rows_of_description:
        if kind == "HiddenPictureView":
            continue
        designed = (left, top, left + width - 1, top + height - 1)
        drawn = drawn_box(picture, background, designed)
        boxes[name] = drawn
        if drawn is None:
            faults.append(f"{name}: nothing drawn at {designed}")
            continue
        if kind == "Label":
            # The text keeps within the label's box as the tests allow it.
            outside = (drawn[0] < left - TOLERANCE or drawn[1] < top - TOLERANCE
                       or drawn[2] > designed[2] + TOLERANCE or drawn[3] > designed[3] + TOLERANCE)
            if outside:
                faults.append(f"{name}: text drawn over {drawn}, the label is {designed}")
        elif kind == "PictureView":
            # The picture at 100 % from the view's corner; the rest of the
            # view is the window's background.
            if abs(drawn[0] - left) > TOLERANCE or abs(drawn[1] - top) > TOLERANCE:
                faults.append(f"{name}: picture starts at {drawn[:2]}, the view at {designed[:2]}")
        else:
            if any(abs(d - e) > TOLERANCE for d, e in zip(drawn, designed)):
                faults.append(f"{name}: drawn over {drawn}, designed {designed}")
    return boxes, faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--wine", action="store_true")
    parser.add_argument("--linux")
    parser.add_argument("program")
    arguments = parser.parse_args()
    os.makedirs(arguments.out, exist_ok=True)
    description = controls()

    faults = []
    shot = os.path.join(arguments.out, "wine-window.png" if arguments.wine else "window.png")
    # Both windows in Japanese, the window's own language, whatever this
    # machine's locale: wine takes Windows' language from LANG.
    japanese = {k: v for k, v in os.environ.items() if k not in ("LC_ALL", "LC_MESSAGES", "LANGUAGE")}
    japanese["LANG"] = "ja_JP.UTF-8"
    capture((["wine"] if arguments.wine else []) + [arguments.program], shot, japanese)
    boxes, own = measure(shot, description)
    faults += [f"{os.path.basename(shot)}: {f}" for f in own]
    print(f"{shot}: {len(boxes)} controls measured")

    if arguments.linux:
        linux_shot = os.path.join(arguments.out, "linux-window.png")
        env = dict(japanese, QT_QPA_PLATFORM="xcb")
        capture([arguments.linux], linux_shot, env)
        linux_boxes, linux_own = measure(linux_shot, description)
        faults += [f"{os.path.basename(linux_shot)}: {f}" for f in linux_own]
        print(f"{linux_shot}: {len(linux_boxes)} controls measured")
        kinds = {name: kind for name, kind, *_ in description}
        for name, box in boxes.items():
            other = linux_boxes.get(name)
            # Labels' text differs by face and renderer; their boxes are held
            # to the description above.
            if box is None or other is None or kinds[name] == "Label":
                continue
            if any(abs(a - b) > TOLERANCE for a, b in zip(box, other)):
                faults.append(f"{name}: drawn over {box} here, over {other} on Linux")

    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        return 1
    print("every control is where the description puts it")
    return 0


if __name__ == "__main__":
    sys.exit(main())
