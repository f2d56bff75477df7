#!/usr/bin/env python3
"""Times `velmora-cli convert` of a 6000 x 4000 24-bit BMP against `cp` of the
same file, side by side, and reports the peak resident memory of the
conversion.

    python3 bench/cli_vs_cp.py [path/to/velmora-cli] [runs]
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


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    cli = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "velmora-cli")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    with tempfile.TemporaryDirectory() as work:
        picture = os.path.join(work, "photo.bmp")
        make_picture(picture)
        copied = os.path.join(work, "copied.bmp")
        converted = os.path.join(work, "converted.bmp")
        cp_times, cli_times = [], []
        for _ in range(runs):
            cp_times.append(timed(["cp", picture, copied]))
            cli_times.append(timed([cli, "convert", picture, converted]))
        peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        file_size = os.path.getsize(picture)
    cp_median = statistics.median(cp_times)
    cli_median = statistics.median(cli_times)
    print(f"picture: {WIDTH} x {HEIGHT}, 24 bits, {file_size / 1e6:.1f} MB; median of {runs} runs")
    print(f"cp:                   {cp_median * 1000:7.1f} ms")
    print(f"velmora-cli convert:  {cli_median * 1000:7.1f} ms")
    print(f"ratio:                {cli_median / cp_median:7.2f}")
    print(f"peak resident memory: {peak_kib / 1024:7.1f} MiB = {peak_kib * 1024 / file_size:.2f} x the file")


if __name__ == "__main__":
    main()
