#!/usr/bin/python3
"""The independent expansion the import's corpus test compares with.

Reads each iCalendar file with python3-icalendar, expands its events with
python3-recurring-ical-events over 1990-2030 and prints one line for each
day an occurrence stands on, in the local zone named by the first argument:

    FILE <tab> YYYY-MM-DD <tab> HH:MM or "all day" <tab> SUMMARY

A floating time is printed as written, also where the library has made it
an aware time (it does so when another of the event's values has a zone).
An all-day occurrence stands on each day it covers (at most 366), a timed
one on its start. Cancelled events and occurrences are left out, as the
import leaves them out. A file the library cannot read prints one line:
FILE <tab> error <tab> the library's words.
"""
import datetime
import sys
import zoneinfo

import icalendar
import recurring_ical_events


def key_of(event):
    return (str(event.get("UID", "")), str(event.get("SUMMARY", "")))


def floating_uids(calendar):
    """The events (UID and summary) whose DTSTART is a floating time."""
    out = set()
    for event in calendar.walk("VEVENT"):
        start = event.get("DTSTART")
        if start is None:
            continue
        value = start.dt
        if isinstance(value, datetime.datetime) and value.tzinfo is None:
            out.add(key_of(event))
    return out


def one_line(text):
    return " ".join(str(text).split("\n")).replace("\r", " ").replace("\t", " ")


def occurrences(path, local):
    with open(path, "rb") as f:
        calendars = icalendar.Calendar.from_ical(f.read(), multiple=True)
    lines = []
    for calendar in calendars:
        lines += calendar_occurrences(calendar, local)
    return lines


def calendar_occurrences(calendar, local):
    floating = floating_uids(calendar)
    span_start = datetime.date(1990, 1, 1)
    span_end = datetime.date(2031, 1, 1)
    lines = []
    for event in recurring_ical_events.of(calendar).between(span_start, span_end):
        if str(event.get("STATUS", "")).upper() == "CANCELLED":
            continue
        summary = one_line(event.get("SUMMARY", ""))
        start = event["DTSTART"].dt
        if isinstance(start, datetime.datetime):
            if start.tzinfo is not None and key_of(event) not in floating:
                start = start.astimezone(local)
            day = start.date()
            if span_start <= day < span_end:
                lines.append((day.isoformat(), start.strftime("%H:%M"), summary))
            continue
        end = event.get("DTEND")
        days = 1
        if end is not None and isinstance(end.dt, datetime.date) and not isinstance(end.dt, datetime.datetime):
            days = (end.dt - start).days
        elif event.get("DURATION") is not None:
            days = event["DURATION"].dt.days
        for i in range(min(max(days, 1), 366)):
            day = start + datetime.timedelta(days=i)
            if span_start <= day < span_end:
                lines.append((day.isoformat(), "all day", summary))
    return lines


def main():
    local = zoneinfo.ZoneInfo(sys.argv[1])
    for path in sys.argv[2:]:
        try:
            found = occurrences(path, local)
        except Exception as error:  # the row names the library's fault
            print("%s\terror\t%s" % (path, one_line(repr(error))))
            continue
        for day, time, summary in found:
            print("%s\t%s\t%s\t%s" % (path, day, time, summary))


if __name__ == "__main__":
    main()
