"""Rounds of random changes to the directory on both sides of a sync, each
followed by a cycle that is killed at a random moment (kivo-sync with its
vdirsyncer), or whose server is stopped mid-run, or that runs whole; then
cycles until one ends well. After each round: every person added on
either side is on both, once, with the fields the changes gave them; a
field changed on one side wins, changes of different fields on the two
sides both go through, a name changed on both sides is kept twice (the
server's version marked "*" in KIVOPH.DAT); a change wins over a delete;
a delete with no change on the other side is gone from both; and every
line of a phone's card that the directory does not show (its e-mail, its
other number) is still on the server, and a card deleted is not.

    directory_rounds.py radicale|xandikos BIN_DIR [ROUNDS [SEED]]

Every name, number and comment made is new (K12, P7, 555-0031, ...), so
a person is known by its name on both sides from one round to the next.
"""
import collections
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time

from contacts_harness import Contacts, KivoDirectory, card, new_address_book, prop
from sync_harness import Server, rounds_main

FAMILIES = ["Smith", "Jones", "Brown", "Taylor", "Wilson", "Evans"]
FEWEST = 10  # below this, a round adds: the guard on deletes stays out of the way
MOST = 40    # past this, a round deletes more than it adds
FIELDS = ("name", "number", "comment")
QUIET = ("directory: to the server 0 added, 0 changed, 0 deleted; from the server 0 added, 0 changed, "
         "0 deleted; 0 kept both; 0 not placed")

Person = collections.namedtuple("Person", "locater name number comment")


def unfold(text):
    return text.replace("\r\n ", "").replace("\r\n\t", "").replace("\n ", "")


def line_name(line):
    return line.split(":", 1)[0].split(";")[0].split(".")[-1].upper()


def shown_tel(lines):
    """The index of the TEL line an entry shows: the preferred, else the first."""
    tels = [i for i, l in enumerate(lines) if line_name(l) == "TEL"]
    for i in tels:
        if "PREF" in lines[i].split(":", 1)[0].upper():
            return i
    return tels[0] if tels else None


def person_of_card(text):
    lines = unfold(text).splitlines()
    locater = prop(text, "X-KIVO-LOCATER")
    if not locater:
        n = prop(text, "N") or ""
        locater = n.split(";")[0] or (prop(text, "FN") or "").split(" ")[0]
    tel = shown_tel(lines)
    number = lines[tel].split(":", 1)[1] if tel is not None else ""
    return Person(locater.upper()[:5], (prop(text, "FN") or "").upper(), number, (prop(text, "NOTE") or "").upper())


def unmarked(name):
    """A conflict copy's name without its mark."""
    return re.sub(r"^\*[2-9]?", "", name)


class Rounds:
    def __init__(self, kind, bin_dir, root, seed):
        self.rng = random.Random(seed)
        self.server = Server(kind, root + "/server")
        self.url = new_address_book(self.server)
        self.phone = Contacts(self.url)
        self.kivo = KivoDirectory(bin_dir, root + "/data")
        self.made = 0
        self.expected = collections.Counter()
        self.kept_lines = {}  # uid -> the lines of a phone's card the directory does not show
        self.stats = collections.Counter()
        self.log = []
        self.gone = set()

    def new(self, what):
        self.made += 1
        return what % self.made

    def text(self, side, lower):
        t = self.new(side + "%d")
        return t.lower() if lower else t

    # The two sides as people -------------------------------------------

    def kivo_people(self):
        """Person -> (the entry's key, its name as KIVOPH.DAT holds it, marked or not), every name once."""
        out = {}
        for key, name, number, comment in self.kivo.entries():
            p = Person(key[:5].strip(), unmarked(name), number, comment)
            if p.name in {q.name for q in out}:
                raise AssertionError("KIVOPH.DAT holds %s twice" % p.name)
            out[p] = (key, name)
        return out

    def server_people(self):
        """Person -> (uid, the card's text), every name once."""
        out = {}
        for uid, text in self.phone.cards().items():
            p = person_of_card(text)
            if p.name in {q.name for q in out}:
                raise AssertionError("the server holds %s twice" % p.name)
            out[p] = (uid, text)
        return out

    # The phone's side -------------------------------------------------

    def phone_add(self):
        uid = self.new("x%d")
        family = self.rng.choice(FAMILIES)
        name = self.text("P", self.rng.random() < 0.5)
        number = self.new("555-%04d")
        other = self.new("555-%04d")
        email = "%s@example.org" % uid
        lines = "N:%s;%s;;;\r\nFN:%s\r\n" % (family, name, name)
        kept = ["EMAIL:" + email]
        if self.rng.random() < 0.5:
            tels = ["TEL;TYPE=CELL:" + other, "TEL;TYPE=HOME,PREF:" + number]
            self.rng.shuffle(tels)
            lines += "\r\n".join(tels) + "\r\n"
            kept.append("TEL;TYPE=CELL:" + other)
        else:
            lines += "TEL;TYPE=CELL:%s\r\n" % number
        comment = ""
        if self.rng.random() < 0.7:
            comment = self.text("C", self.rng.random() < 0.5)
            lines += "NOTE:%s\r\n" % comment
        lines += "EMAIL:%s\r\n" % email
        self.phone.put(uid + ".vcf", card(uid, lines))
        self.kept_lines[uid] = kept
        return Person(family.upper()[:5], name.upper(), number, comment.upper())

    def phone_edit(self, uid, text, field, value):
        lines = unfold(text).splitlines()
        if field == "number":
            at = shown_tel(lines)
            lines[at] = lines[at].split(":", 1)[0] + ":" + value
        else:
            prop_name = "FN" if field == "name" else "NOTE"
            at = [i for i, l in enumerate(lines) if line_name(l) == prop_name]
            if at:
                lines[at[0]] = lines[at[0]].split(":", 1)[0] + ":" + value
            else:
                lines.insert(len(lines) - 1, "%s:%s" % (prop_name, value))
        self.phone.put_href(self.phone.href_of(uid), "\r\n".join(lines) + "\r\n")

    # Kivo's side ------------------------------------------------------

    def kivo_add(self):
        p = Person(self.rng.choice(FAMILIES).upper()[:5], self.text("K", False), self.new("555-%04d"),
                   self.text("C", False) if self.rng.random() < 0.7 else "")
        self.kivo.add(p.locater, p.name, p.number, p.comment)
        return p

    def kivo_edit(self, entry, person, field, value):
        """A field of the entry changed; a copy's marked name stays unless it is the field."""
        key, name = entry
        changed = person._replace(**{"name": name, field: value})
        self.kivo.change(key, changed.name, changed.number, changed.comment)

    # A round ----------------------------------------------------------

    def value(self, side, field):
        if field == "number":
            return self.new("555-%04d")
        lower = side == "P" and self.rng.random() < 0.5
        return self.text(side if field == "name" else "C", lower)

    def start(self, people=12):
        for n in range(people):
            self.expected[self.phone_add() if n % 2 else self.kivo_add()] += 1
        self.kivo.setup_contacts(self.url)
        self.kivo.sync()
        self.check()

    def round(self):
        self.log = []
        self.gone = set()  # the UIDs of cards deleted, and not changed on the other side
        kivo, server = self.kivo_people(), self.server_people()
        people = sorted(self.expected)
        self.rng.shuffle(people)
        # One person at most changed on both sides: an edit of a field or a
        # delete each; the same field other than the name not both, so that
        # names stay one a person.
        if self.rng.random() < 0.5:
            person = people.pop()
            while True:
                k_op = self.rng.choice(FIELDS + ("delete",))
                p_op = self.rng.choice(FIELDS + ("delete",))
                if k_op != p_op or k_op in ("name", "delete"):
                    break
            self.expected[person] -= 1
            k_value = p_value = None
            if k_op == "delete":
                self.kivo.delete(kivo[person][0])
            else:
                k_value = self.value("K", k_op)
                self.kivo_edit(kivo[person], person, k_op, k_value)
            uid, text = server[person]
            if p_op == "delete":
                self.phone.delete(uid)
                self.kept_lines.pop(uid, None)
            else:
                p_value = self.value("P", p_op)
                self.phone_edit(uid, text, p_op, p_value)
            if k_op == "delete" and p_op == "delete":
                self.gone.add(uid)
            if k_op == "name" and p_op == "name":
                self.expected[person._replace(name=k_value.upper())] += 1
                self.expected[person._replace(name=p_value.upper())] += 1
            elif k_op != "delete" or p_op != "delete":
                merged = person
                if k_op != "delete":
                    merged = merged._replace(**{k_op: k_value.upper()})
                if p_op != "delete":
                    merged = merged._replace(**{p_op: p_value.upper()})
                self.expected[merged] += 1
            self.stats["both sides"] += 1
            self.log.append("both sides: %s: Kivo %s %s, phone %s %s" % (person.name, k_op, k_value, p_op, p_value))
        # Changes on one side only, each of a person of its own.
        for side in ("K", "P"):
            for _ in range(self.rng.randint(0, 3)):
                op = self.rng.choice(["add", "add", "edit", "edit", "delete"])
                if op != "add" and len(people) < FEWEST:
                    op = "add"
                elif op == "add" and sum(self.expected.values()) > MOST:
                    op = "delete"
                self.stats[side + " " + op] += 1
                if op == "add":
                    added = self.kivo_add() if side == "K" else self.phone_add()
                    self.expected[added] += 1
                    self.log.append("%s add %s" % (side, added))
                    continue
                person = people.pop()
                self.expected[person] -= 1
                if op == "delete":
                    if side == "K":
                        self.kivo.delete(kivo[person][0])
                        self.gone.add(server[person][0])
                    else:
                        uid = server[person][0]
                        self.phone.delete(uid)
                        self.kept_lines.pop(uid, None)
                    self.log.append("%s delete %s" % (side, person.name))
                    continue
                field = self.rng.choice(FIELDS)
                value = self.value(side, field)
                if side == "K":
                    self.kivo_edit(kivo[person], person, field, value)
                else:
                    self.phone_edit(*server[person], field, value)
                self.expected[person._replace(**{field: value.upper()})] += 1
                self.log.append("%s edit %s: %s %s" % (side, person.name, field, value))
        self.expected = +self.expected
        keep = os.environ.get("KIVO_ROUNDS_KEEP")
        if keep:
            shutil.rmtree(keep, ignore_errors=True)
            shutil.copytree(self.kivo.folder, os.path.join(keep, "before"))
        self.cycle()
        if keep:
            shutil.copytree(self.kivo.folder, os.path.join(keep, "after"))
        self.check()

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
        last = ""
        for _ in range(4):
            status, out, err = self.kivo.run()
            self.log.append("cycle: %d %s%s" % (status, out, err))
            if status == 0:
                return
            last = out + err
        raise AssertionError("no cycle ended well:\n" + last)

    def check(self):
        kivo = collections.Counter(list(self.kivo_people()))
        server_people = self.server_people()
        server = collections.Counter(list(server_people))
        if kivo != self.expected or server != self.expected:
            raise AssertionError("expected %s\nKIVOPH.DAT %s\nserver     %s\nmissing in KIVOPH.DAT %s, extra %s\n"
                                 "missing on the server %s, extra %s"
                                 % (sorted(self.expected), sorted(kivo), sorted(server),
                                    sorted(self.expected - kivo), sorted(kivo - self.expected),
                                    sorted(self.expected - server), sorted(server - self.expected)))
        cards = {uid: unfold(text).splitlines() for uid, text in server_people.values()}
        for uid in self.gone & set(cards):
            raise AssertionError("the card %s, deleted, is on the server:\n%s" % (uid, "\n".join(cards[uid])))
        for uid, kept in self.kept_lines.items():
            if uid not in cards:
                continue  # the card was deleted on Kivo's side
            for line in kept:
                if line not in cards[uid]:
                    raise AssertionError("the card %s lost %r:\n%s" % (uid, line, "\n".join(cards[uid])))
        status, out, err = self.kivo.run()
        if status != 0 or QUIET not in out:
            raise AssertionError("a cycle after the round did something:\n" + out + err)


if __name__ == "__main__":
    sys.exit(rounds_main(Rounds))
