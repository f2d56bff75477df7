#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Converts the same files with `velmora-cli convert -o DIR` and with
`python3 -m velmora.batch` on a Dask cluster of two local single-threaded
workers (a scheduler and two workers started here beforehand, as a cluster
stands before a run), side by side in alternating rounds, and prints the
median times and their ratio for two sets:

- 300 small pictures, 64 to 256 pixels a side, of every format Velmora
  saves, in every layout;
- 20 photo-like pictures of 24 megapixels (6000 x 4000) as JPEG.

It also prints the cost of a task of its own: the time a run of 300 tasks
that do nothing takes on the same cluster, per task.

    PYTHONPATH=build/python python3 bench/dask.py [path/to/velmora-cli] [runs]

Needs Debian's python3-distributed and python3-numpy, and the module built
(build/python).
"""
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

# This file's own folder comes first on the path, where its name would
# hide the dask package from distributed.
sys.path[:] = [p for p in sys.path if os.path.abspath(p or ".") != os.path.dirname(os.path.abspath(__file__))]

import numpy as np  # noqa: E402

import velmora  # noqa: E402

FORMATS = ["bmp", "png", "jpeg", "webp", "tiff", "gif", "jxl", "heic", "avif"]


def small_set(folder, count=300):
    rng = np.random.default_rng(1)
    names = []
    for i in range(count):
        size = int(rng.integers(64, 257))
        channels = (1, 2, 3, 4)[i % 4]
        shape = (size, int(rng.integers(64, 257))) + ((channels,) if channels > 1 else ())
        # Smooth, as a photo is, with a little noise.
        y, x = np.mgrid[0:shape[0], 0:shape[1]]
        base = (x * 255 // shape[1] + y * 127 // shape[0]) % 256
        array = np.clip(base[..., None] if channels > 1 else base, 0, 255).astype(np.uint8)
        array = np.broadcast_to(array, shape).copy()
        array ^= rng.integers(0, 8, size=shape, dtype=np.uint8)
        name = os.path.join(folder, f"s{i:03d}.{FORMATS[i % len(FORMATS)]}")
        velmora.write(velmora.convert(array, times=0), name)
        names.append(name)
    return names


def photo_set(folder, count=20):
    rng = np.random.default_rng(2)
    y, x = np.mgrid[0:4000, 0:6000]
    base = np.stack([(x // 24) % 256, (y // 16) % 256, ((x + y) // 40) % 256], axis=-1).astype(np.uint8)
    names = []
    for i in range(count):
        array = base ^ rng.integers(0, 16, size=base.shape, dtype=np.uint8)
        name = os.path.join(folder, f"photo{i:02d}.jpg")
        velmora.write(velmora.convert(array, times=0), name, quality=90)
        names.append(name)
    return names


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_cluster(folder):
    port = free_port()
    address = f"tcp://127.0.0.1:{port}"
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    processes = [subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
                                   "--port", str(port), "--no-dashboard", "--dashboard-address", "127.0.0.1:0"],
                                  **quiet)]
    for n in range(2):
        processes.append(subprocess.Popen(
            [sys.executable, "-m", "distributed.cli.dask_worker", address, "--nthreads", "1", "--no-dashboard",
             "--dashboard-address", "127.0.0.1:0",
             "--local-directory", os.path.join(folder, f"w{n}")], **quiet))
    try:
        from distributed import Client
        for _ in range(600):
            try:
                with Client(address, timeout="2s") as client:
                    if len(client.scheduler_info()["workers"]) == 2:
                        return address, processes
            except OSError:
                pass
            time.sleep(0.1)
        raise SystemExit("the cluster did not start")
    except BaseException:
        for process in processes:
            process.kill()
        raise


def timed(command):
    started = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    took = time.perf_counter() - started
    if done.returncode != 0:
        raise SystemExit(f"{command[0]} failed: {done.stderr}")
    return took


def nothing(_):
    return None


def task_overhead(address, count=300, runs=5):
    from distributed import Client
    with Client(address) as client:
        times = []
        for _ in range(runs):
            started = time.perf_counter()
            client.gather(client.map(nothing, range(count), pure=False))
            times.append(time.perf_counter() - started)
    return statistics.median(times) / count


def main():
    cli = sys.argv[1] if len(sys.argv) > 1 else "build/velmora-cli"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    with tempfile.TemporaryDirectory() as folder:
        address, processes = start_cluster(folder)
        try:
            print(f"two local workers at {address}; median of {runs} alternating runs")
            print(f"{'set':<28} {'velmora-cli':>12} {'velmora.batch':>14} {'ratio':>6}")
            for label, make in (("300 small files", small_set), ("20 photos of 24 megapixels", photo_set)):
                inputs = os.path.join(folder, label.split()[1])
                os.mkdir(inputs)
                names = make(inputs)
                cli_times, dask_times = [], []
                for _ in range(runs):
                    for times, command in (
                            (cli_times, [cli, "convert"]),
                            (dask_times, [sys.executable, "-m", "velmora.batch", "--scheduler", address])):
                        out = os.path.join(folder, "out")
                        shutil.rmtree(out, ignore_errors=True)
                        os.mkdir(out)
                        times.append(timed(command + ["-o", out] + names))
                a, b = statistics.median(cli_times), statistics.median(dask_times)
                print(f"{label:<28} {a:>11.2f}s {b:>13.2f}s {b / a:>6.2f}")
                shutil.rmtree(inputs)
            print(f"cost of a task that does nothing: {task_overhead(address) * 1000:.2f} ms")
        finally:
            for process in processes:
                process.terminate()
            for process in processes:
                process.wait()


if __name__ == "__main__":
    main()
