"""kivo-sync against a real CalDAV server, case by case: the real vdirsyncer
does the network, python3-caldav is the phone, and KIVO.DAT's lines are set
as a user types them. Each row starts from a fresh calendar on the server
and a fresh data folder.

    fixed_cases.py radicale|xandikos BIN_DIR [ROW ...]
"""
import datetime
import os
import shutil
import sys
import tempfile
import traceback

import icalendar

from sync_harness import YY, Kivo, Phone, Server, event, faked_clock, prop, when

KEY = YY + "0301"   # 1 March of this year: the window holds it
NEXT = YY + "0302"


def check(what, got, want):
    if got != want:
        raise AssertionError("%s: got %r, want %r" % (what, got, want))


def fresh(ctx):
    url = ctx.server.new_calendar()
    kivo = Kivo(ctx.bin, tempfile.mkdtemp(dir=ctx.root))
    return url, Phone(url), kivo


def row_ten_past_ten_for_three_hours(ctx):
    url, phone, kivo = fresh(ctx)
    phone.add(event("e1", "Review", when(3, 1, 10, 10), when(3, 1, 13, 10)))
    kivo.setup(url)
    kivo.sync()
    check("the line", kivo.lines(), [(KEY, "41", "A- Review")])
    before = phone.events()["e1"]
    kivo.sync()
    check("the server's event after a cycle with no change", phone.events()["e1"], before)
    kivo.set_line(KEY, 41, "")
    kivo.set_line(KEY, 45, "A- Review")  # an hour later
    kivo.sync()
    e = phone.events()["e1"]
    check("DTSTART", prop(e, "DTSTART"), "%d0301T111000" % ctx.year)
    check("DTEND", prop(e, "DTEND"), "%d0301T141000" % ctx.year)


def row_two_appointments_in_one_half_hour(ctx):
    url, phone, kivo = fresh(ctx)
    phone.add(event("c1", "Call", when(3, 1, 9, 0), when(3, 1, 9, 15)))
    phone.add(event("c2", "Call", when(3, 1, 9, 15), when(3, 1, 9, 30)))
    kivo.set_line(KEY, 45, "A- Memo")
    kivo.set_line(KEY, 46, "A- Memo")
    kivo.setup(url)
    for _ in range(2):
        kivo.sync()
        check("the lines", kivo.texts(), ["A- Call", "A- Call", "A- Memo", "A- Memo"])
        check("the server", phone.summaries(), ["Call", "Call", "Memo", "Memo"])


ALARM = ("DESCRIPTION:Bring the contract\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:soon\r\n"
         "TRIGGER:-PT15M\r\nEND:VALARM\r\n")


def row_edit_in_kivo_keeps_description_and_alarm(ctx):
    url, phone, kivo = fresh(ctx)
    phone.add(event("e1", "Lunch", when(3, 1, 12, 0), when(3, 1, 13, 0), ALARM))
    kivo.setup(url)
    kivo.sync()
    kivo.set_line(KEY, 49, "A- Lunch with Ann")
    out = kivo.sync()
    if "to the server 0 added, 1 changed" not in out:
        raise AssertionError(out)
    e = phone.events()["e1"]
    check("SUMMARY", prop(e, "SUMMARY"), "Lunch with Ann")
    check("DESCRIPTION", prop(e, "DESCRIPTION"), "Bring the contract")
    check("TRIGGER", prop(e, "TRIGGER"), "-PT15M")
    check("DTSTART", prop(e, "DTSTART"), "%d0301T120000" % ctx.year)


def row_description_changed_on_server_while_kivo_edited(ctx):
    url, phone, kivo = fresh(ctx)
    phone.add(event("e1", "Lunch", when(3, 1, 12, 0), when(3, 1, 13, 0), "DESCRIPTION:old\r\n"))
    kivo.setup(url)
    kivo.sync()
    phone.edit("e1", "DESCRIPTION:old", "DESCRIPTION:new")
    kivo.set_line(KEY, 49, "A- Lunch with Ann")
    out = kivo.sync()
    if "0 kept both" not in out:
        raise AssertionError(out)
    events = phone.events()
    check("events", len(events), 1)
    check("SUMMARY", prop(events["e1"], "SUMMARY"), "Lunch with Ann")
    check("DESCRIPTION", prop(events["e1"], "DESCRIPTION"), "new")
    check("lines", kivo.texts(), ["A- Lunch with Ann"])


def row_both_summaries_changed(ctx):
    url, phone, kivo = fresh(ctx)
    phone.add(event("e1", "Lunch", when(3, 1, 12, 0), when(3, 1, 13, 0)))
    kivo.setup(url)
    kivo.sync()
    phone.edit("e1", "SUMMARY:Lunch", "SUMMARY:Lunch with Bob")
    kivo.set_line(KEY, 49, "A- Lunch with Ann")
    out = kivo.sync()
    if "1 kept both" not in out or "kept both:" not in out:
        raise AssertionError(out)
    for _ in range(2):
        check("lines", kivo.texts(), ["A- Lunch with Ann", "A- Lunch with Bob"])
        check("server", phone.summaries(), ["Lunch with Ann", "Lunch with Bob"])
        kivo.sync()


def row_moved_to_another_day_on_server(ctx):
    url, phone, kivo = fresh(ctx)
    phone.add(event("e1", "Dentist", when(3, 1, 9, 0), when(3, 1, 10, 0)))
    kivo.setup(url)
    kivo.sync()
    phone.edit("e1", "%d0301T0" % ctx.year, "%d0302T1" % ctx.year)  # 19:00 and 20:00 the next day
    kivo.sync()
    check("lines", kivo.lines(), [(NEXT, "77", "A- Dentist")])
    check("events", list(phone.events()), ["e1"])


def three_synced(ctx):
    url, phone, kivo = fresh(ctx)
    for n, line in enumerate((37, 41, 45)):
        kivo.set_line(KEY, line, "A- Item %d" % n)
    kivo.setup(url)
    kivo.sync()
    check("server", len(phone.events()), 3)
    return url, phone, kivo


def row_every_appointment_cleared(ctx):
    url, phone, kivo = three_synced(ctx)
    for line in (37, 41, 45):
        kivo.set_line(KEY, line, "")
    out = kivo.sync(expect=1)
    if "would delete on the server 3 of the 3 items" not in out or "--allow-deletes" not in out:
        raise AssertionError(out)
    check("server after the guard", len(phone.events()), 3)
    kivo.sync("--allow-deletes")
    check("server", len(phone.events()), 0)


def row_emptied_server_then_restore(ctx):
    url, phone, kivo = three_synced(ctx)
    for uid in list(phone.events()):
        phone.delete(uid)
    out = kivo.sync(expect=1)
    if "the server's calendar is empty" not in out or "--restore-server" not in out:
        raise AssertionError(out)
    check("lines after the guard", len(kivo.lines()), 3)
    kivo.sync("--restore-server")
    check("server", phone.summaries(), ["Item 0", "Item 1", "Item 2"])
    check("lines", len(kivo.lines()), 3)


def row_emptied_server_then_allow_deletes(ctx):
    url, phone, kivo = three_synced(ctx)
    for uid in list(phone.events()):
        phone.delete(uid)
    kivo.sync(expect=1)
    out = kivo.sync("--allow-deletes")
    if "from the server 0 added, 0 changed, 3 deleted" not in out:
        raise AssertionError(out)
    check("lines", kivo.lines(), [])
    check("server", len(phone.events()), 0)


def row_dry_run_changes_nothing(ctx):
    url, phone, kivo = three_synced(ctx)
    phone.add(event("e9", "From the phone", when(3, 1, 15, 0), when(3, 1, 16, 0)))
    kivo.set_line(KEY, 53, "A- From Kivo")
    kivo.set_line(KEY, 37, "")
    names = lambda: sorted(os.listdir(kivo.folder)) + sorted(os.listdir(os.path.join(kivo.folder, "KIVOSYNC.CAL")))
    contents = lambda: {n: open(os.path.join(kivo.folder, n), "rb").read()
                        for n in ("KIVO.DAT", "KIVOSYNC.BAS", "KIVOSYNC.CFG")}
    before, files = contents(), names()
    out = kivo.sync("--dry-run")
    if "dry run, nothing was changed; a cycle would do: to the server 1 added, 0 changed, 1 deleted; " \
            "from the server 1 added" not in out:
        raise AssertionError(out)
    check("the data folder", (contents(), names()), (before, files))
    check("server", phone.summaries(), ["From the phone", "Item 0", "Item 1", "Item 2"])
    kivo.sync()
    check("server after a cycle", phone.summaries(), ["From Kivo", "From the phone", "Item 1", "Item 2"])


def row_first_sync_with_the_same_appointments_on_both_sides(ctx):
    url, phone, kivo = fresh(ctx)
    phone.add(event("e1", "Standup", when(3, 1, 9, 0), when(3, 1, 9, 15)))
    phone.add(event("e2", "Lunch", when(3, 1, 12, 10), when(3, 1, 13, 0)))
    kivo.set_line(KEY, 37, "A- Standup")
    kivo.set_line(KEY, 49, "A-  Lunch")
    kivo.setup(url)
    for _ in range(2):  # the first two-way run and the next (calcurse#232, #123)
        out = kivo.sync()
        check("lines", kivo.texts(), ["A-  Lunch", "A- Standup"])
        check("server", phone.summaries(), ["Lunch", "Standup"])
    if "to the server 0 added" not in out:
        raise AssertionError(out)


def row_duplicated_uid_on_server(ctx):
    url, phone, kivo = fresh(ctx)
    phone.add(event("dup", "One", when(3, 1, 9, 0), when(3, 1, 10, 0)))
    kivo.setup(url)
    kivo.sync()
    ctx.server.plant(url, "planted.ics", event("dup", "Two", when(3, 1, 11, 0), when(3, 1, 12, 0)))
    before = kivo.lines()
    out = kivo.sync(expect=1)
    if "two items of the same UID" not in out or "planted.ics" not in out:
        raise AssertionError(out)
    check("lines", kivo.lines(), before)


def row_killed_between_kivo_dat_and_the_base(ctx):
    url, phone, kivo = fresh(ctx)
    phone.add(event("e1", "Dentist", when(3, 1, 9, 0), when(3, 1, 10, 0)))
    kivo.set_line(KEY, 45, "A- Memo")
    kivo.setup(url)
    # Killed at the rename that puts the new base in place, the second of
    # kivo-sync's own (the first puts Memo's file into the vdir): KIVO.DAT's
    # change and the push are done.
    status, out, err = kivo.run(strace=["-e", "trace=rename", "-e", "inject=rename:signal=KILL:when=2"],
                                children=False)
    check("status of the killed run", status in (-9, 128 + 9), True)
    check("lines after the kill", kivo.texts(), ["A- Dentist", "A- Memo"])
    for _ in range(2):
        out = kivo.sync()
        check("lines", kivo.texts(), ["A- Dentist", "A- Memo"])
        check("server", phone.summaries(), ["Dentist", "Memo"])
    if "0 added" not in out or "0 kept both" not in out:
        raise AssertionError(out)


def row_edits_and_moves_keep_the_item(ctx):
    """calcurse#427: an edited or moved item is never deleted on either side."""
    url, phone, kivo = fresh(ctx)
    phone.add(event("e1", "Plumber", when(3, 1, 9, 0), when(3, 1, 10, 0)))
    kivo.set_line(KEY, 45, "A- Memo")
    kivo.setup(url)
    kivo.sync()
    memo = [u for u in phone.events() if u != "e1"][0]
    kivo.set_line(KEY, 45, "A- Memo to Bob")      # edited in Kivo
    kivo.set_line(KEY, 37, "")
    kivo.set_line(NEXT, 37, "A- Plumber")          # moved in Kivo
    kivo.sync()
    check("uids", sorted(phone.events()), sorted(["e1", memo]))
    phone.edit(memo, "SUMMARY:Memo to Bob", "SUMMARY:Memo to Ann")  # edited on the phone
    phone.edit("e1", "T0900", "T1400")                               # moved on the phone
    kivo.sync()
    check("lines", sorted(kivo.lines()), sorted([(KEY, "45", "A- Memo to Ann"), (NEXT, "57", "A- Plumber")]))
    check("uids", sorted(phone.events()), sorted(["e1", memo]))


def row_new_items_survive_three_runs(ctx):
    """calcurse#356: Kivo's own new items stay through three runs."""
    url, phone, kivo = fresh(ctx)
    kivo.setup(url)
    kivo.set_line(KEY, 45, "A- Mine")
    for _ in range(3):
        kivo.sync()
        check("lines", kivo.texts(), ["A- Mine"])
        check("server", phone.summaries(), ["Mine"])


def row_cycles_without_change_write_nothing(ctx):
    """calcurse#470: nothing doubles or changes on cycles without a change."""
    url, phone, kivo = three_synced(ctx)
    before = phone.events()
    for _ in range(3):
        out = kivo.sync()
        if "to the server 0 added, 0 changed, 0 deleted; from the server 0 added, 0 changed" not in out:
            raise AssertionError(out)
    check("server", phone.events(), before)


def row_interrupted_push_reports_no_false_conflict(ctx):
    """vdirsyncer#739: after vdirsyncer is killed in its push, the next run has no conflict."""
    url, phone, kivo = three_synced(ctx)
    kivo.set_line(KEY, 37, "A- Item 0 changed")
    kivo.set_line(KEY, 53, "A- Item 3")
    # The second vdirsyncer of the cycle, the push, is killed as it starts.
    status, out, err = kivo.run(strace=["-e", "trace=execve", "-e", "inject=execve:signal=KILL:when=3"])
    if status not in (1, 3):
        raise AssertionError("status %d\n%s%s" % (status, out, err))
    out = kivo.sync()
    if "0 kept both" not in out:
        raise AssertionError(out)
    check("server", phone.summaries(), ["Item 0 changed", "Item 1", "Item 2", "Item 3"])
    check("lines", len(kivo.lines()), 4)


def row_overlapping_runs(ctx):
    """vdirsyncer#720: a second run while one holds the folder is refused, not broken."""
    url, phone, kivo = three_synced(ctx)
    fd = kivo.hold_lock()
    try:
        out = kivo.sync(expect=1)
    finally:
        os.close(fd)
    if "another Kivo program is using this data folder" not in out:
        raise AssertionError(out)
    kivo.sync()


def row_an_emptied_calendar_file(ctx):
    """org-caldav#113: an empty calendar file does not empty the server."""
    url, phone, kivo = three_synced(ctx)
    os.remove(os.path.join(kivo.folder, "KIVO.DAT"))
    Kivo(ctx.bin, kivo.folder)  # an empty calendar file in its place
    out = kivo.sync(expect=1)
    if "would clear" in out or "would delete on the server 3 of the 3" not in out:
        raise AssertionError(out)
    check("server", len(phone.events()), 3)


# Repeated and all-day events.

def calendar_of(*parts):
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Phone//EN\r\n%sEND:VCALENDAR\r\n" % "".join(parts)


def vevent(uid, lines):
    return "BEGIN:VEVENT\r\nUID:%s\r\nDTSTAMP:20270101T120000Z\r\n%sEND:VEVENT\r\n" % (uid, lines)


def components(text):
    """(the series, {its occurrence's start: override}) of one object."""
    series, overrides = None, {}
    for c in icalendar.Calendar.from_ical(text).walk("VEVENT"):
        if "RECURRENCE-ID" in c:
            overrides[wall(c.decoded("RECURRENCE-ID"))] = c
        else:
            if series is not None:
                raise AssertionError("two series in one object:\n" + text)
            series = c
    return series, overrides


def wall(value):
    """A date or a time as the wall clock its zone reads."""
    return value.replace(tzinfo=None) if isinstance(value, datetime.datetime) else value


def exdates(series):
    value = series.get("EXDATE")
    if value is None:
        return []
    return sorted(wall(d.dt) for l in (value if isinstance(value, list) else [value]) for d in l.dts)


def key_of(day):
    return day.strftime("%y%m%d")


def mondays_of_march(year, count):
    first = datetime.date(year, 3, 1)
    first += datetime.timedelta(days=(7 - first.weekday()) % 7)
    return [first + datetime.timedelta(weeks=n) for n in range(count)]


def at(day, hour, minute=0):
    return datetime.datetime(day.year, day.month, day.day, hour, minute)


TEAM = ("DTSTART:%s\r\nDTEND:%s\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\nSUMMARY:Team\r\nDESCRIPTION:Room 4\r\n"
        "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:soon\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n")


def synced_team(ctx):
    """A weekly meeting on the first four Mondays of March, 10:00-11:00."""
    url, phone, kivo = fresh(ctx)
    days = mondays_of_march(ctx.year, 4)
    phone.add(calendar_of(vevent("w", TEAM % (at(days[0], 10).strftime("%Y%m%dT%H%M%S"),
                                              at(days[0], 11).strftime("%Y%m%dT%H%M%S")))))
    kivo.setup(url)
    kivo.sync()
    check("the lines", kivo.lines(), [(key_of(d), "41", "A- Team") for d in days])
    return url, phone, kivo, days


def row_series_one_occurrence_edited_another_cleared(ctx):
    url, phone, kivo, days = synced_team(ctx)
    kivo.set_line(key_of(days[1]), 41, "A- Team with Ann")
    kivo.set_line(key_of(days[2]), 41, "")
    out = kivo.sync()
    if "to the server 0 added, 1 changed, 1 deleted" not in out:
        raise AssertionError(out)
    for cycle in ("after the edit", "after another cycle"):
        events = phone.events()
        check("objects " + cycle, list(events), ["w"])
        series, overrides = components(events["w"])
        check("RRULE " + cycle, series["RRULE"].to_ical(), b"FREQ=WEEKLY;COUNT=4")
        check("DTSTART " + cycle, wall(series.decoded("DTSTART")), at(days[0], 10))
        check("SUMMARY " + cycle, str(series["SUMMARY"]), "Team")
        check("EXDATE " + cycle, exdates(series), [at(days[2], 10)])
        check("overrides " + cycle, list(overrides), [at(days[1], 10)])
        override = overrides[at(days[1], 10)]
        check("the override's SUMMARY " + cycle, str(override["SUMMARY"]), "Team with Ann")
        check("the override's DTSTART " + cycle, wall(override.decoded("DTSTART")), at(days[1], 10))
        check("the override's DESCRIPTION " + cycle, str(override["DESCRIPTION"]), "Room 4")
        check("the override's alarm " + cycle, len(override.walk("VALARM")), 1)
        check("the lines " + cycle, kivo.lines(), [(key_of(days[0]), "41", "A- Team"),
                                                   (key_of(days[1]), "41", "A- Team with Ann"),
                                                   (key_of(days[3]), "41", "A- Team")])
        out = kivo.sync()
    if "to the server 0 added, 0 changed, 0 deleted; from the server 0 added, 0 changed, 0 deleted" not in out:
        raise AssertionError(out)


def row_series_time_changed_on_the_phone_keeps_kivos_override(ctx):
    url, phone, kivo, days = synced_team(ctx)
    kivo.set_line(key_of(days[1]), 41, "A- Team with Ann")
    kivo.sync()
    # The phone puts every occurrence an hour later, its override with them.
    e = phone.by_uid("w")
    cal = icalendar.Calendar.from_ical(e.data)
    for c in cal.walk("VEVENT"):
        for name in ("DTSTART", "DTEND", "RECURRENCE-ID"):
            if name in c:
                moved = c.decoded(name) + datetime.timedelta(hours=1)
                del c[name]
                c.add(name, moved)
    e.data = cal.to_ical().decode()
    e.save()
    out = kivo.sync()
    if "0 kept both" not in out or "to the server 0 added, 0 changed, 0 deleted" not in out:
        raise AssertionError(out)
    want = [(key_of(d), "45", "A- Team with Ann" if n == 1 else "A- Team") for n, d in enumerate(days)]
    check("the lines", kivo.lines(), want)
    series, overrides = components(phone.events()["w"])
    check("the series' start", wall(series.decoded("DTSTART")), at(days[0], 11))
    check("overrides", list(overrides), [at(days[1], 11)])
    check("the override's SUMMARY", str(overrides[at(days[1], 11)]["SUMMARY"]), "Team with Ann")
    kivo.sync()
    check("the lines after another cycle", kivo.lines(), want)


def row_series_occurrence_changed_on_both_sides(ctx):
    url, phone, kivo, days = synced_team(ctx)
    # The phone's override of the third Monday, and Kivo's edit of its line.
    e = phone.by_uid("w")
    cal = icalendar.Calendar.from_ical(e.data)
    o = icalendar.Event()
    o.add("UID", "w")
    o.add("DTSTAMP", datetime.datetime(2027, 1, 1, 12, tzinfo=datetime.timezone.utc))
    o.add("RECURRENCE-ID", at(days[2], 10))
    o.add("DTSTART", at(days[2], 10))
    o.add("DTEND", at(days[2], 11))
    o.add("SUMMARY", "Team moved")
    cal.add_component(o)
    e.data = cal.to_ical().decode()
    e.save()
    kivo.set_line(key_of(days[2]), 41, "A- Team with Bob")
    out = kivo.sync()
    if "1 kept both" not in out:
        raise AssertionError(out)
    for cycle in ("after the conflict", "after another cycle"):
        events = phone.events()
        check("objects " + cycle, len(events), 2)
        series, overrides = components(events["w"])
        check("overrides " + cycle, list(overrides), [at(days[2], 10)])
        check("Kivo's override " + cycle, str(overrides[at(days[2], 10)]["SUMMARY"]), "Team with Bob")
        check("the rule " + cycle, series["RRULE"].to_ical(), b"FREQ=WEEKLY;COUNT=4")
        copy = [t for u, t in events.items() if u != "w"][0]
        check("the copy " + cycle, (prop(copy, "SUMMARY"), prop(copy, "RRULE"), prop(copy, "RECURRENCE-ID"),
                                    prop(copy, "DTSTART")),
              ("Team moved", None, None, at(days[2], 10).strftime("%Y%m%dT%H%M%S")))
        check("the lines " + cycle, sorted(kivo.lines()),
              sorted([(key_of(days[0]), "41", "A- Team"), (key_of(days[1]), "41", "A- Team"),
                      (key_of(days[2]), "41", "A- Team with Bob"), (key_of(days[2]), "42", "A- Team moved"),
                      (key_of(days[3]), "41", "A- Team")]))
        out = kivo.sync()
    if "to the server 0 added, 0 changed, 0 deleted; from the server 0 added, 0 changed, 0 deleted" not in out:
        raise AssertionError(out)


ZONES = {
    "Europe/Berlin": ("+0100", "+0200", "19700329T020000", "FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU",
                      "19701025T030000", "FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU"),
    "America/New_York": ("-0500", "-0400", "20070311T020000", "FREQ=YEARLY;BYMONTH=3;BYDAY=2SU",
                         "20071104T020000", "FREQ=YEARLY;BYMONTH=11;BYDAY=1SU"),
}


def vtimezone(zone):
    winter, summer, to_summer, summer_rule, to_winter, winter_rule = ZONES[zone]
    return ("BEGIN:VTIMEZONE\r\nTZID:%s\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:%s\r\nTZOFFSETTO:%s\r\nDTSTART:%s\r\n"
            "RRULE:%s\r\nEND:DAYLIGHT\r\nBEGIN:STANDARD\r\nTZOFFSETFROM:%s\r\nTZOFFSETTO:%s\r\nDTSTART:%s\r\n"
            "RRULE:%s\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
            % (zone, winter, summer, to_summer, summer_rule, summer, winter, to_winter, winter_rule))


def summer_time_day(zone, year):
    """The Sunday of March the zone's clocks go forward."""
    sundays = [datetime.date(year, 3, d) for d in range(1, 32) if datetime.date(year, 3, d).weekday() == 6]
    return sundays[-1] if zone == "Europe/Berlin" else sundays[1]


def row_daily_series_across_the_change_to_summer_time(ctx):
    for zone in ZONES:
        url, phone, kivo = fresh(ctx)
        kivo.more_env["TZ"] = zone
        days = [summer_time_day(zone, ctx.year) + datetime.timedelta(days=n) for n in range(-2, 3)]
        stamp = lambda day, hour, minute: "TZID=%s:%s" % (zone, at(day, hour, minute).strftime("%Y%m%dT%H%M%S"))
        phone.add(calendar_of(vtimezone(zone), vevent("d", "DTSTART;%s\r\nDTEND;%s\r\nRRULE:FREQ=DAILY;COUNT=5\r\n"
                                                           "SUMMARY:Walk\r\n" % (stamp(days[0], 9, 30),
                                                                                 stamp(days[0], 10, 0)))))
        kivo.setup(url)
        kivo.sync()
        check(zone + ": the lines", kivo.lines(), [(key_of(d), "39", "A- Walk") for d in days])
        # The day after the change moved half an hour on in Kivo: its
        # override names it at its wall clock in the series' zone.
        kivo.set_line(key_of(days[3]), 39, "")
        kivo.set_line(key_of(days[3]), 41, "A- Walk")
        kivo.sync()
        series, overrides = components(phone.events()["d"])
        check(zone + ": overrides", list(overrides), [at(days[3], 9, 30)])
        override = overrides[at(days[3], 9, 30)]
        check(zone + ": the override's start", wall(override.decoded("DTSTART")), at(days[3], 10))
        check(zone + ": its zone", override["DTSTART"].params.get("TZID"), zone)
        check(zone + ": the series' rule", series["RRULE"].to_ical(), b"FREQ=DAILY;COUNT=5")
        out = kivo.sync()
        if "to the server 0 added, 0 changed, 0 deleted; from the server 0 added, 0 changed, 0 deleted" not in out:
            raise AssertionError(zone + ": " + out)
        check(zone + ": the lines after", kivo.lines(),
              [(key_of(d), "41" if n == 3 else "39", "A- Walk") for n, d in enumerate(days)])


def row_all_day_event_over_three_days(ctx):
    url, phone, kivo = fresh(ctx)
    days = [datetime.date(ctx.year, 3, d) for d in (1, 2, 3)]
    phone.add(calendar_of(vevent("t", "DTSTART;VALUE=DATE:%d0301\r\nDTEND;VALUE=DATE:%d0304\r\nSUMMARY:Trip\r\n"
                                 % (ctx.year, ctx.year))))
    kivo.setup(url)
    kivo.sync()
    check("the lines", kivo.lines(), [(key_of(d), "1", "A- Trip") for d in days])
    # A middle day cleared: the line comes back, with a note.
    before = phone.events()["t"]
    kivo.set_line(key_of(days[1]), 1, "")
    out = kivo.sync()
    if "cannot be cut in two" not in out:
        raise AssertionError(out)
    check("the lines after a middle day was cleared", kivo.lines(), [(key_of(d), "1", "A- Trip") for d in days])
    check("the event after a middle day was cleared", phone.events()["t"], before)
    # The last day cleared: the event is two days long.
    kivo.set_line(key_of(days[2]), 1, "")
    out = kivo.sync()
    if "to the server 0 added, 1 changed, 0 deleted" not in out:
        raise AssertionError(out)
    series, overrides = components(phone.events()["t"])
    check("DTSTART", series.decoded("DTSTART"), days[0])
    check("DTEND", series.decoded("DTEND"), days[2])
    check("the lines after the last day was cleared", kivo.lines(), [(key_of(d), "1", "A- Trip") for d in days[:2]])
    # Its text edited on any day is its SUMMARY, on every day.
    kivo.set_line(key_of(days[1]), 1, "A- Trip to Rome")
    kivo.sync()
    check("SUMMARY", prop(phone.events()["t"], "SUMMARY"), "Trip to Rome")
    check("the lines after an edit", kivo.lines(), [(key_of(d), "1", "A- Trip to Rome") for d in days[:2]])
    # Every day cleared: it goes (the guard passed, as it is the one item).
    for d in days[:2]:
        kivo.set_line(key_of(d), 1, "")
    kivo.sync("--allow-deletes")
    check("the server", phone.events(), {})
    check("the lines at the end", kivo.lines(), [])


def row_yearly_birthday_entering_the_window_at_a_new_year(ctx):
    url, phone, kivo = fresh(ctx)
    phone.add(calendar_of(vevent("b", "DTSTART;VALUE=DATE:19800315\r\nRRULE:FREQ=YEARLY\r\nSUMMARY:Ann's birthday\r\n")))
    kivo.more_env.update(faked_clock("%d-12-31 12:00:00" % ctx.year))
    kivo.setup(url)
    kivo.sync()
    years = range(ctx.year - 1, ctx.year + 3)
    check("the lines in the old year", kivo.lines(),
          [("%02d0315" % (y % 100), "1", "A- Ann's birthday") for y in years])
    kivo.more_env.update(faked_clock("%d-01-01 12:00:00" % (ctx.year + 1)))
    out = kivo.sync()
    if "from the server 1 added" not in out or "to the server 0 added, 0 changed, 0 deleted" not in out:
        raise AssertionError(out)
    new = "%02d0315" % ((ctx.year + 3) % 100)
    check("the lines in the new year", kivo.lines(),
          [("%02d0315" % (y % 100), "1", "A- Ann's birthday") for y in range(ctx.year - 1, ctx.year + 4)])
    check("the server", list(phone.events()), ["b"])
    # The new year's line is an occurrence of the series: its edit is an
    # override in the same object.
    kivo.set_line(new, 1, "A- Ann's birthday party")
    kivo.sync()
    events = phone.events()
    check("the server after the edit", list(events), ["b"])
    series, overrides = components(events["b"])
    check("the override", list(overrides), [datetime.date(ctx.year + 3, 3, 15)])
    check("its SUMMARY", str(overrides[datetime.date(ctx.year + 3, 3, 15)]["SUMMARY"]), "Ann's birthday party")
    check("the series", (series["RRULE"].to_ical(), series.decoded("DTSTART"), exdates(series)),
          (b"FREQ=YEARLY", datetime.date(1980, 3, 15), []))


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
        from sync_harness import YEAR
        ctx.year = YEAR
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
