#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Times `velmora-cli convert` of a 6000 x 4000 24-bit BMP against `cp` of the
same file, side by side, writing a new file and replacing an existing one,
and reports the peak resident memory of the conversion. With several
programs (say two builds), each round runs cp and then each of them, so that
the load of a shared machine falls on all alike.

    python3 bench/cli_vs_cp.py [path/to/velmora-cli ...] [runs]
"""
import os
import resource
import statistics
import struct
import subprocess
import sys
import tempfile
import time

WIDTH, HEIGHT = 6000, 4000


def make_picture(path):
    row = WIDTH * 3
    size = row * HEIGHT
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 54 + size, 0, 0, 54))
        f.write(struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, size, 11811, 11811, 0, 0))
        # A smooth gradient with noise, so the pixels are not all alike.
        noise = os.urandom(row)
        for y in range(HEIGHT):
            f.write(bytes((b + y) & 0xFF for b in noise[:64]) + noise[64:])


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def compare(clis, picture, work, runs, replacing):
    """Median times of cp and of each velmora-cli's convert, each writing
    either a new file or over the file its previous run wrote."""
    copied = os.path.join(work, "copied.bmp")
    converted = [os.path.join(work, f"converted-{i}.bmp") for i in range(len(clis))]
    cp_times, cli_times = [], [[] for _ in clis]
    for run in range(runs + (1 if replacing else 0)):
        if not replacing:
            for old in [copied] + converted:
                if os.path.exists(old):
                    os.remove(old)
        cp_time = timed(["cp", picture, copied])
        times = [timed([cli, "convert", picture, out]) for cli, out in zip(clis, converted)]
        if replacing and run == 0:
            continue  # the first run of each made the file the later ones replace
        cp_times.append(cp_time)
        for kept, t in zip(cli_times, times):
            kept.append(t)
    return statistics.median(cp_times), [statistics.median(t) for t in cli_times]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    args = sys.argv[1:]
    runs = int(args.pop()) if args and args[-1].isdigit() else 7
    clis = args or [os.path.join(here, "..", "build", "velmora-cli")]
    with tempfile.TemporaryDirectory() as work:
        picture = os.path.join(work, "photo.bmp")
        make_picture(picture)
        results = {
            "to a new file": compare(clis, picture, work, runs, replacing=False),
            # Replacing a file, velmora-cli also waits for the new one to
            # reach the disk before it takes the old one's place; cp does not.
            "over an existing file": compare(clis, picture, work, runs, replacing=True),
        }
        peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        file_size = os.path.getsize(picture)
    print(f"picture: {WIDTH} x {HEIGHT}, 24 bits, {file_size / 1e6:.1f} MB; median of {runs} runs")
    width = max(len(cli) for cli in clis)
    for name, (cp_median, cli_medians) in results.items():
        print(f"{name}:")
        print(f"  {'cp':<{width}}  {cp_median * 1000:7.1f} ms")
        for cli, cli_median in zip(clis, cli_medians):
            print(f"  {cli:<{width}}  {cli_median * 1000:7.1f} ms  ratio {cli_median / cp_median:5.2f}")
    print(f"peak resident memory of any: {peak_kib / 1024:7.1f} MiB = {peak_kib * 1024 / file_size:.2f} x the file")


if __name__ == "__main__":
    main()
