"""Rounds of random changes on both sides of a sync, each followed by a
cycle that is killed at a random moment (kivo-sync with its vdirsyncer),
or whose server is stopped mid-run, or that runs whole; then cycles until
one ends well. After each round: every appointment made on either side is
on both, once; every edit survives, or is kept as a conflict copy when
the other side changed the same item; an item deleted with no change on
the other side is gone from both. Among the phone's events are repeated
ones: Kivo edits, clears or moves the line of one occurrence, the phone
changes a series' summary, overrides or leaves out one occurrence, adds a
series or deletes one; every occurrence is then a line, once, with the
text its series or its override gives it on the server.

    random_rounds.py radicale|xandikos BIN_DIR [ROUNDS [SEED]]

Every text made is new (K12, P7, ...), so the expected appointments of a
round follow from the changes made to each item of the last one.
"""
import collections
import datetime
import os
import random
import shutil
import signal
import subprocess
import sys
import time

import dateutil.rrule
import icalendar

from sync_harness import YEAR, YY, Kivo, Phone, Server, event, prop, rounds_main

DAYS = ["%s03%02d" % (YY, d) for d in range(2, 12)]
MOST_ITEMS = 40  # past this, a round deletes more than it adds, so the days never fill


def half_hour_line(hour, half):
    return 4 * hour + (3 if half else 1)


def wall(value):
    return value.replace(tzinfo=None) if isinstance(value, datetime.datetime) else value


def occurrence_summaries(text):
    """The summary of each occurrence an object of the server gives, read
    by its own rule, EXDATEs and overrides."""
    series, overrides = None, {}
    for c in icalendar.Calendar.from_ical(text).walk("VEVENT"):
        if "RECURRENCE-ID" in c:
            overrides[wall(c.decoded("RECURRENCE-ID"))] = str(c["SUMMARY"])
        else:
            series = c
    if series is None or "RRULE" not in series:
        raise AssertionError("not a series:\n" + text)
    gone = set()
    value = series.get("EXDATE")
    for l in (value if isinstance(value, list) else [value]) if value is not None else []:
        gone.update(wall(d.dt) for d in l.dts)
    starts = list(dateutil.rrule.rrulestr(series["RRULE"].to_ical().decode(), dtstart=wall(series.decoded("DTSTART"))))
    out = [overrides.pop(s, str(series["SUMMARY"])) for s in starts if s not in gone]
    return out + list(overrides.values())


class Series:
    """A repeated event of the phone's, as the server should hold it: every
    `step` days `count` times from `first`, an hour long."""

    def __init__(self, uid, summary, first, step, count):
        self.uid, self.summary = uid, summary
        self.starts = [first + datetime.timedelta(days=step * n) for n in range(count)]
        self.step = step
        self.own = {}  # start -> the text of its override
        self.gone = set()  # starts left out

    def live(self):
        return [s for s in self.starts if s not in self.gone]

    def text_of(self, start):
        return self.own.get(start, self.summary)

    def texts(self):
        return [self.text_of(s) for s in self.live()]

    def ics(self):
        f = lambda t: t.strftime("%Y%m%dT%H%M%S")
        return ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Phone//EN\r\nBEGIN:VEVENT\r\nUID:%s\r\n"
                "DTSTAMP:20270101T120000Z\r\nDTSTART:%s\r\nDTEND:%s\r\nRRULE:FREQ=DAILY;INTERVAL=%d;COUNT=%d\r\n"
                "SUMMARY:%s\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"
                % (self.uid, f(self.starts[0]), f(self.starts[0] + datetime.timedelta(hours=1)), self.step,
                   len(self.starts), self.summary))


class Rounds:
    def __init__(self, kind, bin_dir, root, seed):
        self.rng = random.Random(seed)
        self.server = Server(kind, os.path.join(root, "server"))
        self.url = self.server.new_calendar()
        self.phone = Phone(self.url)
        self.kivo = Kivo(bin_dir, os.path.join(root, "data"))
        self.made = 0
        self.series = []
        self.stats = collections.Counter()
        self.log = []  # what the last round did, for a failure's report

    def text(self, side):
        self.made += 1
        return "%s%d" % (side, self.made)

    def kivo_lines(self):
        """(key, line, text) of every appointment line."""
        return [(key, int(line), text[3:] if text.startswith("A- ") else text)
                for key, line, text in self.kivo.lines()]

    def series_texts(self):
        return {t for s in self.series for t in s.texts()}

    def kivo_items(self):
        """text -> (key, line) of every appointment line that is no
        occurrence of a series."""
        out = {}
        of_series = self.series_texts()
        for key, line, t in self.kivo_lines():
            if t in of_series:
                continue
            if t in out:
                raise AssertionError("KIVO.DAT holds %s twice" % t)
            out[t] = (key, line)
        return out

    def server_items(self):
        """summary -> uid of every event that does not repeat."""
        out = {}
        for uid, data in self.phone.events().items():
            if prop(data, "RRULE") is not None:
                continue
            s = prop(data, "SUMMARY")
            if s in out:
                raise AssertionError("the server holds %s twice" % s)
            out[s] = uid
        return out

    def server_texts(self):
        """The summary of every event and occurrence on the server; and
        each series is as the phone last made it: no change of one line
        rewrote its rule or its start."""
        out = collections.Counter()
        series = {s.uid: s for s in self.series}
        for uid, data in self.phone.events().items():
            if prop(data, "RRULE") is None:
                out[prop(data, "SUMMARY")] += 1
                continue
            s = series.get(uid)
            want = None if s is None else ({"FREQ": "DAILY", "INTERVAL": str(s.step), "COUNT": str(len(s.starts))},
                                            s.starts[0].strftime("%Y%m%dT%H%M%S"))
            rule = dict(part.split("=", 1) for part in prop(data, "RRULE").split(";"))
            if (rule, prop(data, "DTSTART")) != want:
                raise AssertionError("series %s is not as the phone made it (%s):\n%s" % (uid, want, data))
            out.update(occurrence_summaries(data))
        return out

    def new_series(self):
        day = datetime.date(YEAR, 3, int(self.rng.choice(DAYS[:5])[4:]))
        first = datetime.datetime(day.year, day.month, day.day, self.rng.randint(8, 17), self.rng.choice([0, 30]))
        s = Series("s%d" % (self.made + 1), self.text("P"), first, self.rng.randint(1, 2), self.rng.randint(3, 4))
        self.phone.add(s.ics())
        self.series.append(s)

    def line_of(self, series, start):
        key = start.strftime("%y%m%d")
        for k, line, t in self.kivo_lines():
            if k == key and t == series.text_of(start):
                return k, line
        raise AssertionError("no line of %s on %s" % (series.text_of(start), key))

    def blank_line_on(self, key, taken):
        for _ in range(200):
            line = half_hour_line(self.rng.randint(8, 17), self.rng.random() < 0.5)
            if (key, line) not in taken and (key, line + 1) not in taken:
                return line
        raise AssertionError("no blank line found on " + key)

    def change_series(self, taken, lines):
        """At most one change to each of two series, of one side."""
        for series in self.rng.sample(self.series, min(2, len(self.series))):
            if self.rng.random() < 0.25:
                continue
            live = series.live()
            side = self.rng.choice("KP")
            op = self.rng.choice(["edit", "clear", "move"] if side == "K"
                                 else ["summary", "override", "exdate", "shift", "delete"])
            if op in ("clear", "exdate") and len(live) < 2:
                op = "edit" if side == "K" else "summary"
            if op == "delete" and lines < 20:
                op = "summary"
            start = self.rng.choice([s for s in live if s not in series.own] or live)
            if op == "exdate" and start in series.own:
                op = "override"
            self.stats["series %s %s" % (side, op)] += 1
            self.log.append("series %s %s: %s %s" % (side, op, series.uid, start))
            if side == "K":
                key, line = self.line_of(series, start)
                if op == "edit":
                    series.own[start] = self.text("K")
                    self.kivo.set_line(key, line, "A- " + series.own[start])
                elif op == "clear":
                    series.gone.add(start)
                    series.own.pop(start, None)
                    self.kivo.set_line(key, line, "")
                else:
                    to = self.blank_line_on(key, taken)
                    taken.add((key, to))
                    series.own[start] = series.text_of(start)
                    self.kivo.set_line(key, line, "")
                    self.kivo.set_line(key, to, "A- " + series.own[start])
                continue
            if op == "delete":
                self.phone.delete(series.uid)
                self.series.remove(series)
                continue
            e = self.phone.by_uid(series.uid)
            cal = icalendar.Calendar.from_ical(e.data)
            master = [c for c in cal.walk("VEVENT") if "RECURRENCE-ID" not in c][0]
            if op == "summary":
                series.summary = self.text("P")
                master["SUMMARY"] = series.summary
            elif op == "shift":
                # A new time for all, its overrides and exceptions with it,
                # as a calendar program moves a whole series.
                by = datetime.timedelta(minutes=self.rng.choice([-90, -60, -30, 30, 60, 90]))
                for c in cal.walk("VEVENT"):
                    for name in ("DTSTART", "DTEND", "RECURRENCE-ID"):
                        if name in c:
                            moved = c.decoded(name) + by
                            del c[name]
                            c.add(name, moved)
                value = master.get("EXDATE")
                if value is not None:
                    gone = [wall(d.dt) + by for l in (value if isinstance(value, list) else [value]) for d in l.dts]
                    del master["EXDATE"]
                    for d in gone:
                        master.add("EXDATE", d)
                series.starts = [s + by for s in series.starts]
                series.own = {s + by: t for s, t in series.own.items()}
                series.gone = {s + by for s in series.gone}
            elif op == "exdate":
                series.gone.add(start)
                master.add("EXDATE", start)
            else:
                t = self.text("P")
                old = [c for c in cal.subcomponents if "RECURRENCE-ID" in c and wall(c.decoded("RECURRENCE-ID")) == start]
                if old:
                    old[0]["SUMMARY"] = t
                else:
                    o = icalendar.Event()
                    o.add("UID", series.uid)
                    o.add("DTSTAMP", datetime.datetime(2027, 1, 1, 12, tzinfo=datetime.timezone.utc))
                    o.add("RECURRENCE-ID", start)
                    o.add("DTSTART", start)
                    o.add("DTEND", start + datetime.timedelta(hours=1))
                    o.add("SUMMARY", t)
                    cal.add_component(o)
                series.own[start] = t
            e.data = cal.to_ical().decode()
            e.save()
        if len(self.series) < 3 and self.rng.random() < 0.15:
            self.stats["series P add"] += 1
            self.log.append("series P add")
            self.new_series()

    def blank_line(self, taken):
        for _ in range(200):
            key = self.rng.choice(DAYS)
            line = half_hour_line(self.rng.randint(8, 17), self.rng.random() < 0.5)
            if (key, line) not in taken and (key, line + 1) not in taken:
                return key, line
        raise AssertionError("no blank line found")

    def phone_time(self):
        day = int(self.rng.choice(DAYS)[4:])
        hour, minute = self.rng.randint(8, 17), self.rng.choice([0, 10, 30, 45])
        start = ":%04d03%02dT%02d%02d00" % (YEAR, day, hour, minute)
        end = ":%04d03%02dT%02d%02d00" % (YEAR, day, hour + 1, minute)
        return start, end

    def start(self, items=12):
        taken = set()
        for _ in range(2):
            self.new_series()
        for n in range(items):
            if n % 2:
                key, line = self.blank_line(taken)
                taken.add((key, line))
                self.kivo.set_line(key, line, "A- " + self.text("K"))
            else:
                start, end = self.phone_time()
                self.phone.add(event("p%d" % n, self.text("P"), start, end))
        self.kivo.setup(self.url)
        self.kivo.sync()
        self.check(self.expected_now())

    def expected_now(self):
        return collections.Counter(list(self.kivo_items())) + collections.Counter(
            t for s in self.series for t in s.texts())

    def round(self):
        self.log = []
        kivo = self.kivo_items()
        server = self.server_items()
        if sorted(kivo) != sorted(server):
            raise AssertionError("the sides differ before the round")
        names = sorted(kivo)
        self.rng.shuffle(names)
        expected = collections.Counter(names)
        taken = {(key, line) for key, line, _ in self.kivo_lines()}
        # One item at most changed on both sides, as edit or delete each.
        if names and self.rng.random() < 0.5:
            name = names.pop()
            k_op, p_op = self.rng.choice(["edit", "delete"]), self.rng.choice(["edit", "delete"])
            expected[name] -= 1
            kept = []
            if k_op == "edit":
                t = self.text("K")
                key, line = kivo[name]
                self.kivo.set_line(key, line, "A- " + t)
                kept.append(t)
            else:
                key, line = kivo[name]
                self.kivo.set_line(key, line, "")
            if p_op == "edit":
                t = self.text("P")
                self.phone.edit(server[name], "SUMMARY:" + name, "SUMMARY:" + t)
                kept.append(t)
            else:
                self.phone.delete(server[name])
            for t in kept:
                expected[t] += 1
            self.stats["both sides"] += 1
            self.log.append("both sides: %s: Kivo %s, phone %s" % (name, k_op, p_op))
        # Changes on one side only, each of its own item.
        for side in ("K", "P"):
            for _ in range(self.rng.randint(0, 3)):
                op = self.rng.choice(["add", "add", "edit", "delete", "move"])
                if op != "add" and len(names) < 6:
                    op = "add"
                elif op == "add" and len(kivo) > MOST_ITEMS:
                    op = "delete"
                self.stats[side + " " + op] += 1
                self.log.append("%s %s" % (side, op))
                if op == "add":
                    t = self.text(side)
                    expected[t] += 1
                    if side == "K":
                        key, line = self.blank_line(taken)
                        taken.add((key, line))
                        self.kivo.set_line(key, line, "A- " + t)
                    else:
                        start, end = self.phone_time()
                        self.phone.add(event("x%d" % self.made, t, start, end))
                    continue
                name = names.pop()
                self.log[-1] += " " + name
                if op == "edit":
                    t = self.text(side)
                    expected[name] -= 1
                    expected[t] += 1
                    if side == "K":
                        self.kivo.set_line(*kivo[name], "A- " + t)
                    else:
                        self.phone.edit(server[name], "SUMMARY:" + name, "SUMMARY:" + t)
                elif op == "delete":
                    expected[name] -= 1
                    if side == "K":
                        self.kivo.set_line(*kivo[name], "")
                    else:
                        self.phone.delete(server[name])
                else:
                    if side == "K":
                        key, line = self.blank_line(taken)
                        taken.add((key, line))
                        self.kivo.set_line(*kivo[name], "")
                        self.kivo.set_line(key, line, "A- " + name)
                    else:
                        e = self.phone.by_uid(server[name])
                        start, end = self.phone_time()
                        data = e.data
                        data = data.replace("DTSTART:" + prop(data, "DTSTART"), "DTSTART" + start)
                        data = data.replace("DTEND:" + prop(data, "DTEND"), "DTEND" + end)
                        e.data = data
                        e.save()
        self.change_series(taken, len(taken))
        for series in self.series:
            expected.update(series.texts())
        keep = os.environ.get("KIVO_ROUNDS_KEEP")
        if keep:
            shutil.rmtree(keep, ignore_errors=True)
            shutil.copytree(self.kivo.folder, os.path.join(keep, "before"))
        self.cycle()
        if keep:
            shutil.copytree(self.kivo.folder, os.path.join(keep, "after"))
        self.check(+expected)

    def cycle(self):
        how = self.rng.random()
        if how < 0.35:
            self.stats["killed"] += 1
            p = subprocess.Popen([os.path.join(self.kivo.bin, "kivo-sync")], env=self.kivo.env(),
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 start_new_session=True)
            pause = self.rng.uniform(0, 1.2)
            self.log.append("cycle killed after %.2f s" % pause)
            time.sleep(pause)
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            p.wait(timeout=30)
        elif how < 0.55:
            self.stats["server stopped"] += 1
            p = subprocess.Popen([os.path.join(self.kivo.bin, "kivo-sync")], env=self.kivo.env(),
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            pause = self.rng.uniform(0, 0.8)
            self.log.append("server stopped after %.2f s" % pause)
            time.sleep(pause)
            self.server.stop()
            p.wait(timeout=120)
            self.server.start()
        for attempt in range(4):
            status, out, err = self.kivo.run()
            self.log.append("cycle: %d %s%s" % (status, out, err))
            if status == 0:
                return
            self.last = out + err
        raise AssertionError("no cycle ended well:\n" + self.last)

    def check(self, expected):
        kivo = collections.Counter(t for _, _, t in self.kivo_lines())
        server = self.server_texts()
        if kivo != expected or server != expected:
            raise AssertionError("expected %s\nKIVO.DAT %s\nserver   %s\nmissing in KIVO.DAT %s, extra %s\n"
                                 "missing on the server %s, extra %s"
                                 % (sorted(expected), sorted(kivo), sorted(server), sorted(expected - kivo),
                                    sorted(kivo - expected), sorted(expected - server), sorted(server - expected)))
        status, out, err = self.kivo.run()
        if status != 0 or "0 added, 0 changed, 0 deleted; from the server 0 added, 0 changed, 0 deleted; 0 kept" not in out:
            raise AssertionError("a cycle after the round did something:\n" + out + err)


if __name__ == "__main__":
    sys.exit(rounds_main(Rounds))
