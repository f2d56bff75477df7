# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""python3 -m velmora.batch on a real Dask cluster on 127.0.0.1: a scheduler
and two worker processes started here, one of them killed midway."""

import json
import os
import pathlib
import signal
import socket
import subprocess
import sys
import time

import numpy as np
import pytest

import velmora

CLI = os.environ.get("VELMORA_CLI", "velmora-cli")
FORMATS = ["bmp", "png", "jpeg", "webp", "tiff", "gif", "jxl", "heic", "avif"]


def environment():
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    env["LANGUAGE"] = "en"
    env["LANG"] = "en_US.UTF-8"
    env.pop("LC_ALL", None)
    return env


def make_inputs(folder, count, large=4):
    """count small pictures of every format and layout, some larger ones so
    that the run lasts long enough to kill a worker in it, and one file
    that is no picture."""
    folder.mkdir()
    rng = np.random.default_rng(7)
    names = []
    for i in range(count):
        size = 64 + (i * 37) % 193
        channels = (1, 3, 4)[i % 3]
        shape = (size, size + i % 5) + ((channels,) if channels > 1 else ())
        array = rng.integers(0, 256, size=shape, dtype=np.uint8)
        name = f"p{i:03d}.{FORMATS[i % len(FORMATS)]}"
        velmora.write(velmora.convert(array, times=0), str(folder / name))
        names.append(name)
    for i in range(large):
        array = rng.integers(0, 256, size=(1500, 2000, 3), dtype=np.uint8)
        name = f"large{i}.png"
        velmora.write(velmora.convert(array, times=0), str(folder / name))
        names.append(name)
    (folder / "broken.png").write_bytes(b"\x89PNG\r\n\x1a\n" + b"\0" * 20)
    names.append("broken.png")
    return [str(folder / n) for n in names]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(condition, what, timeout=60):
    end = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > end:
            pytest.fail(f"gave up waiting for {what}")
        time.sleep(0.05)


@pytest.fixture
def cluster(tmp_path):
    """A scheduler and two single-threaded workers without nannies, so that
    a killed worker stays dead."""
    env = environment()
    port = free_port()
    address = f"tcp://127.0.0.1:{port}"
    processes = [subprocess.Popen(
        [sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", str(port),
         "--no-dashboard", "--dashboard-address", "127.0.0.1:0",
         "--scheduler-file", str(tmp_path / "scheduler.json")],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
    wait_for(lambda: (tmp_path / "scheduler.json").exists(), "the scheduler")
    for n in range(2):
        processes.append(subprocess.Popen(
            [sys.executable, "-m", "distributed.cli.dask_worker", address, "--nthreads", "1", "--no-nanny",
             "--no-dashboard", "--dashboard-address", "127.0.0.1:0", "--name", f"w{n}",
             "--local-directory", str(tmp_path / f"w{n}")],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

    def workers():
        info = json.loads((tmp_path / "scheduler.json").read_text())
        from distributed import Client
        with Client(info["address"], timeout="10s") as client:
            return len(client.scheduler_info()["workers"])

    wait_for(lambda: workers() == 2, "two workers")
    yield address, processes[1:]
    for process in processes:
        if process.poll() is None:
            process.terminate()
    for process in processes:
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()


def test_a_run_with_a_worker_killed_midway_converts_every_file_as_velmora_cli_does(tmp_path, cluster):
    address, workers = cluster
    inputs = make_inputs(tmp_path / "in", 300)
    options = ["--opposite", "200,30,90", "--transparency", "35", "--times", "2"]
    expected = tmp_path / "cli"
    expected.mkdir()
    cli = subprocess.run([CLI, "convert", *options, "-o", str(expected), *inputs], env=environment(),
                         capture_output=True, text=True)
    assert cli.returncode == 1, cli.stderr  # the broken file

    got = tmp_path / "dask"
    got.mkdir()
    run = subprocess.Popen([sys.executable, "-m", "velmora.batch", "--scheduler", address, *options, "-o", str(got),
                            *inputs], env=environment(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    # Once some files are done, one worker dies without a word, as a machine
    # that loses its power would.
    wait_for(lambda: len(list(got.iterdir())) >= 40 or run.poll() is not None, "the first files")
    assert run.poll() is None, "the run ended before a worker could be killed in it"
    workers[0].send_signal(signal.SIGKILL)
    out, err = run.communicate(timeout=600)

    assert run.returncode == 1, err
    assert out == cli.stdout
    # The same lines, each named by the program that prints it, in the order
    # the files finished.
    assert sorted(err.replace("velmora.batch: ", "velmora-cli: ").splitlines()) == sorted(cli.stderr.splitlines())
    assert sorted(p.name for p in got.iterdir()) == sorted(p.name for p in expected.iterdir())
    for made in expected.iterdir():
        assert (got / made.name).read_bytes() == made.read_bytes(), made.name


def test_an_unreachable_scheduler_fails_at_once_with_its_reason(tmp_path):
    picture = tmp_path / "in.png"
    velmora.write(velmora.convert(np.zeros((8, 8, 3), np.uint8), times=0), str(picture))
    address = f"tcp://127.0.0.1:{free_port()}"
    run = subprocess.run([sys.executable, "-m", "velmora.batch", "--scheduler", address, "-o", str(tmp_path),
                          str(picture)], env=environment(), capture_output=True, text=True, timeout=60)
    assert run.returncode == 1
    assert run.stdout == ""
    assert run.stderr.startswith(f"velmora.batch: ") and address in run.stderr, run.stderr
    assert "refused" in run.stderr.lower(), run.stderr


@pytest.mark.parametrize("args, message", [
    (["in.png"], "-o DIR"),
    (["in.png", "out.png"], "-o DIR"),
    (["--scheduler"], "--scheduler"),
    (["--times", "x", "-o", ".", "in.png"], "--times"),
    (["-o", "/nonexistent-folder", "in.png"], "/nonexistent-folder"),
])
def test_a_wrong_command_line_is_told_before_any_cluster_starts(args, message):
    run = subprocess.run([sys.executable, "-m", "velmora.batch", *args], env=environment(), capture_output=True,
                         text=True, timeout=60)
    assert run.returncode == 2
    first, hint = run.stderr.splitlines()
    assert first.startswith("velmora.batch: ") and message in first
    assert "python3 -m velmora.batch --help" in hint
