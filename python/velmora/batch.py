# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""velmora-cli convert -o DIR on a Dask cluster.

    python3 -m velmora.batch [--scheduler ADDRESS] [OPTIONS] -o DIR IN...

Each input file is one task. The options are velmora-cli convert's, parsed
once here by the same code as the batch tool's, and each task takes them to
its worker as numbers. A task saves its file under a temporary name and
replaces the target only when the file is whole, so a worker that dies
midway leaves nothing half-written; the scheduler gives its task to another
worker. The lines a file's warnings and failure print, the summary and the
exit status are velmora-cli's.
"""

import os
import socket
import sys
import urllib.parse

from . import _velmora

PROGRAM = "velmora.batch"


def _convert(settings, source, target):
    """One file, on a worker: (failed, failed under --strict, lines)."""
    return _velmora.batch_convert(settings, source, target)


def _fill_in(text, *values):
    for number, value in enumerate(values, start=1):
        text = text.replace("%" + str(number), str(value))
    return text


class _Usage(Exception):
    pass


def _split(argv):
    """The scheduler's address and velmora-cli convert's own arguments."""
    scheduler = None
    rest = []
    i = 0
    while i < len(argv):
        arg = argv[i]
        if arg == "--":
            rest.extend(argv[i:])
            break
        if arg == "--scheduler":
            if i + 1 >= len(argv):
                raise _Usage(_velmora.batch_text("scheduler-value"))
            scheduler = argv[i + 1]
            i += 2
            continue
        if arg.startswith("--scheduler="):
            scheduler = arg[len("--scheduler="):]
        else:
            rest.append(arg)
        i += 1
    return scheduler, rest


def _check_reachable(address, timeout=5.0):
    """Fails at once, with the system's reason, where nothing listens at
    address; the Dask client would keep trying for its whole timeout."""
    parsed = urllib.parse.urlsplit(address if "://" in address else "tcp://" + address)
    if parsed.scheme not in ("tcp", "tls") or not parsed.hostname or not parsed.port:
        return  # another transport: the client says what it makes of it
    try:
        with socket.create_connection((parsed.hostname, parsed.port), timeout=timeout):
            pass
    except OSError as error:
        raise ConnectionError(_fill_in(_velmora.batch_text("unreachable"), address,
                                       error.strerror or str(error))) from None


class _Progress:
    """The line on a terminal's standard error that tells how far the run has
    come, drawn over itself."""

    def __init__(self, stream, count):
        self.stream = stream
        self.count = count
        self.shown = stream.isatty()

    def show(self, done, name):
        if not self.shown:
            return
        width = 30
        filled = width * done // max(self.count, 1)
        self.stream.write("\r\033[K[" + "#" * filled + "." * (width - filled) + "] "
                          + f"{done}/{self.count} " + name)
        self.stream.flush()

    def clear(self):
        if self.shown:
            self.stream.write("\r\033[K")
            self.stream.flush()


def _client(scheduler):
    import logging
    from distributed import Client, LocalCluster
    # Dask tells of what it does about a lost worker (keys rescheduled,
    # connections closed) on standard error, where the run's own lines go;
    # the run handles all of it, and says what the user must know.
    # Dask's configuration gives some of its loggers levels of their own
    # (the client's among them), which the parent's level does not override.
    for name in ["distributed", *logging.root.manager.loggerDict]:
        if name == "distributed" or name.startswith("distributed."):
            logging.getLogger(name).setLevel(logging.CRITICAL)
    if scheduler:
        _check_reachable(scheduler)
        return Client(scheduler, timeout="30s"), None
    # One single-threaded worker process per processor: each conversion
    # already spreads a large picture's bands over the processors, and
    # separate processes keep one file's failure away from the others.
    # Everything on the loopback interface: the file names in the tasks are
    # nobody else's business, and the status pages take a free port.
    cluster = LocalCluster(n_workers=os.cpu_count() or 1, threads_per_worker=1, processes=True,
                           host="127.0.0.1", dashboard_address="127.0.0.1:0", silence_logs=logging.ERROR)
    return Client(cluster), cluster


def run(argv, out=sys.stdout, err=sys.stderr):
    """Runs the batch on argv (without the program's name); returns the exit
    status."""
    options_end = argv.index("--") if "--" in argv else len(argv)
    if any(a in ("-h", "--help") for a in argv[:options_end]):
        out.write(_velmora.batch_text("help"))
        return 0
    try:
        scheduler, rest = _split(argv)
        plan = _velmora.batch_plan(rest)
    except (_Usage, _velmora.UsageError) as error:
        err.write(f"{PROGRAM}: {error}\n{_velmora.batch_text('more')}\n")
        return 2

    from distributed import as_completed
    try:
        client, cluster = _client(scheduler)
    except (OSError, TimeoutError) as error:
        err.write(f"{PROGRAM}: {error}\n")
        return 1
    count = len(plan.files)
    failed = 0
    strictly_failed = False
    progress = _Progress(err, count)
    try:
        futures = {}
        for source, target in zip(plan.files, plan.targets):
            future = client.submit(_convert, plan.settings, source, target, pure=False)
            futures[future] = source
        done = 0
        for future in as_completed(futures):
            source = futures[future]
            try:
                file_failed, strict, lines = future.result()
            except Exception as error:  # the task itself could not run
                file_failed, strict = True, False
                lines = f"{PROGRAM}: {_velmora.batch_quoted(source)}: {error}\n"
            done += 1
            failed += file_failed
            strictly_failed = strictly_failed or strict
            if lines:
                progress.clear()
                err.write(lines)
            progress.show(done, _velmora.batch_quoted(source))
        progress.clear()
    except KeyboardInterrupt:
        progress.clear()
        raise
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
        # A worker killed outright left its file's temporary copy behind.
        _velmora.batch_remove_leftovers(plan.targets)
    out.write(_velmora.batch_summary(count, failed))
    out.flush()
    return 1 if failed or strictly_failed else 0


def main():
    try:
        sys.exit(run(sys.argv[1:]))
    except KeyboardInterrupt:
        sys.exit(130)


if __name__ == "__main__":
    # Run as python3 -m velmora.batch, this file is __main__: the tasks take
    # the function from the package's own module, which workers import.
    from velmora.batch import main as _main
    _main()
