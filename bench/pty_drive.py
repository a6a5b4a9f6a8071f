#!/usr/bin/env python3
"""Drives a full-screen program through a pseudo-terminal of 80 x 25 and
times what a user sees: the first complete frame, the answer to each key,
the bytes each key makes the program write, and its peak memory (VmHWM).

A frame counts as complete when the program has gone quiet (no byte for a
while) after showing an expected text; its time is that of its last byte,
so the quiet wait itself is never counted.

Prints one JSON object. Usage:
  pty_drive.py kivo BIN_DIR DATA_DIR [--runs N] [--keys N]
  pty_drive.py calcurse DATA_DIR [--runs N] [--keys N]
  pty_drive.py startup BIN_DIR DATA_DIR [--runs N] [--cold]
"""
import argparse
import fcntl
import glob
import json
import os
import pty
import select
import signal
import statistics
import struct
import termios
import time

LINES, COLUMNS = 25, 80
QUIET_S = 0.06          # no byte for this long: the answer to a key is done
FIRST_QUIET_S = 0.25    # the same for the first frame
TIMEOUT_S = 5.0
FAKE_DATE = "1993-05-05 09:00:00"

KEYS = {"pgdn": b"\x1b[6~", "pgup": b"\x1b[5~", "enter": b"\r", "esc": b"\x1b", "f10": b"\x1b[21~"}


def faketime_env():
    env = {k: v for k, v in os.environ.items() if not k.startswith("LD_PRELOAD")}
    env.update({"TERM": "xterm", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "COLUMNS": str(COLUMNS),
                "LINES": str(LINES)})
    libs = glob.glob("/usr/lib/*/faketime/libfaketime.so.1") + glob.glob("/usr/lib/faketime/libfaketime.so.1")
    if not libs:
        raise SystemExit("libfaketime is missing: apt-get install faketime")
    env.update({"LD_PRELOAD": libs[0], "FAKETIME": "@" + FAKE_DATE, "FAKETIME_DONT_FAKE_MONOTONIC": "1"})
    return env


class Program:
    def __init__(self, argv, cwd, env):
        self.started = time.perf_counter()
        pid, fd = pty.fork()
        if pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", LINES, COLUMNS, 0, 0))
            os.chdir(cwd)
            os.execve(argv[0], argv, env)
        self.pid, self.fd = pid, fd
        self.seen = b""

    def read_until_quiet(self, quiet, expect=None, since=None):
        """Reads until `expect` (bytes) has appeared in what came since
        `since` (default: now) and then nothing came for `quiet` seconds.
        Returns (bytes read, time of the last byte)."""
        got = b""
        last = None
        deadline = time.perf_counter() + TIMEOUT_S
        while True:
            wait = quiet if (last is not None and (expect is None or expect in got)) else 0.5
            ready, _, _ = select.select([self.fd], [], [], wait)
            if ready:
                try:
                    chunk = os.read(self.fd, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                got += chunk
                last = time.perf_counter()
                continue
            if last is not None and (expect is None or expect in got):
                break
            if time.perf_counter() > deadline:
                raise SystemExit("timed out waiting for %r; got %r" % (expect, got[-400:]))
        self.seen += got
        return got, last

    def key(self, name_or_bytes, expect=None, quiet=QUIET_S):
        """Sends one key; returns (bytes written in answer, seconds to the last of them)."""
        data = KEYS.get(name_or_bytes, name_or_bytes) if isinstance(name_or_bytes, str) else name_or_bytes
        if isinstance(data, str):
            data = data.encode()
        sent = time.perf_counter()
        os.write(self.fd, data)
        got, last = self.read_until_quiet(quiet, expect)
        return got, (last - sent) if last else None

    def vm_hwm_kb(self):
        with open("/proc/%d/status" % self.pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return None

    def stop(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            while True:
                ready, _, _ = select.select([self.fd], [], [], 0.2)
                if not ready or not os.read(self.fd, 65536):
                    break
        except OSError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def ms(seconds):
    return round(seconds * 1000.0, 3)


def p99(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(0.99 * (len(ordered) - 1))))]


def latency(program, key, count, expect=None):
    times = []
    for _ in range(count):
        _, took = program.key(key, expect)
        if took is None:
            raise SystemExit("no answer to key %r" % key)
        times.append(took)
    return {"median_ms": ms(statistics.median(times)), "p99_ms": ms(p99(times))}


FRONT_MENU_DONE = "delete a year.".encode()


def start_kivo(bin_dir, data_dir):
    program = Program([os.path.join(bin_dir, "kivo-start")], data_dir, faketime_env())
    _, last = program.read_until_quiet(FIRST_QUIET_S, FRONT_MENU_DONE)
    return program, last - program.started


def drive_kivo(args):
    first, hwm = [], 0
    for _ in range(args.runs):
        program, took = start_kivo(args.bin_dir, args.data_dir)
        first.append(took)
        program.stop()
    program, took = start_kivo(args.bin_dir, args.data_dir)
    result = {"first_frame_ms": ms(statistics.median(first))}
    written = {}
    got, _ = program.key("pgdn")
    written["front_menu_pgdn"] = len(got)
    program.key("pgup")
    program.key("enter", b"APPOINTMENT")
    got, _ = program.key("x")
    written["day_recorder_type"] = len(got)
    got, _ = program.key("pgdn")
    written["day_recorder_pgdn"] = len(got)
    program.key("esc", FRONT_MENU_DONE)
    program.key("pgdn")
    program.key("enter", b"<--Days")
    got, _ = program.key("f10")
    written["week_grid_next_week"] = len(got)
    result["bytes_per_key"] = written
    result["next_week"] = latency(program, "f10", args.keys)
    program.key("esc", FRONT_MENU_DONE)
    result["menu_pgdn"] = latency(program, "pgdn", args.keys)
    result["vm_hwm_kb"] = program.vm_hwm_kb()
    program.stop()
    print(json.dumps(result))


def drive_calcurse(args):
    # The notify bar's clock would write between keys; the rest is as shipped.
    with open(os.path.join(args.data_dir, "conf"), "w") as conf:
        conf.write("appearance.notifybar=no\n")
    argv = ["/usr/bin/calcurse", "-D", args.data_dir]
    first = []
    for _ in range(args.runs):
        program = Program(argv, args.data_dir, faketime_env())
        _, last = program.read_until_quiet(FIRST_QUIET_S)
        first.append(last - program.started)
        program.stop()
    program = Program(argv, args.data_dir, faketime_env())
    program.read_until_quiet(FIRST_QUIET_S)
    result = {"first_frame_ms": ms(statistics.median(first))}
    result["next_day"] = latency(program, "t", args.keys)
    result["next_week"] = latency(program, "w", args.keys)
    result["vm_hwm_kb"] = program.vm_hwm_kb()
    program.stop()
    print(json.dumps(result))


def evict_data_files(data_dir):
    """Drops the data files' pages from the page cache, so that the next
    start reads them from the disk (clean pages only: they are synced)."""
    for name in ("KIVO.DAT", "KIVOPH.DAT"):
        fd = os.open(os.path.join(data_dir, name), os.O_RDONLY)
        try:
            os.fsync(fd)
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(fd)


def drive_startup(args):
    starts, returns, cold = [], [], []
    for _ in range(args.runs):
        if args.cold:
            evict_data_files(args.data_dir)
            program, took = start_kivo(args.bin_dir, args.data_dir)
            cold.append(took)
            program.stop()
        program, took = start_kivo(args.bin_dir, args.data_dir)
        starts.append(took)
        for _ in range(3):
            program.key("pgdn")
        program.key("enter", b"P H O N E")
        program.key("pgup")
        _, took = program.key("enter", FRONT_MENU_DONE, FIRST_QUIET_S)
        if took is None:
            raise SystemExit("no front menu after the directory; last output %r" % program.seen[-600:])
        returns.append(took)
        program.stop()
    result = {"startup_ms": ms(statistics.median(starts)),
              "return_from_directory_ms": ms(statistics.median(returns))}
    if cold:
        result["cold_startup_ms"] = ms(statistics.median(cold))
    print(json.dumps(result))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("what", choices=["kivo", "calcurse", "startup"])
    parser.add_argument("dirs", nargs="+")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--keys", type=int, default=200)
    parser.add_argument("--cold", action="store_true",
                        help="startup: also time each start with the data files out of the page cache")
    args = parser.parse_args()
    if args.what == "calcurse":
        args.data_dir = os.path.abspath(args.dirs[0])
    else:
        args.bin_dir, args.data_dir = (os.path.abspath(d) for d in args.dirs)
    {"kivo": drive_kivo, "calcurse": drive_calcurse, "startup": drive_startup}[args.what](args)


if __name__ == "__main__":
    main()
