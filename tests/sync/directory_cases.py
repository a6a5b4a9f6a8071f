"""kivo-sync's directory against a real CardDAV server, case by case: the
real vdirsyncer does the network, the phone puts and deletes vCards by plain
HTTP, and KIVOPH.DAT's entries are changed as the directory's screens change
them. Each row starts from an empty address book and a fresh data folder.

    directory_cases.py radicale|xandikos BIN_DIR [ROW ...]
"""
import os
import shutil
import sys
import tempfile
import traceback

from contacts_harness import Contacts, KivoDirectory, card, new_address_book, prop, props
from sync_harness import YY, Phone, Server, event, when

BOB = ("N:Jones;Bob;;;\r\nFN:Bob Jones\r\nTEL;TYPE=CELL:555-1111\r\nTEL;TYPE=HOME,PREF:555-2222\r\n"
       "NOTE:friend\r\n")
BOB_KEY = "JONESBOB JONES"
PHOTO = "PHOTO;ENCODING=b;TYPE=JPEG:AAMGCQwPEhUYGx4hJCcqLTAzNjk8P0JFSEtOUVRXWl1gY2ZpbG9ydXh7foGEh4qNkJOWmZyfoqWoq66xtLe6vcDDxmtpdm8="
ADR = "ADR;TYPE=home:;;1 Main St;Town;;12345;"


def check(what, got, want):
    if got != want:
        raise AssertionError("%s: got %r, want %r" % (what, got, want))


def expect_in(what, text, *parts):
    for part in parts:
        if part not in text:
            raise AssertionError("%s: %r not in:\n%s" % (what, part, text))


def fresh(ctx, *cards):
    url = new_address_book(ctx.server)
    phone = Contacts(url)
    for uid, lines in cards:
        phone.put(uid + ".vcf", card(uid, lines))
    kivo = KivoDirectory(ctx.bin, tempfile.mkdtemp(dir=ctx.root))
    return url, phone, kivo


def synced_bob(ctx, lines=BOB):
    url, phone, kivo = fresh(ctx, ("c1", lines))
    kivo.setup_contacts(url)
    out = kivo.sync()
    expect_in("the first cycle", out, "directory: to the server 0 added, 0 changed, 0 deleted; "
                                      "from the server 1 added")
    return url, phone, kivo


def quiet(kivo):
    out = kivo.sync()
    expect_in("a cycle with no change", out, "directory: to the server 0 added, 0 changed, 0 deleted; from the "
                                             "server 0 added, 0 changed, 0 deleted; 0 kept both; 0 not placed")


def row_two_numbers_one_preferred(ctx):
    url, phone, kivo = synced_bob(ctx)
    check("the entry", kivo.entries(), [(BOB_KEY, "BOB JONES", "555-2222", "FRIEND")])
    kivo.change(BOB_KEY, "BOB JONES", "555-9999", "FRIEND")
    out = kivo.sync()
    expect_in("the cycle", out, "directory: to the server 0 added, 1 changed")
    c = phone.cards()["c1"]
    check("the numbers on the server", sorted(l.split(":", 1)[1] for l in props(c, "TEL")), ["555-1111", "555-9999"])
    check("the preferred one", [l for l in props(c, "TEL") if "PREF" in l.upper()], ["TEL;TYPE=HOME,PREF:555-9999"])
    check("FN as the phone wrote it", prop(c, "FN"), "Bob Jones")
    quiet(kivo)


def row_a_key_already_taken(ctx):
    url, phone, kivo = fresh(ctx, ("c1", BOB))
    kivo.add("jones", "BOB JONES", "555-0000", "WORK")  # another Bob Jones, in Kivo only
    kivo.setup_contacts(url)
    for _ in range(2):
        out = kivo.sync(expect=3)
        expect_in("the cycle", out, "1 not placed", "not placed: \"BOB JONES\" (JONES): another entry has its key")
        check("the entries", kivo.entries(), [(BOB_KEY, "BOB JONES", "555-0000", "WORK")])
        check("the server", len(phone.cards()), 2)
        if "c1" not in phone.cards():
            raise AssertionError("the phone's card was deleted on the server")
    kivo.delete(BOB_KEY)
    out = kivo.sync()
    expect_in("once the key is free", out, "to the server 0 added, 0 changed, 1 deleted; from the server 1 added")
    check("the entries", kivo.entries(), [(BOB_KEY, "BOB JONES", "555-2222", "FRIEND")])
    check("the server", list(phone.cards()), ["c1"])


def row_a_rename_in_kivo(ctx):
    url, phone, kivo = synced_bob(ctx)
    href = phone.href_of("c1")
    kivo.change(BOB_KEY, "ROBERT JONES", "555-2222", "FRIEND")
    out = kivo.sync()
    expect_in("the cycle", out, "directory: to the server 0 added, 1 changed, 0 deleted")
    check("the server", list(phone.cards()), ["c1"])
    check("the card's address", phone.href_of("c1"), href)
    check("FN", prop(phone.cards()["c1"], "FN"), "ROBERT JONES")
    check("the entries", kivo.entries(), [("JONESROBERT JON", "ROBERT JONES", "555-2222", "FRIEND")])
    quiet(kivo)


def row_an_address_and_a_photo_stay(ctx):
    url, phone, kivo = synced_bob(ctx, BOB + ADR + "\r\n" + PHOTO + "\r\nEMAIL:bob@example.org\r\n")
    kivo.change(BOB_KEY, "BOB JONES", "555-2222", "BEST FRIEND")
    kivo.sync()
    c = phone.cards()["c1"]
    check("NOTE", prop(c, "NOTE"), "BEST FRIEND")
    check("ADR", props(c, "ADR"), [ADR])
    check("PHOTO", [l.replace(" ", "") for l in props(c, "PHOTO")], [PHOTO])
    check("EMAIL", prop(c, "EMAIL"), "bob@example.org")
    check("the other number", [l for l in props(c, "TEL") if "CELL" in l], ["TEL;TYPE=CELL:555-1111"])


def row_deleted_on_the_phone_while_changed_in_kivo(ctx):
    # Three people, so that the address book is not emptied (vdirsyncer
    # refuses an emptied side: a row of its own).
    url, phone, kivo = three_synced(ctx)
    phone.delete("c1")
    kivo.change(BOB_KEY, "BOB JONES", "555-9999", "FRIEND")
    out = kivo.sync()
    expect_in("the cycle", out, "directory: to the server 1 added", "back on the server: \"BOB JONES\" (JONES)")
    check("the entry", kivo.entries()[1], (BOB_KEY, "BOB JONES", "555-9999", "FRIEND"))
    c = phone.cards()
    check("the server", len(c), 3)
    check("the number", prop(c["c1"], "TEL"), "555-9999")
    quiet(kivo)


def three_synced(ctx):
    url, phone, kivo = synced_bob(ctx)
    kivo.add("smith", "ANN SMITH", "555-0001")
    kivo.add("brown", "CARL BROWN", "555-0002", "PLUMBER")
    kivo.sync()
    check("the server", phone.names(), ["ANN SMITH", "Bob Jones", "CARL BROWN"])
    return url, phone, kivo


def row_every_entry_deleted_in_kivo(ctx):
    url, phone, kivo = three_synced(ctx)
    for key in [e[0] for e in kivo.entries()]:
        kivo.delete(key)
    out = kivo.sync(expect=1)
    expect_in("the guard", out, "the run would delete on the server 3 of the 3 entries of the directory:",
              "\"BOB JONES\" (JONES)", "--allow-deletes")
    check("the server after the guard", len(phone.cards()), 3)
    kivo.sync("--allow-deletes")
    check("the server", phone.cards(), {})


def row_the_same_field_changed_on_both_sides(ctx):
    url, phone, kivo = synced_bob(ctx)
    phone.edit("c1", "NOTE:friend", "NOTE:neighbour")
    kivo.change(BOB_KEY, "BOB JONES", "555-2222", "COLLEAGUE")
    out = kivo.sync()
    expect_in("the cycle", out, "1 kept both", "kept both: \"BOB JONES\" (JONES) in KIVOPH.DAT")
    for _ in range(2):
        check("the entries", kivo.entries(), [("JONES*BOB JONES", "*BOB JONES", "555-2222", "NEIGHBOUR"),
                                              (BOB_KEY, "BOB JONES", "555-2222", "COLLEAGUE")])
        check("the notes on the server", sorted(prop(c, "NOTE") for c in phone.cards().values()),
              ["COLLEAGUE", "neighbour"])
        kivo.sync()


def row_first_sync_with_the_same_people_on_both_sides(ctx):
    url, phone, kivo = fresh(ctx, ("c1", BOB), ("c2", "N:Smith;Ann\r\nFN:Ann Smith\r\nTEL:555-0001\r\n"))
    kivo.add("jones", "BOB JONES", "555-2222", "FRIEND")
    kivo.add("smith", "ANN SMITH", "555-0001")
    kivo.setup_contacts(url)
    for _ in range(2):
        out = kivo.sync()
        expect_in("the cycle", out, "directory: to the server 0 added, 0 changed, 0 deleted; "
                                    "from the server 0 added")
        check("the server", sorted(phone.cards()), ["c1", "c2"])
        check("the entries", len(kivo.entries()), 2)


def row_calendar_and_directory_in_one_cycle(ctx):
    """The contacts set up beside a calendar set up before: one cycle, one line."""
    cal = ctx.server.new_calendar()
    events = Phone(cal)
    events.add(event("e1", "Dentist", when(3, 1, 9, 0), when(3, 1, 10, 0)))
    url, phone, kivo = fresh(ctx, ("c1", BOB))
    kivo.setup(cal)
    kivo.sync()
    out = kivo.sync("--setup", "--contacts", url)
    expect_in("the set-up", out, "set up the directory with " + url)
    kivo.add("smith", "ANN SMITH", "555-0001")
    kivo.set_line(YY + "0301", 45, "A- Memo")
    out = kivo.sync()
    expect_in("the report", out, "kivo-sync: to the server 1 added, 0 changed, 0 deleted; from the server 0 added, "
                                 "0 changed, 0 deleted; 0 kept both; 0 not placed; directory: to the server 1 added, "
                                 "0 changed, 0 deleted; from the server 1 added")
    check("the server's events", events.summaries(), ["Dentist", "Memo"])
    check("the server's cards", phone.names(), ["ANN SMITH", "Bob Jones"])
    check("the entries", len(kivo.entries()), 2)
    status, out, err = kivo.run("--dry-run")
    check("a dry run", status, 0)
    expect_in("a dry run", out, "dry run, nothing was changed; a cycle would do: to the server 0 added",
              "; directory: to the server 0 added")


def row_killed_between_kivoph_dat_and_the_base(ctx):
    url, phone, kivo = fresh(ctx, ("c1", BOB))
    kivo.add("smith", "ANN SMITH", "555-0001")
    kivo.setup_contacts(url)
    # Killed at kivo-sync's second rename, the one that puts the base in place
    # (the first puts Ann's card into the vdir): KIVOPH.DAT's change and the
    # push are done.
    status, out, err = kivo.run(strace=["-e", "trace=rename", "-e", "inject=rename:signal=KILL:when=2"],
                                children=False)
    check("status of the killed run", status in (-9, 128 + 9), True)
    check("the entries after the kill", len(kivo.entries()), 2)
    for _ in range(2):
        out = kivo.sync()
        check("the entries", sorted(e[1] for e in kivo.entries()), ["ANN SMITH", "BOB JONES"])
        check("the server", phone.names(), ["ANN SMITH", "Bob Jones"])
    expect_in("the last cycle", out, "directory: to the server 0 added, 0 changed, 0 deleted; "
                                     "from the server 0 added, 0 changed, 0 deleted; 0 kept both")


def row_an_emptied_address_book(ctx):
    url, phone, kivo = three_synced(ctx)
    for uid in list(phone.cards()):
        phone.delete(uid)
    out = kivo.sync(expect=1)
    expect_in("the refusal", out, "the server's address book is empty", "--restore-server")
    check("the entries after the refusal", len(kivo.entries()), 3)
    kivo.sync("--restore-server")
    check("the server", phone.names(), ["ANN SMITH", "Bob Jones", "CARL BROWN"])
    check("the entries", len(kivo.entries()), 3)
    quiet(kivo)


ROWS = [(name[4:], f) for name, f in sorted(globals().items()) if name.startswith("row_")]


class Context:
    pass


def main():
    kind, bin_dir = sys.argv[1], sys.argv[2]
    for program in (kind, "vdirsyncer", "strace"):
        if shutil.which(program) is None:
            print("%s is not installed: skipped" % program)
            return 77
    wanted = set(sys.argv[3:])
    with tempfile.TemporaryDirectory() as root:
        ctx = Context()
        ctx.bin, ctx.root = bin_dir, root
        ctx.server = Server(kind, os.path.join(root, "server"))
        passed = failed = 0
        try:
            for name, row in ROWS:
                if wanted and name not in wanted:
                    continue
                try:
                    row(ctx)
                    print("ok   %s %s" % (kind, name), flush=True)
                    passed += 1
                except Exception:
                    print("FAIL %s %s\n%s" % (kind, name, traceback.format_exc()), flush=True)
                    failed += 1
        finally:
            ctx.server.stop()
        print("%d passed, %d failed" % (passed, failed))
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
