#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Times whole processes of velmora-cli that do almost nothing, where the
start-up is most of the time: `--help` in each of its languages (Japanese
with LANG=C.UTF-8, English with LANG=en_US.UTF-8), and `convert` of a
64 x 48 24-bit BMP to a new file. With several programs (say two builds),
runs them in turn within each round, so that the load of a shared machine
falls on all alike, and prints them side by side, under the time of `true`,
the least any process costs on this machine, and of a C++ hello world
(built here with g++ -O2 and kept in the temporary folder), the least a C++
program costs; each figure is followed by its ratio to the hello world.

    python3 bench/startup.py [path/to/velmora-cli ...] [--runs N]
"""
import argparse
import hashlib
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


HELLO = """#include <iostream>

int main()
{
    std::cout << "Hello, world\\n";
}
"""

# The languages --help is timed in, by the environment that asks for each.
LANGUAGES = {"Japanese": "C.UTF-8", "English": "en_US.UTF-8"}


def hello_world():
    """A C++ hello world, built once for each compiler and kept."""
    compiler = os.environ.get("CXX", "g++")
    version = subprocess.run([compiler, "--version"], check=True, capture_output=True, text=True).stdout
    key = hashlib.sha256((HELLO + version).encode()).hexdigest()[:16]
    folder = os.path.join(tempfile.gettempdir(), "velmora-startup-hello")
    program = os.path.join(folder, f"hello-{key}")
    if not os.path.exists(program):
        os.makedirs(folder, exist_ok=True)
        source = program + ".cpp"
        with open(source, "w") as f:
            f.write(HELLO)
        # Built beside its final name and moved, so that a run stopped
        # half-way leaves no broken program to be timed next time.
        subprocess.run([compiler, "-O2", "-o", program + ".new", source], check=True)
        os.replace(program + ".new", program)
    return program


def environment(locale):
    """This environment, with LANG alone choosing the language."""
    chosen = {k: v for k, v in os.environ.items() if k not in ("LANGUAGE", "LC_ALL", "LC_MESSAGES")}
    chosen["LANG"] = locale
    return chosen


def timed(command, env=None):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, env=env)
    return time.perf_counter() - start


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("programs", nargs="*", default=[os.path.join(here, "..", "build", "velmora-cli")])
    parser.add_argument("--runs", type=int, default=31)
    args = parser.parse_args()

    hello = hello_world()
    with tempfile.TemporaryDirectory() as work:
        picture = os.path.join(work, "small.bmp")
        make_picture(picture)
        output = os.path.join(work, "converted.bmp")
        japanese = environment(LANGUAGES["Japanese"])
        tasks = {
            f"--help, {language} (LANG={locale})": (lambda cli: [cli, "--help"], environment(locale))
            for language, locale in LANGUAGES.items()
        }
        tasks[f"convert {WIDTH} x {HEIGHT}"] = (lambda cli: [cli, "convert", picture, output], japanese)
        times = {(task, cli): [] for task in tasks for cli in args.programs}
        least = []
        hello_times = []
        true = shutil.which("true")
        for _ in range(args.runs):
            least.append(timed([true]))
            hello_times.append(timed([hello]))
            for task, (command, env) in tasks.items():
                for cli in args.programs:
                    if os.path.exists(output):
                        os.remove(output)
                    times[(task, cli)].append(timed(command(cli), env))

    print(f"whole processes, median of {args.runs} runs, milliseconds")
    width = max(len(cli) for cli in args.programs)
    hello_median = statistics.median(hello_times)
    print(f"{'true:':<{max(width + 2, 16)}}  {statistics.median(least) * 1000:7.2f}")
    print(f"{'C++ hello world:':<{max(width + 2, 16)}}  {hello_median * 1000:7.2f}")
    for task in tasks:
        print(f"{task}:")
        for cli in args.programs:
            median = statistics.median(times[(task, cli)])
            print(f"  {cli:<{width}}  {median * 1000:7.2f}  {median / hello_median:5.2f} x hello world")


if __name__ == "__main__":
    main()
