#!/usr/bin/env python3
"""Times the exchange of the full decade: kivo-export writing it, kivo-import
reading it back into an empty calendar, beside libical alone parsing and
serialising the same file (kivo-ical-limit) and calcurse importing it; and
the peak memory of an import of a 50 MB file. Each figure is the median of
--runs runs, its peak memory (ru_maxrss of the child) the largest.

Prints one JSON object. Usage:
  exchange_run.py BIN_DIR DECADE_DIR EMPTY_DIR WORK_DIR [--runs N]
"""
import argparse
import datetime
import json
import os
import shutil
import statistics
import subprocess
import time


def timed(command, cwd):
    """Wall seconds and peak resident kB of one run of `command`. GNU time
    measures the peak: a child forked from Python would count Python's own
    pages in its ru_maxrss."""
    peak_file = os.path.join(cwd, ".peak")
    start = time.monotonic()
    code = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak_file] + command, cwd=cwd,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    seconds = time.monotonic() - start
    if code != 0:
        raise SystemExit("%s ended with status %d" % (" ".join(command), code))
    with open(peak_file) as f:
        peak = int(f.read().split()[-1])
    os.remove(peak_file)
    return seconds, peak


def summary(runs):
    return {"median_s": statistics.median(r[0] for r in runs), "peak_kb": max(r[1] for r in runs)}


def fifty_megabytes(path):
    """Events of 1990 on, 24 a day with a long description, to 50 MB."""
    size, n, day = 0, 0, datetime.date(1990, 1, 1)
    with open(path, "w", newline="") as out:
        out.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n")
        while size < 50 * 1024 * 1024:
            for hour in range(24):
                text = ("BEGIN:VEVENT\r\nUID:%d@bench\r\nDTSTAMP:20260101T000000Z\r\n"
                        "DTSTART:%sT%02d0000\r\nDTEND:%sT%02d3000\r\nSUMMARY:Event %d\r\n"
                        "DESCRIPTION:%s\r\nEND:VEVENT\r\n") % (n, day.strftime("%Y%m%d"), hour,
                                                               day.strftime("%Y%m%d"), hour, n, "x" * 200)
                out.write(text)
                size += len(text)
                n += 1
            day += datetime.timedelta(days=1)
        out.write("END:VCALENDAR\r\n")
    return size


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin")
    parser.add_argument("decade")
    parser.add_argument("empty")
    parser.add_argument("work")
    parser.add_argument("--runs", type=int, default=5)
    a = parser.parse_args()
    a.bin = os.path.abspath(a.bin)
    ics = os.path.join(a.work, "decade.ics")

    exports = [timed([os.path.join(a.bin, "kivo-export"), "--ics", ics], a.decade) for _ in range(a.runs)]

    def fresh(name):
        path = os.path.join(a.work, name)
        shutil.rmtree(path, ignore_errors=True)
        shutil.copytree(a.empty, path)
        return path

    imports = []
    for _ in range(a.runs):
        imports.append(timed([os.path.join(a.bin, "kivo-import"), "--ics", ics], fresh("import")))
    peers = []
    for _ in range(a.runs):
        home = os.path.join(a.work, "calcurse-import")
        shutil.rmtree(home, ignore_errors=True)
        os.makedirs(os.path.join(home, "data"))
        os.makedirs(os.path.join(home, "conf"))
        peers.append(timed(["calcurse", "-D", "data", "-C", "conf", "-i", ics], home))
    limits = []
    for _ in range(a.runs):
        out = subprocess.run([os.path.join(a.bin, "kivo-ical-limit"), ics], check=True, capture_output=True,
                             text=True).stdout
        limits.append(json.loads(out))

    big = os.path.join(a.work, "fifty.ics")
    big_size = fifty_megabytes(big)
    big_runs = [timed([os.path.join(a.bin, "kivo-import"), "--ics", big], fresh("import")) for _ in range(3)]
    os.remove(big)

    print(json.dumps({
        "events": limits[0]["events"],
        "file_bytes": os.path.getsize(ics),
        "export": summary(exports),
        "import": summary(imports),
        "calcurse_import": summary(peers),
        "libical_parse_s": statistics.median(l["parse_s"] for l in limits),
        "libical_parse_peak_kb": max(l["parse_peak_kb"] for l in limits),
        "libical_serialise_s": statistics.median(l["serialise_s"] for l in limits),
        "libical_peak_kb": max(l["peak_kb"] for l in limits),
        "fifty_bytes": big_size,
        "fifty_import": summary(big_runs),
    }))


if __name__ == "__main__":
    main()
