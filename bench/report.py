#!/usr/bin/env python3
"""Prints the benchmark table from the results that tools/run-benchmarks
left in RESULTS_DIR: figure, ours, peer or limit, ratio, goal, met.

Usage: report.py RESULTS_DIR [--markdown]"""
import json
import os
import sys


def load(results, name):
    with open(os.path.join(results, name)) as f:
        return json.load(f)


def gbench_medians(results):
    """Median real time (ms) and counters of every Google Benchmark figure."""
    data = load(results, "storage.json")
    unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1000.0}
    out = {}
    for b in data["benchmarks"]:
        name = b.get("run_name", b["name"]).split("/")[0]
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        entry = {"ms": b["real_time"] * unit[b["time_unit"]]}
        entry.update({k: v for k, v in b.items() if isinstance(v, (int, float)) and k not in entry})
        out[name] = entry
    return out


def fmt_ms(value):
    if value < 1:
        return "%.1f µs" % (value * 1000)
    return "%.1f ms" % value


def exchange_rows(results, row):
    """The rows of the iCalendar export and import of the decade."""
    path = os.path.join(results, "exchange.json")
    if not os.path.exists(path):
        return
    x = load(results, "exchange.json")

    def run(seconds, kb):
        return "%.2f s, %.1f MB" % (seconds, kb / 1024.0)

    what = "(%d events, %.1f MB)" % (x["events"], x["file_bytes"] / 1048576.0)
    ours, limit = x["export"]["median_s"], x["libical_serialise_s"]
    row("Export of the decade " + what, run(ours, x["export"]["peak_kb"]),
        "%s (libical serialising the parsed file)" % run(limit, x["libical_peak_kb"]), ours / limit,
        "<= 1.5 x", ours <= 1.5 * limit)
    ours, limit = x["import"]["median_s"], x["libical_parse_s"]
    row("Import of the decade into an empty calendar", run(ours, x["import"]["peak_kb"]),
        "%s (libical parsing the file)" % run(limit, x["libical_parse_peak_kb"]), ours / limit, "<= 1.5 x",
        ours <= 1.5 * limit)
    peer = x["calcurse_import"]["median_s"]
    row("Import of the decade, against calcurse", run(ours, x["import"]["peak_kb"]),
        "%s (calcurse -i)" % run(peer, x["calcurse_import"]["peak_kb"]), ours / peer, "< 1 x", ours < peer)
    peak_mb = x["fifty_import"]["peak_kb"] / 1024.0
    row("Import of a %.0f MB file, peak memory" % (x["fifty_bytes"] / 1048576.0),
        run(x["fifty_import"]["median_s"], x["fifty_import"]["peak_kb"]), "100 MB (bound)", peak_mb / 100.0,
        "<= 1 x", peak_mb <= 100.0)


def sync_rows(results, row):
    """The rows of kivo-sync against Radicale and vdirsyncer."""
    path = os.path.join(results, "sync.json")
    if not os.path.exists(path):
        return
    x = load(results, "sync.json")
    ours, peer = x["no_change_s"], x["vdirsyncer_no_change_s"]
    row("Sync cycle, no change, %d items" % x["items"], "%.2f s" % ours,
        "%.2f s (vdirsyncer's own run on the same vdir)" % peer, ours / peer, "<= 1.5 x", ours <= 1.5 * peer)
    ours, peer = x["first_sync_s"], x["vdirsyncer_upload_s"]
    row("First sync of %d items" % x["items"], "%.1f s" % ours,
        "%.1f s (vdirsyncer uploading the same vdir)" % peer, ours / peer, "<= 1.5 x", ours <= 1.5 * peer)
    ours, limit = x["decade_merge_s"], x["decade_copy_s"]
    row("Sync merge alone, decade (%d items), no change" % x["decade_items"], "%.2f s" % ours,
        "%.2f s (`cp -r` of the vdir: reading and writing it)" % limit, ours / limit, "<= 1.5 x",
        ours <= 1.5 * limit)
    row("Sync merge, decade, first cycle (every item written)", "%.1f s" % x["decade_first_s"], "-", None,
        "(figure only)", True)


def main():
    results = sys.argv[1]
    markdown = "--markdown" in sys.argv
    g = gbench_medians(results)
    kivo = load(results, "kivo_pty.json")
    peer = load(results, "calcurse_pty.json")
    full = load(results, "startup_decade.json")
    empty = load(results, "startup_empty.json")
    cp_sync = load(results, "cp_sync.json")["results"][0]["median"] * 1000.0
    check_ms = load(results, "integrity_check.json")["results"][0]["median"] * 1000.0
    probe = load(results, "store_probe.json")
    repaint = load(results, "repaint.json")
    page = load(results, "page.json")["page_size"]

    rows = []

    def row(figure, ours, other, ratio, goal, met):
        rows.append([figure, ours, other, "%.2f x" % ratio if ratio is not None else "-", goal,
                     "met" if met else "NOT MET"])

    def timed(figure, ours_name, limit_name, limit_text, goal=1.5):
        ours, limit = g[ours_name]["ms"], g[limit_name]["ms"]
        ratio = ours / limit
        row(figure, fmt_ms(ours), "%s (%s)" % (fmt_ms(limit), limit_text), ratio, "<= %.1f x" % goal,
            ratio <= goal)

    timed("F9 delete a year (3287 days kept)", "BM_DeleteYear", "BM_CopyFileAndSync",
          "copy + fsync of the copy")
    ratio = g["BM_DeleteYear"]["ms"] / cp_sync
    row("F9 delete a year, against the commands", fmt_ms(g["BM_DeleteYear"]["ms"]),
        "%s (`cp` + `sync`)" % fmt_ms(cp_sync), ratio, "<= 1.5 x", ratio <= 1.5)
    timed("F8 back up a full quarter", "BM_BackupQuarter", "BM_WriteBackupBytesAndFsync",
          "same bytes, stdio + fsync")
    timed("F8 retrieve a full quarter, empty calendar", "BM_RetrieveQuarterIntoEmpty",
          "BM_ReadBackupBytesWriteAndFsync", "read + write same bytes, fsync")
    timed("F8 retrieve a full quarter, full calendar", "BM_RetrieveQuarterIntoFull",
          "BM_ReadBackupBytesWriteAndFsync", "read + write same bytes, fsync")
    timed("F1 store a full day", "BM_StoreFullDay", "BM_Write4KAndFdatasync", "4 KB write + fdatasync")
    syncs = probe["syncs_per_store"]
    row("F1 sync calls per store", "%.2f" % syncs, "2", syncs / 2, "<= 2 calls", syncs <= 2)
    row("F1 bytes written per store", "%d B" % probe["bytes_per_store"], "3846 B record",
        probe["bytes_per_store"] / 3846.0, "(figure only)", True)
    # The start checks every page of the decade; its bound is an empty start
    # plus SQLite's own check of the same file.
    bound = empty["startup_ms"] + check_ms
    ratio = full["startup_ms"] / bound
    row("Start-up to the front menu, decade", "%.1f ms (cold cache %.1f ms)" % (full["startup_ms"], full["cold_startup_ms"]),
        "%.1f ms (empty start %.1f ms + `sqlite3 PRAGMA integrity_check` %.1f ms)" % (bound, empty["startup_ms"], check_ms),
        ratio, "<= 1.2 x", ratio <= 1.2)
    key = "return_from_directory_ms"
    ratio = full[key] / empty[key]
    row("Return from the directory, decade vs empty", "%.1f ms" % full[key], "%.1f ms (empty)" % empty[key],
        ratio, "<= 1.2 x", ratio <= 1.2)
    timed("Week review build (full week)", "BM_WeekReviewBuild", "BM_DirectWeekLookups",
          "7 look-ups, SQLite C API")
    timed("Day find", "BM_FindDay", "BM_DirectFindDay", "1 look-up, SQLite C API")
    per_day = g["BM_DecadeBytesPerDay"]["bytes_per_day"]
    ratio = per_day / page
    row("Disk space per full day", "%.0f B" % per_day, "%d B page" % page, ratio, "<= 1.1 x", ratio <= 1.1)

    row("First complete frame", "%.1f ms" % kivo["first_frame_ms"], "%.1f ms (calcurse)" % peer["first_frame_ms"],
        kivo["first_frame_ms"] / peer["first_frame_ms"], "<= 0.33 x",
        kivo["first_frame_ms"] * 3 <= peer["first_frame_ms"])
    row("Peak memory (VmHWM)", "%.1f MB" % (kivo["vm_hwm_kb"] / 1024), "%.1f MB (calcurse)" % (peer["vm_hwm_kb"] / 1024),
        kivo["vm_hwm_kb"] / peer["vm_hwm_kb"], "<= 0.33 x", kivo["vm_hwm_kb"] * 3 <= peer["vm_hwm_kb"])
    for ours_key, ours_text, peer_key, peer_text in (
            ("menu_pgdn", "PgDn on the front menu", "next_day", "next day"),
            ("next_week", "next week on the grid", "next_week", "next week")):
        for stat, stat_text in (("median_ms", "median"), ("p99_ms", "p99")):
            o, p = kivo[ours_key][stat], peer[peer_key][stat]
            row("Key latency %s, %s" % (stat_text, ours_text), "%.2f ms" % o,
                "%.2f ms (calcurse %s)" % (p, peer_text), o / p, "< 1 x", o < p)
    for key, text in (("front_menu_pgdn", "PgDn on the front menu"), ("day_recorder_type", "a letter typed"),
                      ("day_recorder_pgdn", "PgDn in the day recorder"), ("week_grid_next_week", "next week on the grid")):
        o, need = kivo["bytes_per_key"][key], repaint[key]
        row("Bytes written: " + text, "%d B" % o, "%d B (changed cells)" % need, o / need, "<= 1.25 x",
            o <= 1.25 * need)

    exchange_rows(results, row)
    sync_rows(results, row)

    header = ["figure", "ours", "peer or limit", "ratio", "goal", "met"]
    if markdown:
        print("| " + " | ".join(header) + " |")
        print("|" + "---|" * len(header))
        for r in rows:
            print("| " + " | ".join(r) + " |")
    else:
        widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
        for r in [header] + rows:
            print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip())


if __name__ == "__main__":
    main()
