// The iCalendar import into day texts: where a line goes, what counts as
// there already, the decade, repeated events, time zones, code page 437,
// and the round trip through the export.
#include "exchange/ics_import.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>

#include "calendar/calendar_file.h"
#include "calendar/day.h"
#include "exchange/day_entries.h"
#include "exchange/ics_export.h"
#include "exchange/ics_import_place.h"
#include "tests/support/local_zone.h"

namespace kivo::exchange {
namespace {

// Feeds small iCalendar texts, put together by calendar_of() and event(), to import_ics and checks
// the lines that land in the days, the counts and the notes. The import works on Days, which hands
// out a blank day for a key it does not hold and keeps what is stored from one run to the next, so
// a second import meets the results of the first. place_appointment, appointment_line and
// note_text are also tested on their own, and the last test sends the export's output back through
// the import.
const std::string kBlankDay(calendar::kDayTextLength, ' ');

std::string text_with(const std::map<int, std::string>& lines) {
  std::string text = kBlankDay;
  for (const auto& [n, line] : lines) calendar::set_day_line(text, n, line);
  return text;
}

// Cuts trailing blanks only; leading ones stay. On a blank line find_last_not_of gives npos, and
// npos + 1 wraps to 0, so the whole line is erased and "" comes back.
std::string line_of(const std::string& text, int n) {
  std::string line(calendar::day_line(text, n));
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

// The events must be whole lines with their CRLF, since END:VCALENDAR follows directly.
std::string calendar_of(const std::string& events) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + events + "END:VCALENDAR\r\n";
}

// start is everything after the word DTSTART, its colon included, so that a test can add
// parameters: ":19930505T080000" or ";VALUE=DATE:19930506". more goes in before END:VEVENT and
// needs its own line ends.
std::string event(const std::string& uid, const std::string& start, const std::string& summary,
                  const std::string& more = "") {
  return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART" + start +
         "\r\nSUMMARY:" + summary + "\r\n" + more + "END:VEVENT\r\n";
}

// An in-memory calendar the import reads and stores days in.
struct Days : DayAccess {
  // Kept between runs, unlike stores, which counts the calls of the last run only.
  std::map<std::string, std::string> stored;
  int stores = 0;
  base::Result<calendar::StoredDay, store::FileStatus> load(const std::string& key) override {
    const auto it = stored.find(key);
    // The flag says whether the day has a record; store() below expects the import to hand the
    // same answer back.
    if (it == stored.end()) return calendar::StoredDay{kBlankDay, false};
    return calendar::StoredDay{it->second, true};
  }
  // The calendar file writes a day without a record and rewrites one with
  // a record, and fails the other way round: the import must know which.
  base::Result<bool, store::FileStatus> store(const std::string& key, const std::string& text,
                                              bool on_file) override {
    EXPECT_EQ(on_file, stored.count(key) > 0) << "whether " << key << " has a record";
    stored[key] = text;
    ++stores;
    return true;
  }
  ImportResult run(const std::string& ics) {
    stores = 0;
    return import_ics(ics, *this);
  }
};

using testing::LocalZone;

// The one rule of placing: the half hour's first blank line, then the
// day's next one; the same appointment is the same half hour and text,
// a line moved down from a full half hour counting as in it.
TEST(PlaceAppointment, FirstBlankLineOfTheHalfHourThenTheFollowingLinesUnlessTheSameIsThere) {
  struct Case {
    const char* id;
    std::map<int, std::string> before;
    // The line the appointment would go back to, 0 for none. It counts only when blank and within
    // the half hour asked for: 34 is taken, while 36 is passed over and the appointment goes to
    // 33.
    int own_line;
    Placement placement;
    int line;  // where it went or stands, 0 when nowhere
  };
  // "A- Dentist" asks for 8:00AM, lines 33 and 34.
  const Case cases[] = {
      {"empty half hour", {}, 0, Placement::Added, 33},
      {"first line taken", {{33, "Bring raincoat"}}, 0, Placement::Added, 34},
      {"half hour full", {{33, "x"}, {34, "y"}}, 0, Placement::Moved, 35},
      {"full to the next hour",
       {{33, "x"}, {34, "y"}, {35, "z"}, {36, "w"}, {37, "v"}},
       0,
       Placement::Moved,
       38},
      {"a blank line before the half hour is not used",
       {{31, "x"}, {33, "x"}, {34, "y"}},
       0,
       Placement::Moved,
       35},
      {"no line left", {{33, "x"}, {34, "y"}, {35, "x"}, {96, "y"}, {50, "q"}}, 0, Placement::Moved, 36},
      {"the same in its half hour",
       {{33, "Bring raincoat"}, {34, "A- Dentist"}},
       0,
       Placement::AlreadyThere,
       34},
      {"the same spaced otherwise", {{33, "  A-   Dentist  "}}, 0, Placement::AlreadyThere, 33},
      {"the same moved down from its full half hour",
       {{33, "x"}, {34, "y"}, {35, "z"}, {36, "A- Dentist"}},
       0,
       Placement::AlreadyThere,
       36},
      {"the same text at another half hour is another appointment",
       {{10, "A- Dentist"}},
       0,
       Placement::Added,
       33},
      {"past a blank line it came from elsewhere",
       {{33, "x"}, {34, "y"}, {36, "A- Dentist"}},
       0,
       Placement::Moved,
       35},
      {"the half hour not full: the next one's line is its own",
       {{33, "x"}, {35, "A- Dentist"}},
       0,
       Placement::Added,
       34},
      {"a message of the same text is no appointment", {{33, "Dentist"}}, 0, Placement::Added, 34},
      {"back to its own line", {}, 34, Placement::Added, 34},
      {"its own line taken", {{34, "x"}}, 34, Placement::Added, 33},
      {"an own line of another half hour is not taken", {}, 36, Placement::Added, 33},
  };
  for (const Case& c : cases) {
    std::string text = text_with(c.before);
    // A line below the half hour counts as moved down only across an unbroken run of filled lines.
    // With 33 to 35 filled, the same text at 36 is already there; with 35 blank, the one at 36 is
    // another appointment and this one moves to 35.
    const Placed placed = place_appointment(text, 33, "A- Dentist", c.own_line);
    EXPECT_EQ(placed.placement, c.placement) << c.id;
    EXPECT_EQ(placed.line, c.line) << c.id;
    for (int n = 1; n <= calendar::kLinesPerDay; ++n) {
      const auto kept = c.before.find(n);
      const bool added = placed.placement == Placement::Added || placed.placement == Placement::Moved;
      // Every line is compared, not just the one reported, so a placement that disturbs a
      // neighbour fails too. When the appointment is already there, the whole day must stay as it
      // was.
      const std::string want = added && n == c.line     ? "A- Dentist"
                               : kept != c.before.end() ? kept->second
                                                        : "";
      // The expected text goes through text_with and line_of as well, so both sides lose their
      // trailing blanks. Compared raw, the kept "  A-   Dentist  " would differ from its own
      // trimmed line.
      EXPECT_EQ(line_of(text, n), line_of(text_with({{1, want}}), 1)) << c.id << " line " << n;
    }
  }
  // A day full from the half hour on.
  std::map<int, std::string> full;
  for (int n = 33; n <= calendar::kLinesPerDay; ++n) full[n] = "x";
  std::string text = text_with(full);
  EXPECT_EQ(place_appointment(text, 33, "A- Dentist").placement, Placement::NoRoom);
  EXPECT_EQ(text, text_with(full));
}

TEST(AppointmentLine, Cp437WithQuestionMarksAndCutTo40) {
  struct Case {
    const char* id;
    const char* summary;
    std::string line;
  };
  // A character without a code page 437 form gives one "?" however many bytes it has, so the
  // four-byte one gives a single mark. In the cut row the tag uses 3 of the 40 places, leaving 37
  // of the summary's 40 digits.
  const Case cases[] = {
      {"ascii", "Dentist", "A- Dentist"},
      {"trimmed", "  Dentist  ", "A- Dentist"},
      {"above 127", "M\xC3\xBCller \xC2\xA3 5 \xE2\x96\x88", "A- M\x81ller \x9C 5 \xDB"},
      {"no cp437 form", "Caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x8E\x89", "A- Caf\x82 ? ?"},
      {"line breaks", "one\ntwo\tthree", "A- one two three"},
      {"cut", "0123456789012345678901234567890123456789", "A- 0123456789012345678901234567890123456"},
  };
  for (const Case& c : cases) EXPECT_EQ(appointment_line(c.summary), c.line) << c.id;
}

// The report names a summary on one line of its own: a terminal's control
// characters become "?", line breaks spaces, and a long one is cut between
// two characters.
TEST(NoteText, SummariesAreNamedOnOneLineWithoutControlCharacters) {
  std::string long_summary;
  for (int i = 0; i < 300; ++i) long_summary += "\xC3\xBC";  // 600 bytes of u-umlaut
  struct Case {
    const char* id;
    std::string summary;
    std::string named;
  };
  // A C1 control is two bytes in UTF-8 and becomes one "?". Its literal is broken off after \x9B
  // because a hex escape takes in all hex digits that follow, here the 3 and the 1. The long
  // summary is cut at 200 bytes, which is 100 whole characters, and the dots come on top.
  const Case cases[] = {
      {"escape sequence and bell", "\x1B[2Jred\x07", "?[2Jred?"},
      {"C1 control in UTF-8, DEL",
       "a\xC2\x9B"
       "31m\x7F",
       "a?31m?"},
      {"line breaks and tabs", "one\ntwo\r\tthree", "one two  three"},
      {"UTF-8 kept", "Caf\xC3\xA9 \xF0\x9F\x8E\x89", "Caf\xC3\xA9 \xF0\x9F\x8E\x89"},
      {"long, cut between characters", long_summary, long_summary.substr(0, 200) + "..."},
  };
  for (const Case& c : cases) {
    ImportNote note;
    note.kind = ImportNote::Kind::Broken;
    note.line = 7;
    note.summary = c.summary;
    note.why = "it has no usable DTSTART";
    EXPECT_EQ(note_text(note), "broken: the event of line 7 (" + c.named + "): it has no usable DTSTART")
        << c.id;
  }
}

TEST(IcsImport, EventsGoToTheirHalfHourAndOutsideTheDecadeIsSkipped) {
  Days days;
  const ImportResult result = days.run(
      calendar_of(event("a", ":19930505T080000", "Dentist") + event("b", ":19930505T081500", "Coffee") +
                  event("c", ":19930505T084500", "Call Bob") + event("d", ";VALUE=DATE:19930506", "Holiday") +
                  event("e", ":19891231T230000", "Too early") + event("f", ":20900101T000000", "Too late") +
                  event("g", ":19990101T000000", "Not a date", "") +
                  "BEGIN:VEVENT\r\nUID:h\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:no start\r\nEND:VEVENT\r\n"));
  ASSERT_TRUE(result.parsed) << result.error;
  // Dentist, Coffee, Call Bob, Holiday and Not a date.
  EXPECT_EQ(result.counts.added, 5);
  EXPECT_EQ(result.counts.outside, 2);
  EXPECT_EQ(result.counts.broken, 1);
  // The two outside the years and the broken one together.
  EXPECT_EQ(result.counts.left_out(), 3);
  const std::string& may5 = days.stored.at("930505");
  EXPECT_EQ(line_of(may5, 33), "A- Dentist");
  EXPECT_EQ(line_of(may5, 34), "A- Coffee");
  EXPECT_EQ(line_of(may5, 35), "A- Call Bob");
  // An event with a date but no time goes to the first line of its day.
  EXPECT_EQ(line_of(days.stored.at("930506"), 1), "A- Holiday");
  EXPECT_EQ(line_of(days.stored.at("990101"), 1), "A- Not a date");
  // Events left out create no record: only 930505, 930506 and 990101 are there.
  EXPECT_EQ(days.stored.size(), 3u);
}

TEST(IcsImport, ASecondImportAddsNothing) {
  Days days;
  const std::string ics =
      calendar_of(event("a", ":19930505T080000", "Dentist") + event("b", ":19930505T140000", "Dentist") +
                  event("c", ":19940101T090000", "Other"));
  const ImportResult first = days.run(ics);
  EXPECT_EQ(first.counts.added, 3) << "the same text twice on one day, both new";
  const auto after_first = days.stored;
  const ImportResult second = days.run(ics);
  EXPECT_EQ(second.counts.added, 0);
  EXPECT_EQ(second.counts.already_there, 3);
  // A day that gains nothing is not written again. run() has set the count back to 0, so this
  // speaks of the second import alone.
  EXPECT_EQ(days.stores, 0);
  EXPECT_EQ(days.stored, after_first);
}

TEST(IcsImport, RepeatedEventsAreExpandedWithinTheYearsOfTheCalendar) {
  Days days;
  const ImportResult result = days.run(calendar_of(
      // Yearly from 1985 on, without end: only 1990 to 2089 arrive (the
      // key 890704 is 2089; 1985-1989 would fall on 2085-2089 twice).
      event("y", ";VALUE=DATE:19850704", "Fourth", "RRULE:FREQ=YEARLY\r\n") +
      // Weekly, three times, the second one excluded and the third moved.
      event("w", ":19930503T090000", "Standup", "RRULE:FREQ=WEEKLY;COUNT=3\r\nEXDATE:19930510T090000\r\n") +
      "BEGIN:VEVENT\r\nUID:w\r\nDTSTAMP:20260101T000000Z\r\nRECURRENCE-ID:19930517T090000\r\n"
      "DTSTART:19930517T150000\r\nSUMMARY:Standup moved\r\nEND:VEVENT\r\n" +
      // Entirely after the years of the calendar.
      event("z", ":20900101T090000", "Later", "RRULE:FREQ=DAILY;COUNT=5\r\n")));
  ASSERT_TRUE(result.parsed) << result.error;
  // The yearly event gives 100, one for each year from 1990 to 2089; Standup gives its first day
  // and the moved third one. The occurrences of 1985 to 1989 appear in neither this count nor the
  // one of events outside.
  EXPECT_EQ(result.counts.added, 100 + 1 + 1);
  // The five of 2090 each; the endless one stops at the horizon, once.
  EXPECT_EQ(result.counts.outside, 5);
  EXPECT_EQ(result.counts.beyond_horizon, 1);
  for (int year = 1990; year <= 2089; ++year) {
    // 1990 gives "900704" and 2089 gives "890704", so the hundred years fill a hundred different
    // keys.
    const std::string key = calendar::two_digits(year % 100) + "0704";
    ASSERT_TRUE(days.stored.count(key)) << key;
    EXPECT_EQ(line_of(days.stored.at(key), 1), "A- Fourth") << key;
    EXPECT_EQ(line_of(days.stored.at(key), 2), "") << key;
  }
  EXPECT_EQ(line_of(days.stored.at("930503"), 37), "A- Standup");
  EXPECT_EQ(days.stored.count("930510"), 0u);
  EXPECT_EQ(line_of(days.stored.at("930517"), 37), "");
  EXPECT_EQ(line_of(days.stored.at("930517"), 61), "A- Standup moved");
}

TEST(IcsImport, TimesWithAZoneArriveInLocalTime) {
  // In a POSIX zone string the sign is reversed, so -2 means ahead of UTC. The zone has to be in
  // force before the import runs, as the import converts to local time.
  LocalZone zone("XST-2");  // two hours ahead of UTC, without daylight time
  Days days;
  const std::string vtimezone =
      "BEGIN:VTIMEZONE\r\nTZID:Minus5\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
      "TZOFFSETFROM:-0500\r\nTZOFFSETTO:-0500\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
  const ImportResult result =
      days.run(calendar_of(vtimezone + event("u", ":19930505T060000Z", "From UTC") +
                           event("t", ";TZID=Minus5:19930505T010000", "From minus five") +
                           event("late", ":19931231T230000Z", "Next year here")));
  ASSERT_TRUE(result.parsed) << result.error;
  EXPECT_EQ(line_of(days.stored.at("930505"), 33), "A- From UTC");             // 08:00 here
  EXPECT_EQ(line_of(days.stored.at("930505"), 33 + 1), "A- From minus five");  // 08:00 here
  EXPECT_EQ(result.counts.outside, 0);
  EXPECT_EQ(result.counts.added, 3);
  ASSERT_EQ(days.stored.count("940101"), 1u);
  EXPECT_EQ(line_of(days.stored.at("940101"), 5), "A- Next year here");
}

TEST(IcsImport, OurOwnMessageDaysAreNotTurnedIntoAppointments) {
  const std::vector<Day> source = {{"940314", text_with({{5, "Bring raincoat"}, {33, "A- Dentist"}})}};
  Days days;
  // Exported with messages, so the text holds two events for this day; the one with the messages
  // is counted apart and not as added.
  const ImportResult result = days.run(ics_from_days(source, true, 0).text);
  EXPECT_EQ(result.counts.added, 1);
  EXPECT_EQ(result.counts.message_days, 1);
  EXPECT_EQ(line_of(days.stored.at("940314"), 1), "");
}

TEST(IcsImport, FilesThatAreNoCalendarAreRefused) {
  Days days;
  // The vCard is well formed but is no calendar, so being readable by a parser is not enough. A
  // refusal must give its reason and leave the days unwritten.
  for (const char* text : {"", "hello\r\n", "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:A\r\nEND:VCARD\r\n"}) {
    const ImportResult result = days.run(text);
    EXPECT_FALSE(result.parsed) << text;
    EXPECT_FALSE(result.error.empty()) << text;
    EXPECT_EQ(days.stores, 0) << text;
  }
}

TEST(IcsRoundTrip, ExportThenImportIntoAnEmptyCalendarGivesTheSameAppointmentLines) {
  // Appointments written as the import writes them, each first in its half
  // hour (or after the lines before it in the hour), with code page 437
  // above 127, the control codes' glyphs and the characters iCalendar
  // escapes.
  std::vector<Day> source = {
      {"900101", text_with({{1, "A- New year"}, {2, "A- Second at midnight"}, {95, "A- Last"}})},
      {"930505", text_with({{33, "A- Dentist, Dr. M\x81ller; room \\5"},
                            {35, "A- \xDB\xDB block \x9C\xE1"},
                            {36, "A- \x01\x07\x09\x0A\x0D\x1B\x1F\x7F\xFF end"},
                            {50, "Bring raincoat"}})},
      {"991231", text_with({{49, "A- " + std::string(37, 'x')}})},
  };
  // The third line of 930505 holds the bytes of LF, CR and other control codes. They have to
  // travel as the glyphs code page 437 shows for them, since as real line breaks they would come
  // back as spaces.
  const IcsExport out = ics_from_days(source, false, 0);
  Days days;
  const ImportResult result = days.run(out.text);
  ASSERT_TRUE(result.parsed);
  // Each exported event is added once; one found already there, or left out, would make the
  // numbers differ.
  EXPECT_EQ(result.counts.added, out.events);
  EXPECT_EQ(result.counts.left_out(), 0);
  for (const Day& d : source) {
    ASSERT_TRUE(days.stored.count(d.key)) << d.key;
    for (const DayEntry& entry : day_entries(d.text)) {
      const std::string want = entry.appointment ? line_of(d.text, entry.line) : "";
      EXPECT_EQ(line_of(days.stored.at(d.key), entry.line), want) << d.key << " line " << entry.line;
    }
  }
}

}  // namespace
}  // namespace kivo::exchange
