#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Times whole processes of velmora-cli that do almost nothing, where the
start-up is most of the time: `--help`, and `convert` of a 64 x 48 24-bit
BMP to a new file. With several programs (say two builds), runs them in turn
within each round, so that the load of a shared machine falls on all alike,
and prints them side by side, under the time of `true`: the least any
process costs on this machine.

    python3 bench/startup.py [path/to/velmora-cli ...] [--runs N]
"""
import argparse
import os
import shutil
import statistics
import struct
import subprocess
import tempfile
import time

WIDTH, HEIGHT = 64, 48


def make_picture(path):
    row = WIDTH * 3  # a multiple of 4: no padding
    size = row * HEIGHT
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 54 + size, 0, 0, 54))
        f.write(struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, size, 2835, 2835, 0, 0))
        f.write(bytes((x * 7 + y * 13) & 0xFF for y in range(HEIGHT) for x in range(row)))


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("programs", nargs="*", default=[os.path.join(here, "..", "build", "velmora-cli")])
    parser.add_argument("--runs", type=int, default=31)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as work:
        picture = os.path.join(work, "small.bmp")
        make_picture(picture)
        output = os.path.join(work, "converted.bmp")
        tasks = {
            "--help": lambda cli: [cli, "--help"],
            f"convert {WIDTH} x {HEIGHT}": lambda cli: [cli, "convert", picture, output],
        }
        times = {(task, cli): [] for task in tasks for cli in args.programs}
        least = []
        true = shutil.which("true")
        for _ in range(args.runs):
            least.append(timed([true]))
            for task, command in tasks.items():
                for cli in args.programs:
                    if os.path.exists(output):
                        os.remove(output)
                    times[(task, cli)].append(timed(command(cli)))

    print(f"whole processes, median of {args.runs} runs, milliseconds")
    width = max(len(cli) for cli in args.programs)
    print(f"true: {statistics.median(least) * 1000:7.2f}")
    for task in tasks:
        print(f"{task}:")
        for cli in args.programs:
            print(f"  {cli:<{width}}  {statistics.median(times[(task, cli)]) * 1000:7.2f}")


if __name__ == "__main__":
    main()
