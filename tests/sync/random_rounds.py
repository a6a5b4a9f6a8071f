"""Rounds of random changes on both sides of a sync, each followed by a
cycle that is killed at a random moment (kivo-sync with its vdirsyncer),
or whose server is stopped mid-run, or that runs whole; then cycles until
one ends well. After each round: every appointment made on either side is
on both, once; every edit survives, or is kept as a conflict copy when
the other side changed the same item; an item deleted with no change on
the other side is gone from both.

    random_rounds.py radicale|xandikos BIN_DIR [ROUNDS [SEED]]

Every text made is new (K12, P7, ...), so the expected appointments of a
round follow from the changes made to each item of the last one.
"""
import collections
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from sync_harness import YEAR, YY, Kivo, Phone, Server, event, prop

DAYS = ["%s03%02d" % (YY, d) for d in range(2, 12)]
MOST_ITEMS = 40  # past this, a round deletes more than it adds, so the days never fill


def half_hour_line(hour, half):
    return 4 * hour + (3 if half else 1)


class Rounds:
    def __init__(self, kind, bin_dir, root, seed):
        self.rng = random.Random(seed)
        self.server = Server(kind, os.path.join(root, "server"))
        self.url = self.server.new_calendar()
        self.phone = Phone(self.url)
        self.kivo = Kivo(bin_dir, os.path.join(root, "data"))
        self.made = 0
        self.stats = collections.Counter()
        self.log = []  # what the last round did, for a failure's report

    def text(self, side):
        self.made += 1
        return "%s%d" % (side, self.made)

    def kivo_items(self):
        """text -> (key, line) of every appointment line."""
        out = {}
        for key, line, text in self.kivo.lines():
            t = text[3:] if text.startswith("A- ") else text
            if t in out:
                raise AssertionError("KIVO.DAT holds %s twice" % t)
            out[t] = (key, int(line))
        return out

    def server_items(self):
        """summary -> uid of every event."""
        out = {}
        for uid, data in self.phone.events().items():
            s = prop(data, "SUMMARY")
            if s in out:
                raise AssertionError("the server holds %s twice" % s)
            out[s] = uid
        return out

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
        return collections.Counter(list(self.kivo_items()))

    def round(self):
        self.log = []
        kivo = self.kivo_items()
        server = self.server_items()
        if sorted(kivo) != sorted(server):
            raise AssertionError("the sides differ before the round")
        names = sorted(kivo)
        self.rng.shuffle(names)
        expected = collections.Counter(names)
        taken = set(kivo.values())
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
        kivo = collections.Counter(list(self.kivo_items()))
        server = collections.Counter(list(self.server_items()))
        if kivo != expected or server != expected:
            raise AssertionError("expected %s\nKIVO.DAT %s\nserver   %s\nmissing in KIVO.DAT %s, extra %s\n"
                                 "missing on the server %s, extra %s"
                                 % (sorted(expected), sorted(kivo), sorted(server), sorted(expected - kivo),
                                    sorted(kivo - expected), sorted(expected - server), sorted(server - expected)))
        status, out, err = self.kivo.run()
        if status != 0 or "0 added, 0 changed, 0 deleted; from the server 0 added, 0 changed, 0 deleted; 0 kept" not in out:
            raise AssertionError("a cycle after the round did something:\n" + out + err)


def main():
    kind, bin_dir = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 30
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else int(time.time())
    for program in (kind, "vdirsyncer"):
        if shutil.which(program) is None:
            print("%s is not installed: skipped" % program)
            return 77
    began = time.monotonic()
    with tempfile.TemporaryDirectory() as root:
        r = Rounds(kind, bin_dir, root, seed)
        done = 0
        try:
            r.start()
            for n in range(rounds):
                r.round()
                done += 1
        except Exception as e:
            import traceback
            traceback.print_exc()
            print("FAIL %s seed %d round %d: %s\nthe round:\n  %s" % (kind, seed, done + 1, e, "\n  ".join(r.log)))
            print("0 passed, 1 failed")
            return 1
        finally:
            r.server.stop()
        changes = sum(v for k, v in r.stats.items() if k not in ("killed", "server stopped"))
        print("%s seed %d: %d rounds, %d changes (%s), %d cycles killed, %d server stops, %.0f s"
              % (kind, seed, rounds, changes, ", ".join("%s %d" % kv for kv in sorted(r.stats.items())),
                 r.stats["killed"], r.stats["server stopped"], time.monotonic() - began))
        print("1 passed, 0 failed")
        return 0


if __name__ == "__main__":
    sys.exit(main())
