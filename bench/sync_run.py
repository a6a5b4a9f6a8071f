#!/usr/bin/env python3
"""Times kivo-sync against a Radicale server on 127.0.0.1 and against
vdirsyncer itself: a cycle with no change on a calendar of 1,000 synced
items beside vdirsyncer's own run on the same vdir; the first sync of
those 1,000 items beside vdirsyncer uploading the same vdir to a fresh
calendar; and the merge alone (vdirsyncer's place taken by a program that
does nothing) on the full decade, 87,648 items in the window, beside
reading and writing the same vdir (cp -r). Each figure is the median of
--runs runs; a first sync is one run.

Debian's python3 runs it (the harness of the sync's tests imports
python3-caldav). Prints one JSON object. Usage:
  sync_run.py BIN_DIR DECADE_DIR WORK_DIR [--runs N]
"""
import argparse
import datetime
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "sync"))
from sync_harness import Server  # noqa: E402

ITEMS = 1000


def run(argv, cwd, env=None):
    start = time.monotonic()
    p = subprocess.run(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    seconds = time.monotonic() - start
    if p.returncode != 0:
        raise SystemExit("%s ended with status %d:\n%s%s" % (" ".join(argv), p.returncode, p.stdout, p.stderr))
    return seconds


def ics_of(count, year):
    """`count` events of `year` at distinct half hours, from 1 March on."""
    out = ["BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n"]
    day, slot = datetime.date(year, 3, 1), 16
    for n in range(count):
        start = datetime.datetime(day.year, day.month, day.day, slot // 2, 30 * (slot % 2))
        end = start + datetime.timedelta(minutes=30)
        out.append("BEGIN:VEVENT\r\nUID:b%d@bench\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:%s\r\nDTEND:%s\r\n"
                   "SUMMARY:Item %d\r\nEND:VEVENT\r\n" % (n, start.strftime("%Y%m%dT%H%M%S"),
                                                      end.strftime("%Y%m%dT%H%M%S"), n))
        slot += 1
        if slot == 40:
            slot, day = 16, day + datetime.timedelta(days=1)
    out.append("END:VCALENDAR\r\n")
    return "".join(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin")
    parser.add_argument("decade")
    parser.add_argument("work")
    parser.add_argument("--runs", type=int, default=5)
    a = parser.parse_args()
    b = os.path.abspath(a.bin)
    work = os.path.abspath(a.work)
    out = {"items": ITEMS}
    server = Server("radicale", os.path.join(work, "server"))
    try:
        # 1,000 appointments, put in KIVO.DAT by the import, synced first.
        folder = os.path.join(work, "thousand")
        os.makedirs(folder)
        env = dict(os.environ, KIVO_DATA=folder)
        for tool in ("daymend", "telrep"):
            run([os.path.join(b, tool)], folder, env)
        with open(os.path.join(work, "items.ics"), "w", newline="") as f:
            f.write(ics_of(ITEMS, datetime.date.today().year))
        run([os.path.join(b, "kivo-import"), "--ics", os.path.join(work, "items.ics")], folder, env)
        run([os.path.join(b, "kivo-sync"), "--setup", "--calendar", server.new_calendar()], folder, env)
        out["first_sync_s"] = run([os.path.join(b, "kivo-sync")], folder, env)

        # vdirsyncer uploading the same vdir to a fresh calendar.
        peer = os.path.join(work, "upload")
        shutil.copytree(os.path.join(folder, "KIVOSYNC.CAL"), os.path.join(peer, "KIVOSYNC.CAL"))
        os.makedirs(os.path.join(peer, "KIVOSYNC.STS"))
        with open(os.path.join(folder, "KIVOSYNC.CFG")) as f:
            config = f.read()
        url = [l for l in config.splitlines() if l.startswith("url = ")][0]
        with open(os.path.join(peer, "KIVOSYNC.CFG"), "w") as f:
            f.write(config.replace(url, 'url = "%s"' % server.new_calendar()))
        run(["vdirsyncer", "-c", "KIVOSYNC.CFG", "discover", "kivo_calendar"], peer)
        out["vdirsyncer_upload_s"] = run(["vdirsyncer", "-c", "KIVOSYNC.CFG", "sync", "kivo_calendar"], peer)

        # A cycle with no change, and vdirsyncer's own run on the same vdir.
        out["no_change_s"] = statistics.median(run([os.path.join(b, "kivo-sync")], folder, env)
                                               for _ in range(a.runs))
        out["vdirsyncer_no_change_s"] = statistics.median(
            run(["vdirsyncer", "-c", "KIVOSYNC.CFG", "sync", "kivo_calendar"], folder) for _ in range(a.runs))
    finally:
        server.stop()

    # The merge alone on the decade.
    decade = os.path.join(work, "decade")
    shutil.copytree(a.decade, decade)
    for name in ("KIVOSYNC.CAL", "KIVOSYNC.STS"):
        os.makedirs(os.path.join(decade, name))
    with open(os.path.join(decade, "KIVOSYNC.CFG"), "w") as f:
        f.write("# vdirsyncer's place is taken by a program that does nothing\n")
    with open(os.path.join(decade, "KIVOSYNC.BAS"), "w") as f:
        f.write("kivo-sync base 1\nwindow\t1990\t1999\n")
    env = dict(os.environ, KIVO_DATA=decade, KIVO_VDIRSYNCER="/bin/true")
    out["decade_first_s"] = run([os.path.join(b, "kivo-sync")], decade, env)
    out["decade_items"] = len(os.listdir(os.path.join(decade, "KIVOSYNC.CAL")))
    out["decade_merge_s"] = statistics.median(run([os.path.join(b, "kivo-sync")], decade, env)
                                              for _ in range(a.runs))
    copies = []
    for _ in range(a.runs):
        target = os.path.join(work, "vdir-copy")
        shutil.rmtree(target, ignore_errors=True)
        copies.append(run(["cp", "-r", os.path.join(decade, "KIVOSYNC.CAL"), target], work))
    out["decade_copy_s"] = statistics.median(copies)
    print(json.dumps(out))


if __name__ == "__main__":
    main()
