// kivo-import on a table of small .ics files, each row run in a fresh data
// folder: the exit status, the report (every line of it) and the lines of
// the days afterwards. Then the inputs that are no calendar file at all
// (a directory, a device, a named pipe, an endless standard input under a
// memory limit) and the round trip through kivo-export with real years.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "calendar/calendar_file.h"
#include "calendar/data_files.h"
#include "calendar/dates.h"
#include "tests/support/import_folder.h"
#include "tests/support/shell_run.h"
#include "tests/support/temp_dir.h"

namespace kivo::exchange {
namespace {

// Standard output and standard error together, with the exit status.
using Outcome = testing::ShellOutcome;
using testing::bin;
using testing::shell_quoted;

using testing::ImportFolder;
using Folder = ImportFolder;

std::string calendar_of(const std::string& body, const std::string& end = "END:VCALENDAR\r\n") {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + body + end;
}

std::string event(const std::string& uid, const std::string& start, const std::string& summary,
                  const std::string& more = "") {
  return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART" + start +
         "\r\nSUMMARY:" + summary + "\r\n" + more + "END:VEVENT\r\n";
}

// Dropping every CR and keeping the LFs also changes the line ends inside folded properties, so it
// is applied to the finished calendar text and not to one property.
std::string lf_only(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != '\r') out += c;
  }
  return out;
}

// A Google-style zone: only today's rule (second Sunday of March since 2007).
const std::string kTodaysNewYork =
    "BEGIN:VTIMEZONE\r\nTZID:America/New_York\r\nX-LIC-LOCATION:America/New_York\r\n"
    "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nTZNAME:EDT\r\n"
    "DTSTART:19700308T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nTZNAME:EST\r\n"
    "DTSTART:19701101T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

const std::string kMinusFive =
    "BEGIN:VTIMEZONE\r\nTZID:Office Time\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
    "TZOFFSETFROM:-0500\r\nTZOFFSETTO:-0500\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

// Outlook's zone of Berlin, under its Windows name.
const std::string kBerlinOutlook =
    "BEGIN:VTIMEZONE\r\nTZID:W. Europe Standard Time\r\nBEGIN:STANDARD\r\nDTSTART:16010101T030000\r\n"
    "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\nEND:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
    "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";

// A definition of a Windows name that is wrong: five hours ahead.
const std::string kWrongWindowsZone =
    "BEGIN:VTIMEZONE\r\nTZID:W. Europe Standard Time\r\nBEGIN:STANDARD\r\nDTSTART:16010101T000000\r\n"
    "TZOFFSETFROM:+0500\r\nTZOFFSETTO:+0500\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

// Begins the first line of every expected report; the rows append the counts and then the indented
// notes.
const std::string kHeader = "kivo-import: ";

// `event` is the position in the .ics text with the summary, as in "4 (Yearly)", and `year` is the
// horizon of the run. The --since it suggests is the year after: a horizon of 1997 gives "--since
// 1998".
std::string kAfterHorizon(const std::string& event, int year) {
  return "  after the horizon: the event of line " + event +
         ": it repeats without end; its occurrences after " + std::to_string(year) +
         " are left out (--until YYYY goes further; --since " + std::to_string(year + 1) +
         " then adds only the later ones)\n";
}

// Filled by position, so the order of the fields matters. `args` stands last with a default so
// that rows which are not about the options can leave it out.
struct Row {
  // Printed with each failed check; it is the one thing that tells which row failed, since all
  // rows run in one test.
  const char* id;
  std::string ics;
  // Decides the half hour of events given in UTC or in a zone. Times written without a zone stand
  // as written, whatever this is.
  const char* tz;  // TZ of the run
  // In these rows 0 goes with events that were placed, moved, cancelled, already there, cut in
  // their summary or settled by a choice. 3 goes with a report that something did not arrive in
  // full or as meant: not placed, outside the years, broken, incomplete, in an unknown zone or
  // stopped at the horizon.
  int status;
  std::string report;  // the whole report
  std::map<std::string, std::map<int, std::string>> days;
  // The options besides --ics: the horizon of the whole calendar unless
  // a row is about the horizon.
  const char* args = "--until 2089";
};

// The rows do not depend on each other, as each is run in its own folder. Within a row the order
// of the events does matter: it decides who gets a free line first, and it fixes the positions the
// report names.
std::vector<Row> rows() {
  std::vector<Row> r;
  r.push_back(
      {"a full half hour moves the events after it, each named",
       calendar_of(event("a", ":19950301T090000", "One") + event("b", ":19950301T090000", "Two") +
                   event("c", ":19950301T090000", "Three") + event("d", ":19950301T090000", "Four") +
                   event("e", ":19950301T091500", "Quarter") + event("f", ":19950301T093000", "Half") +
                   event("g", ":19950301T234500", "Late")),
       "UTC",
       0,
       kHeader +
           "3 added, 4 moved, 0 not placed, 0 already there, 0 cancelled, 0 outside 1990-2089, 0 broken\n"
           "  moved: 1995-03-01 9:00AM to 9:30AM (its half hour is full): Three\n"
           "  moved: 1995-03-01 9:00AM to 9:30AM (its half hour is full): Four\n"
           "  moved: 1995-03-01 9:15AM to 10:00AM (its half hour is full): Quarter\n"
           "  moved: 1995-03-01 9:30AM to 10:00AM (its half hour is full): Half\n",
       {{"950301",
         {{37, "A- One"},
          {38, "A- Two"},
          {39, "A- Three"},
          {40, "A- Four"},
          {41, "A- Quarter"},
          {42, "A- Half"},
          {95, "A- Late"}}}}});
  r.push_back(
      {"a full day leaves the events it cannot hold out, each named",
       calendar_of(event("a", ":19950302T230000", "A") + event("b", ":19950302T230000", "B") +
                   event("c", ":19950302T230000", "C") + event("d", ":19950302T230000", "D") +
                   event("e", ":19950302T233000", "E") + event("f", ":19950302T231000", "F")),
       "UTC",
       3,
       kHeader +
           "2 added, 2 moved, 2 not placed, 0 already there, 0 cancelled, 0 outside 1990-2089, 0 broken\n"
           "  moved: 1995-03-02 11:00PM to 11:30PM (its half hour is full): C\n"
           "  moved: 1995-03-02 11:00PM to 11:30PM (its half hour is full): D\n"
           "  not placed: 1995-03-02 11:30PM (no blank line left on the day from then on): E\n"
           "  not placed: 1995-03-02 11:10PM (no blank line left on the day from then on): F\n",
       {{"950302", {{93, "A- A"}, {94, "A- B"}, {95, "A- C"}, {96, "A- D"}}}}});
  // The three cancelled are the single event, the one occurrence that the RECURRENCE-ID names, and
  // the whole series "Series off", which counts once and not five times. The weekly series keeps 6
  // and 20 March.
  r.push_back(
      {"cancelled events and cancelled occurrences are left out and counted",
       calendar_of(
           event("x", ":19950303T090000", "Called off", "STATUS:CANCELLED\r\n") +
           event("w", ":19950306T090000", "Weekly", "RRULE:FREQ=WEEKLY;COUNT=3\r\n") +
           "BEGIN:VEVENT\r\nUID:w\r\nDTSTAMP:20260101T000000Z\r\nRECURRENCE-ID:19950313T090000\r\n"
           "DTSTART:19950313T090000\r\nSUMMARY:Weekly\r\nSTATUS:CANCELLED\r\nEND:VEVENT\r\n" +
           event("s", ":19950304T090000", "Series off", "RRULE:FREQ=DAILY;COUNT=5\r\nSTATUS:CANCELLED\r\n")),
       "UTC",
       0,
       kHeader +
           "2 added, 0 moved, 0 not placed, 0 already there, 3 cancelled, 0 outside 1990-2089, 0 broken\n",
       {{"950306", {{37, "A- Weekly"}}}, {"950320", {{37, "A- Weekly"}}}}});
  r.push_back(
      {"all-day events stand at 12AM on every day they cover, timed ones at their start only",
       calendar_of(event("d", ";VALUE=DATE:19950310", "Holiday", "DTEND;VALUE=DATE:19950311\r\n") +
                   event("m", ";VALUE=DATE:19950312", "Trip", "DTEND;VALUE=DATE:19950315\r\n") +
                   event("u", ";VALUE=DATE:19950320", "Retreat", "DURATION:P2D\r\n") +
                   event("n", ":19950316T220000", "Night shift", "DTEND:19950317T060000\r\n") +
                   event("o", ";VALUE=DATE:19950312", "Fair", "DTEND;VALUE=DATE:19950313\r\n") +
                   event("p", ";VALUE=DATE:19950312", "Third", "")),
       "UTC",
       0,
       kHeader +
           "8 added, 1 moved, 0 not placed, 0 already there, 0 cancelled, 0 outside 1990-2089, 0 broken\n"
           "  moved: 1995-03-12 all day to 12:30AM (its half hour is full): Third\n",
       {{"950310", {{1, "A- Holiday"}}},
        {"950312", {{1, "A- Trip"}, {2, "A- Fair"}, {3, "A- Third"}}},
        {"950313", {{1, "A- Trip"}}},
        {"950314", {{1, "A- Trip"}}},
        {"950316", {{89, "A- Night shift"}}},
        {"950320", {{1, "A- Retreat"}}},
        {"950321", {{1, "A- Retreat"}}}}});
  // Both events are complete and get placed, yet the status is 3: the missing end means that more
  // may have followed.
  r.push_back(
      {"a file cut before END:VCALENDAR: its events arrive, the status says incomplete",
       calendar_of(event("a", ":19950301T090000", "One") + event("b", ":19950302T090000", "Two"), ""),
       "UTC",
       3,
       kHeader +
           "2 added, 0 moved, 0 not placed, 0 already there, 0 cancelled, 0 outside 1990-2089, 0 broken\n"
           "  incomplete: the file ends without the END:VCALENDAR of the calendar begun on line 1\n",
       {{"950301", {{37, "A- One"}}}, {"950302", {{37, "A- Two"}}}}});
  r.push_back(
      {"a file cut inside an event: the events before it arrive, the cut one is named by its line",
       calendar_of(event("a", ":19950301T090000", "One"), "") +
           "BEGIN:VEVENT\r\nUID:b\r\nDTSTART:19950302T090000\r\nSUMM",
       "UTC",
       3,
       kHeader +
           "1 added, 0 moved, 0 not placed, 0 already there, 0 cancelled, 0 outside 1990-2089, 1 broken\n"
           "  broken: the event of line 10: the file ends inside it, at line 13\n"
           "  incomplete: the file ends inside an event or time zone (line 13)\n",
       {{"950301", {{37, "A- One"}}}}});
  r.push_back(
      {"an event broken in the middle of the file is named, the ones after it arrive",
       calendar_of(event("a", ":19950301T090000", "One") +
                   "BEGIN:VEVENT\r\nUID:b\r\nDTSTART:19950302T090000\r\nSUMMARY:No end\r\n" +
                   event("c", ":19950303T090000", "Three") + event("d", ":notadate", "Bad start") +
                   event("e", ":19950230T090000", "No such day")),
       "UTC",
       3,
       kHeader +
           "2 added, 0 moved, 0 not placed, 0 already there, 0 cancelled, 0 outside 1990-2089, 3 broken\n"
           "  broken: the event of line 10: it has no END:VEVENT before line 14\n"
           "  broken: the event of line 20 (Bad start): it has no usable DTSTART\n"
           "  broken: the event of line 26 (No such day): it has no usable DTSTART\n",
       {{"950301", {{37, "A- One"}}}, {"950303", {{37, "A- Three"}}}}});
  r.push_back(
      {"an event inside a component that holds no events is named, not lost",
       calendar_of("BEGIN:VTODO\r\nUID:t\r\nSUMMARY:Task\r\n" + event("a", ":19950301T090000", "In a task") +
                   "END:VTODO\r\nBEGIN:X-WRAP\r\n" + event("b", ":19950302T090000", "Wrapped") +
                   "END:X-WRAP\r\n" + event("c", ":19950303T090000", "Plain")),
       "UTC",
       3,
       kHeader +
           "1 added, 0 moved, 0 not placed, 0 already there, 0 cancelled, 0 outside 1990-2089, 2 broken\n"
           "  broken: the event of line 7: it stands inside the VTODO of line 4, where the import reads no "
           "events\n"
           "  broken: the event of line 15: it stands inside the X-WRAP of line 14, where the import reads "
           "no "
           "events\n",
       {{"950303", {{37, "A- Plain"}}}}});
  // Unfolding removes the line end and one space or tab after it. The summary has two spaces
  // there, so one stays and the words read "Folded summary".
  r.push_back(
      {"LF line ends and folded lines read as CRLF ones do",
       lf_only(calendar_of(event("a", ":19950301T090000", "Folded\r\n  summary") +
                           event("b", ":19950301T100000", "Plain"))),
       "UTC",
       0,
       kHeader +
           "2 added, 0 moved, 0 not placed, 0 already there, 0 cancelled, 0 outside 1990-2089, 0 broken\n",
       {{"950301", {{37, "A- Folded summary"}, {41, "A- Plain"}}}}});
  r.push_back(
      {"a zone the system knows is read with its history, not with the file's rule of today",
       calendar_of(kTodaysNewYork + event("ny", ";TZID=America/New_York:19940315T230000", "Late call") +
                   event("ny2", ";TZID=America/New_York:19940715T230000", "Summer call")),
       "America/New_York",
       0,
       kHeader +
           "2 added, 0 moved, 0 not placed, 0 already there, 0 cancelled, 0 outside 1990-2089, 0 broken\n",
       {{"940315", {{93, "A- Late call"}}}, {"940715", {{93, "A- Summer call"}}}}});
  r.push_back(
      {"a zone only the file defines is read with the file's VTIMEZONE; one with neither stands as written, "
       "named",
       calendar_of(
           kMinusFive + event("o", ";TZID=Office Time:19950301T100000", "Office") +
           event(
               "u", ";TZID=Nowhere/Special:19950301T100000", "Lost",
               "RRULE:FREQ=DAILY;UNTIL=19950302T110000Z\r\nEXDATE;TZID=Nowhere/Special:19950302T100000\r\n")),
       "UTC",
       3,
       kHeader +
           "2 added, 0 moved, 0 not placed, 0 already there, 0 cancelled, 0 outside 1990-2089, 0 broken, 1 "
           "event "
           "in an unknown zone\n"
           "  unknown zone: the event of line 18 (Lost): its time zone \"Nowhere/Special\" is neither in the "
           "system's time-zone data, by any of its names, nor in the file; it stands at its time as "
           "written\n",
       {{"950301", {{41, "A- Lost"}, {61, "A- Office"}}}}});
  // A day's key has room for two digits of the year, which is why the range is exactly a hundred
  // years: 90 to 99 are the 1990s and 00 to 89 the 2000s. Were 1 January 2090 let in, it would
  // land on the page of 1 January 1990.
  r.push_back(
      {"real years: 1990-1999 and 2000-2089 arrive under their two digits, others are outside",
       calendar_of(event("a", ":19991231T090000", "1999") + event("b", ":20000101T090000", "2000") +
                   event("c", ":20261225T090000", "2026") + event("d", ":20891231T090000", "2089") +
                   event("e", ":20900101T090000", "2090") + event("f", ":19891231T090000", "1989")),
       "UTC",
       3,
       kHeader +
           "4 added, 0 moved, 0 not placed, 0 already there, 0 cancelled, 2 outside 1990-2089, 0 broken\n",
       {{"991231", {{37, "A- 1999"}}},
        {"000101", {{37, "A- 2000"}}},
        {"261225", {{37, "A- 2026"}}},
        {"891231", {{37, "A- 2089"}}}}});
  r.push_back(
      {"a rule no day can match ends at once, its DTSTART the one occurrence",
       calendar_of(
           event("m", ":19950301T090000", "Never", "RRULE:FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30\r\n") +
           event("h", ":19950301T090000", "Never either", "RRULE:FREQ=HOURLY;BYMONTHDAY=31;BYMONTH=4\r\n") +
           event("x", ":19950301T100000", "Left out too",
                 "RRULE:FREQ=DAILY;BYMONTH=2;BYMONTHDAY=30\r\nEXDATE:19950301T100000\r\n") +
           event("a", ":19950301T100000", "Real")),
       "UTC",
       3,
       kHeader +
           "3 added, 0 moved, 0 not placed, 0 already there, 0 cancelled, 1 outside 1990-2089, 0 broken\n",
       {{"950301", {{37, "A- Never"}, {38, "A- Never either"}, {41, "A- Real"}}}}});
  {
    // Once in four years, at 9:00 on 29 February: libical's iterator steps
    // through every minute between; 24 leap days of 1996-2088.
    Row row{
        "a rule of minutes, hours or seconds that matches rarely ends, each match placed",
        calendar_of(event("m", ":19950301T090000", "Leap",
                          "RRULE:FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=29;BYHOUR=9;BYMINUTE=0\r\n") +
                    event("h", ":19950301T100000", "First",
                          "RRULE:FREQ=HOURLY;BYMONTHDAY=-31;BYHOUR=10;UNTIL=19951231T235959\r\n") +
                    event("s", ":19950301T110000", "Never", "RRULE:FREQ=SECONDLY;BYDAY=1MO\r\n") +
                    event("t", ":19950301T120000", "Drift",
                          "RRULE:FREQ=MINUTELY;INTERVAL=1441;BYDAY=TU;COUNT=2\r\n")),
        "UTC",
        3,
        // Each DTSTART is an occurrence too, matched by its rule or not.
        kHeader +
            "35 added, 0 moved, 0 not placed, 0 already there, 0 cancelled, 0 outside 1990-2089, 0 broken, 2 "
            "endless events stopped at the horizon, 2089\n" +
            kAfterHorizon("4 (Leap)", 2089) + kAfterHorizon("18 (Never)", 2089),
        {{"950301", {{37, "A- Leap"}, {45, "A- Never"}, {49, "A- Drift"}}}}};
    // From 1996 to 2088 there are 24 leap days and no gap, because 2000 is divisible by 400 and so
    // a leap year. The key takes the year modulo 100, so 2000 gives "000229".
    for (int year = 1996; year <= 2088; year += 4)
      row.days[calendar::two_digits(year % 100) + "0229"][37] = "A- Leap";
    for (const char* month : {"03", "05", "07", "08", "10", "12"})
      row.days["95" + std::string(month) + "01"][41] = "A- First";
    row.days["950307"][49] = "A- Drift";
    row.days["950314"][49] = "A- Drift";
    // The 35 added are 25 for Leap (24 leap days and its DTSTART), 6 for First, 1 for Never and 3
    // for Drift. Never has no end in its rule, so it is reported as stopped at the horizon
    // although nothing but its DTSTART was placed.
    r.push_back(row);
  }
  // The 12 outside are 3 of Five years (1987 to 1989), 2 of Until 1992, 2 of Four years (2090 and
  // 2091), 1 for all of Until 2200 after 2089, 2 of Dates (1985 and 2095), the first day of New
  // year, and the 1988 DTSTART of No day. Endless adds none, as its rest is covered by the horizon
  // note. New year shows that a span is judged day by day.
  r.push_back(
      {"occurrences outside 1990-2089 are counted one by one, those of an open-ended rule once",
       calendar_of(
           event("a", ":19870601T090000", "Five years", "RRULE:FREQ=YEARLY;COUNT=5\r\n") +
           event("b", ":19880302T090000", "Until 1992", "RRULE:FREQ=YEARLY;UNTIL=19920101T000000\r\n") +
           event("c", ":20880103T090000", "Four years", "RRULE:FREQ=YEARLY;COUNT=4\r\n") +
           event("d", ":20880104T090000", "Endless", "RRULE:FREQ=YEARLY\r\n") +
           event("e", ":20890105T090000", "Until 2200", "RRULE:FREQ=YEARLY;UNTIL=22000101T000000\r\n") +
           event("f", ":19950306T090000", "Dates", "RDATE:19850306T090000,20950306T090000\r\n") +
           event("g", ";VALUE=DATE:19891231", "New year", "DTEND;VALUE=DATE:19900102\r\n") +
           event("h", ":19880101T090000", "No day", "RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30;COUNT=3\r\n")),
       "UTC",
       3,
       kHeader +
           "11 added, 0 moved, 0 not placed, 0 already there, 0 cancelled, 12 outside 1990-2089, 0 broken, 1 "
           "endless event stopped at the horizon, 2089\n" +
           kAfterHorizon("25 (Endless)", 2089) +
           "  partly outside: the event of line 32 (Until 2200): it repeats until 2200-01-01; its "
           "occurrences "
           "outside 1990-2089 are left out, counted once as outside\n",
       {{"900601", {{37, "A- Five years"}}},
        {"910601", {{37, "A- Five years"}}},
        {"900302", {{37, "A- Until 1992"}}},
        {"910302", {{37, "A- Until 1992"}}},
        {"880103", {{37, "A- Four years"}}},
        {"890103", {{37, "A- Four years"}}},
        {"880104", {{37, "A- Endless"}}},
        {"890104", {{37, "A- Endless"}}},
        {"890105", {{37, "A- Until 2200"}}},
        {"950306", {{37, "A- Dates"}}},
        {"900101", {{1, "A- New year"}}}}});
  // East and west of UTC: 10:00 in Berlin is 09:00 UTC, which the UNTIL
  // includes; 10:00 in New York is 15:00 UTC, after the UNTIL of the third
  // day; an Outlook series of its own zone loses no meeting.
  r.push_back(
      {"a UNTIL in UTC is an instant, compared with each occurrence's own instant",
       calendar_of(kBerlinOutlook +
                   event("b", ";TZID=Europe/Berlin:20120102T100000", "East",
                         "RRULE:FREQ=DAILY;UNTIL=20120104T090000Z\r\n") +
                   event("n", ";TZID=America/New_York:20120102T100000", "West",
                         "RRULE:FREQ=DAILY;UNTIL=20120104T120000Z\r\n") +
                   event("o", ";TZID=\"W. Europe Standard Time\":20120103T140000", "Outlook weekly",
                         "RRULE:FREQ=WEEKLY;UNTIL=20120117T130000Z;BYDAY=TU\r\n")),
       "UTC",
       0,
       kHeader +
           "8 added, 0 moved, 0 not placed, 0 already there, 0 cancelled, 0 outside 1990-2089, 0 broken\n",
       {{"120102", {{37, "A- East"}, {61, "A- West"}}},
        {"120103", {{37, "A- East"}, {53, "A- Outlook weekly"}, {61, "A- West"}}},
        {"120104", {{37, "A- East"}}},
        {"120110", {{53, "A- Outlook weekly"}}},
        {"120117", {{53, "A- Outlook weekly"}}}}});
  r.push_back(
      {"a repeated event in UTC stands at its local time, and its UTC EXDATE leaves its day out",
       calendar_of(event("u", ":20091231T000000Z", "Daily",
                         "RRULE:FREQ=DAILY;COUNT=3\r\nEXDATE:20100101T000000Z\r\n") +
                   event("o", ":20091230T000000Z", "Once")),
       "Europe/Berlin",
       0,
       kHeader +
           "3 added, 0 moved, 0 not placed, 0 already there, 0 cancelled, 0 outside 1990-2089, 0 broken\n",
       {{"091230", {{5, "A- Once"}}}, {"091231", {{5, "A- Daily"}}}, {"100102", {{5, "A- Daily"}}}}});
  r.push_back(
      {"an EXDATE or RDATE of another value type is read on DTSTART's clock",
       calendar_of(
           event("f", ":19960401T010000", "Floating",
                 "RRULE:FREQ=DAILY;COUNT=5\r\nEXDATE:19960402T010000Z,19960403T010000Z\r\n") +
           event("a", ";VALUE=DATE:19960410", "All day",
                 "RRULE:FREQ=DAILY;COUNT=3\r\nEXDATE:19960411T000000\r\n") +
           event("d", ";TZID=Europe/Berlin:19960415T100000", "Dated",
                 "RRULE:FREQ=DAILY;COUNT=3\r\nEXDATE;VALUE=DATE:19960416\r\nRDATE;VALUE=DATE:19960420\r\n") +
           event("t", ":19960422T090000Z", "Twice given",
                 "RRULE:FREQ=DAILY;COUNT=2\r\nRDATE;TZID=Europe/Berlin:19960423T110000\r\n")),
       "UTC",
       0,
       kHeader +
           "10 added, 0 moved, 0 not placed, 0 already there, 0 cancelled, 0 outside 1990-2089, 0 broken\n",
       {{"960401", {{5, "A- Floating"}}},
        {"960404", {{5, "A- Floating"}}},
        {"960405", {{5, "A- Floating"}}},
        {"960410", {{1, "A- All day"}}},
        {"960412", {{1, "A- All day"}}},
        {"960415", {{33, "A- Dated"}}},
        {"960417", {{33, "A- Dated"}}},
        {"960420", {{33, "A- Dated"}}},
        {"960422", {{37, "A- Twice given"}}},
        {"960423", {{37, "A- Twice given"}}}}});
  r.push_back(
      {"a zone by an old name, a variant or a Windows name is the system's zone, over the file's",
       calendar_of(kWrongWindowsZone + event("a", ";TZID=US-Eastern:19950301T100000", "Dashed") +
                   event("b", ";TZID=US/Eastern:19950302T100000", "Old name") +
                   event("c", ";TZID=EST5EDT:19950303T100000", "Alias") +
                   event("d", ";TZID=\"Eastern Standard Time\":19950304T100000", "Windows") +
                   event("e", ";TZID=\"W. Europe Standard Time\":19950305T100000", "Windows, defined")),
       "UTC",
       0,
       kHeader +
           "5 added, 0 moved, 0 not placed, 0 already there, 0 cancelled, 0 outside 1990-2089, 0 broken\n",
       {{"950301", {{61, "A- Dashed"}}},
        {"950302", {{61, "A- Old name"}}},
        {"950303", {{61, "A- Alias"}}},
        {"950304", {{61, "A- Windows"}}},
        {"950305", {{37, "A- Windows, defined"}}}}});
  // 9:15AM lies in the half hour of 9:00AM, so with the same text it is the same appointment; at
  // 2:00PM the same text is another one. On the second day "Moved" asked for 9:00AM and stands at
  // 9:30AM. The next one, asking for 9:10AM, must still recognise it there, or every further
  // import would add the moved lines once more.
  r.push_back(
      {"the same appointment is the same day, half hour and text, also within one import",
       calendar_of(event("a", ":19950301T090000", "Meeting") + event("b", ":19950301T091500", "Meeting") +
                   event("c", ":19950301T140000", "Meeting") + event("d", ":19950302T090000", "A") +
                   event("e", ":19950302T090000", "B") + event("f", ":19950302T090000", "Moved") +
                   event("g", ":19950302T091000", "Moved")),
       "UTC",
       0,
       kHeader +
           "4 added, 1 moved, 0 not placed, 2 already there, 0 cancelled, 0 outside 1990-2089, 0 broken\n"
           "  moved: 1995-03-02 9:00AM to 9:30AM (its half hour is full): Moved\n",
       {{"950301", {{37, "A- Meeting"}, {57, "A- Meeting"}}},
        {"950302", {{37, "A- A"}, {38, "A- B"}, {39, "A- Moved"}}}}});
  // A choice between two readings is named but leaves the status 0, since the event does arrive.
  // Two ends keeps the 10th and 11th because its first DTEND, the 12th, is exclusive. The long
  // summary has 45 characters, of which 37 fit: with "A- " before them the line holds 40.
  r.push_back(
      {"two DTSTARTs, two DTENDs, a DTEND before DTSTART: one rule each, named; cut summaries counted",
       calendar_of(event("t", ":19950301T090000", "Twice", "DTSTART:19950301T150000\r\n") +
                   event("b", ";VALUE=DATE:19950305", "Backwards", "DTEND;VALUE=DATE:19950303\r\n") +
                   event("c", ":19950306T090000", "0123456789012345678901234567890123456789ABCDE") +
                   event("e", ";VALUE=DATE:19950310", "Two ends",
                         "DTEND;VALUE=DATE:19950312\r\nDTEND;VALUE=DATE:19950311\r\n")),
       "UTC",
       0,
       kHeader +
           "5 added, 0 moved, 0 not placed, 0 already there, 0 cancelled, 0 outside 1990-2089, 0 broken, 1 "
           "summary cut\n"
           "  chosen: the event of line 4 (Twice): it has 2 DTSTARTs; the first, 1995-03-01 9:00AM, is "
           "taken\n"
           "  chosen: the event of line 11 (Backwards): its DTEND, 1995-03-03, is before its DTSTART, "
           "1995-03-05; it stands at its start alone\n"
           "  chosen: the event of line 24 (Two ends): it has 2 DTENDs; the first, 1995-03-12, is taken\n",
       {{"950301", {{37, "A- Twice"}}},
        {"950305", {{1, "A- Backwards"}}},
        {"950306", {{37, "A- 0123456789012345678901234567890123456"}}},
        {"950310", {{1, "A- Two ends"}}},
        {"950311", {{1, "A- Two ends"}}}}});
  // The horizon holds back only what has no end of its own. With --until 1997 the yearly event
  // stops after three occurrences, while COUNT=5 runs on to 1999, which makes 8 added.
  r.push_back(
      {"an event without end stops at the horizon, named; one with an end goes to its end",
       calendar_of(event("y", ":19950301T090000", "Yearly", "RRULE:FREQ=YEARLY\r\n") +
                   event("c", ":19950302T090000", "Five times", "RRULE:FREQ=YEARLY;COUNT=5\r\n")),
       "UTC",
       3,
       kHeader +
           "8 added, 0 moved, 0 not placed, 0 already there, 0 cancelled, 0 outside 1990-2089, 0 broken, 1 "
           "endless event stopped at the horizon, 1997\n" +
           kAfterHorizon("4 (Yearly)", 1997),
       {{"950301", {{37, "A- Yearly"}}},
        {"960301", {{37, "A- Yearly"}}},
        {"970301", {{37, "A- Yearly"}}},
        {"950302", {{37, "A- Five times"}}},
        {"960302", {{37, "A- Five times"}}},
        {"970302", {{37, "A- Five times"}}},
        {"980302", {{37, "A- Five times"}}},
        {"990302", {{37, "A- Five times"}}}},
       "--until 1997"});
  // The 3 before 1997 are the yearly occurrences of 1995 and 1996 and the single event of 1996.
  // Later stands in 2005, beyond --until, and is placed all the same, because it does not repeat.
  r.push_back(
      {"--since passes over what comes before its year, and counts it",
       calendar_of(event("y", ":19950301T090000", "Yearly", "RRULE:FREQ=YEARLY\r\n") +
                   event("o", ":19960301T100000", "Old") + event("l", ":20050301T100000", "Later")),
       "UTC",
       3,
       kHeader +
           "3 added, 0 moved, 0 not placed, 0 already there, 0 cancelled, 0 outside 1990-2089, 0 broken, 3 "
           "before 1997, 1 endless event stopped at the horizon, 1998\n" +
           kAfterHorizon("4 (Yearly)", 1998),
       {{"970301", {{37, "A- Yearly"}}}, {"980301", {{37, "A- Yearly"}}}, {"050301", {{41, "A- Later"}}}},
       "--since 1997 --until 1998"});
  return r;
}

// The fields start at -1, which no report prints, so that a first line that could not be read
// fails the checks of the second import instead of passing as zero.
struct Counts {
  int added = -1, moved = -1, already_there = -1;
};

// The counts of a report's first line.
Counts counts_of(const std::string& report) {
  // sscanf stops at the first thing that does not match and leaves the fields after it at -1. The
  // %*d reads over the number of events not placed without storing it.
  Counts c;
  std::sscanf(report.c_str(), "kivo-import: %d added, %d moved, %*d not placed, %d already there", &c.added,
              &c.moved, &c.already_there);
  return c;
}

// Each row is imported twice with the same command into the same folder: the first run is held
// against the row, the second against the first.
TEST(ImportTable, EachFileGivesItsDaysAndItsReport) {
  // The checks in the loop do not stop the test, so one run shows every row that differs; only a
  // folder that could not be set up ends it.
  for (const Row& row : rows()) {
    // Made anew for each row. Many rows use the same days and half hours, and lines left by an
    // earlier row would move the events of the next one.
    Folder folder;
    ASSERT_TRUE(folder.ok());
    folder.write("in.ics", row.ics);
    // timeout ends an import that hangs and then returns a status of its own, 124, which no row
    // expects. TZ is set for this one command and passes through timeout to the import.
    const Outcome outcome = folder.run("TZ=" + std::string(row.tz) + " timeout 120 " +
                                       shell_quoted(bin("kivo-import")) + " --ics in.ics " + row.args);
    EXPECT_EQ(outcome.status, row.status) << row.id << "\n" << outcome.out;
    // Compared as a whole, so a note too many or in another order fails as well as a missing one.
    EXPECT_EQ(outcome.out, row.report) << row.id;
    // The whole calendar is compared, so a line on a day the row does not name is an error too.
    EXPECT_EQ(folder.days(), row.days) << row.id;
    // A second import adds nothing: what the first placed is there.
    const Outcome again = folder.run("TZ=" + std::string(row.tz) + " timeout 120 " +
                                     shell_quoted(bin("kivo-import")) + " --ics in.ics " + row.args);
    const Counts first = counts_of(outcome.out);
    const Counts second = counts_of(again.out);
    // Adding and moving both write a line, so their sum has to be 0. A report that could not be
    // read would give -2 here.
    EXPECT_EQ(second.added + second.moved, 0) << row.id << "\n" << again.out;
    // All that the first run placed, and all it had already found there, must now be found: in the
    // first row 3 + 4 + 0 gives 7, in the one about the same appointment 4 + 1 + 2 gives 7 as
    // well.
    EXPECT_EQ(second.already_there, first.added + first.moved + first.already_there) << row.id << "\n"
                                                                                     << again.out;
    // The counts are only what the program says of itself; this checks that the second run left
    // the days as they were.
    EXPECT_EQ(folder.days(), row.days) << row.id;
  }
}

// Every minute of every 29 February: libical's iterator took minutes to
// step from one leap day to the next. Each leap day of 1996-2088 holds the
// appointment once in each half hour, its other 29 minutes there the same
// appointment; the DTSTART stands on its own day.
TEST(ImportRules, EveryMinuteOfALeapDayEndsAndIsAccountedFor) {
  Folder folder;
  ASSERT_TRUE(folder.ok());
  folder.write("in.ics", calendar_of(event("m", ":19950301T090000", "Leap minute",
                                           "RRULE:FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=29\r\n")));
  const Outcome outcome =
      folder.run("TZ=UTC timeout 120 " + shell_quoted(bin("kivo-import")) + " --ics in.ics --until 2089");
  // The rule has no end, so stopping at the horizon makes the status 3. The output is cut to 2000
  // characters to keep a failure readable.
  ASSERT_EQ(outcome.status, 3) << outcome.out.substr(0, 2000);
  std::istringstream lines(outcome.out);
  std::string first;
  std::getline(lines, first);
  // 24 leap days of 48 half hours are 1152 lines, and the DTSTART makes 1153. The other 29 minutes
  // of each half hour are 1152 times 29, that is 33408, already there.
  EXPECT_EQ(first,
            "kivo-import: 1153 added, 0 moved, 0 not placed, 33408 already there, 0 cancelled, 0 outside "
            "1990-2089, 0 broken, 1 endless event stopped at the horizon, 2089");
  // The one line after the counts is the note about the horizon. The thousands of minutes found
  // already there must not be listed one by one.
  int notes = 0;
  for (std::string line; std::getline(lines, line);) ++notes;
  EXPECT_EQ(notes, 1);
  const auto days = folder.days();
  // The 24 leap days and the day of the DTSTART.
  EXPECT_EQ(days.size(), 25U);
  // One line for each half hour, not two: the same text in the same half hour never takes its
  // second line. Nor does a full day push anything on, as nothing was moved.
  EXPECT_EQ(days.at("960229").size(), 48U);
  EXPECT_EQ(days.at("880229").at(95), "A- Leap minute");
  EXPECT_EQ(days.at("950301").at(37), "A- Leap minute");
}

// A rule that would give more than the import expands stops and says where;
// the occurrences it counted before are in the report.
TEST(ImportRules, ARuleBeyondTheLimitsIsCutShortAndNamed) {
  // `start` and `rule` are put into one event each; `id` only names the case when a check fails.
  struct Case {
    const char* id;
    const char* start;
    const char* rule;
  };
  // Both rules have a COUNT and so an end, which means the horizon does not stop them; it has to
  // be the limit on expansion. The first steps minute by minute, while the second gives 24
  // occurrences for each day stepped, so the limit is tried with a fine frequency and with a
  // coarse one that expands inside each day.
  const Case cases[] = {
      {"every minute from the year 1, counted", ":00010101T000000", "FREQ=MINUTELY;COUNT=2000000000"},
      {"every hour from the year 1, by days", ":00010101T000000",
       "FREQ=DAILY;BYHOUR=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23;COUNT=2000000000"},
  };
  for (const Case& c : cases) {
    Folder folder;
    ASSERT_TRUE(folder.ok());
    folder.write("in.ics",
                 calendar_of(event("x", c.start, "Ticker", "RRULE:" + std::string(c.rule) + "\r\n")));
    // The timeout only keeps a hung import from holding the suite: the cut
    // comes after millions of steps, which take long under the sanitizers.
    const Outcome outcome =
        folder.run("TZ=UTC timeout 300 " + shell_quoted(bin("kivo-import")) + " --ics in.ics");
    // The status of an import that ran through and left something out, not the one of a refused
    // file.
    EXPECT_EQ(outcome.status, 3) << c.id << "\n" << outcome.out;
    // The newline after "broken" makes it the last count of the line: no endless event and no
    // other extra count may follow.
    EXPECT_NE(outcome.out.find(" 1 broken\n"), std::string::npos) << c.id << "\n" << outcome.out;
    // The text looked for ends in the first digit of the date where the expansion stopped. A 0
    // there means a year before 1000, so the test does not fix the exact limit but does require
    // the cut to come long before 1990.
    EXPECT_NE(outcome.out.find("  broken: the event of line 4 (Ticker): its rule repeats more often than the "
                               "import expands; what comes after 0"),
              std::string::npos)
        << c.id << "\n"
        << outcome.out;
    // What was expanded before the cut lies before 1990 and has to be counted as outside. The
    // space before the 0 keeps a number that merely ends in 0 from matching.
    EXPECT_EQ(outcome.out.find(" 0 outside"), std::string::npos) << c.id << "\n" << outcome.out;
    // The cut comes before the first year the calendar can hold, so nothing may have been placed.
    EXPECT_TRUE(folder.days().empty()) << c.id;
  }
}

// Many such rules in one small file share one budget: the import ends
// soon after the first ones, and every event is named as broken, the
// later ones for what the file as a whole gave.
TEST(ImportRules, ManyRulesBeyondTheLimitsInOneFileEndAndAreEachNamed) {
  // Enough events that the budget of the whole file runs out while there are still some left to be
  // named.
  const int kEvents = 40;
  std::string body;
  for (int i = 0; i < kEvents; ++i) {
    // Each has its own UID and is therefore an event of its own. The summary is the same for all,
    // so one search text finds every note below.
    body += event("x" + std::to_string(i), ":00010101T000000", "Ticker",
                  "RRULE:FREQ=DAILY;BYHOUR=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23;"
                  "COUNT=2000000000\r\n");
  }
  Folder folder;
  ASSERT_TRUE(folder.ok());
  folder.write("in.ics", calendar_of(body));
  // As above, the timeout only keeps a hung import from holding the suite.
  const Outcome outcome =
      folder.run("TZ=UTC timeout 300 " + shell_quoted(bin("kivo-import")) + " --ics in.ics");
  EXPECT_EQ(outcome.status, 3) << outcome.out;
  std::istringstream lines(outcome.out);
  std::string first;
  std::getline(lines, first);
  // The spaces and commas around the numbers here and below keep a longer number, such as 10 added
  // or 140 broken, from matching.
  EXPECT_NE(first.find(" 0 added, "), std::string::npos) << first;
  EXPECT_NE(first.find(", " + std::to_string(kEvents) + " broken"), std::string::npos) << first;
  // An event is named either for its own rule or for what the file gave before it; the two reasons
  // are counted apart.
  int by_rule = 0;
  int by_file = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("(Ticker): its rule repeats more often than the import expands; what comes after ") !=
        std::string::npos)
      ++by_rule;
    if (line.find("(Ticker): the repeated events of the file give more occurrences than the import "
                  "expands for one file; what comes after ") != std::string::npos)
      ++by_file;
  }
  // How many events fall to each reason depends on the limits, so the test asks only for at least
  // one of both kinds.
  EXPECT_GE(by_rule, 1) << outcome.out;
  EXPECT_GE(by_file, 1) << outcome.out;
  // The two texts differ, so a line is counted once at most, and the sum shows that every one of
  // the 40 events has its note.
  EXPECT_EQ(by_rule + by_file, kEvents) << outcome.out;
  EXPECT_TRUE(folder.days().empty());
}

// What is no file of events is refused at once with status 1, and the
// calendar is left as it was.
TEST(ImportInput, DirectoriesDevicesAndNamedPipesAreRefused) {
  // All inputs lie in one folder and share one calendar, which must still be empty at the end.
  Folder folder;
  ASSERT_TRUE(folder.ok());
  ASSERT_EQ(::mkdir(folder.file("dir.ics").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(folder.file("pipe.ics").c_str(), 0600), 0);
  // A good calendar with one event: were it read in spite of its mode, the event would show up in
  // the days.
  folder.write("locked.ics", calendar_of(event("a", ":19950301T090000", "One")));
  ::chmod(folder.file("locked.ics").c_str(), 0);
  struct Case {
    const char* id;
    const char* path;
    const char* says;
  };
  // The device is the only path outside the folder. Each text gives the kind of thing that was
  // found, so the wrong reason fails too.
  const Case cases[] = {
      {"a directory", "dir.ics", "cannot read dir.ics: it is a directory, not a file"},
      {"a named pipe", "pipe.ics", "cannot read pipe.ics: it is a named pipe, not a file"},
      {"a device", "/dev/zero", "cannot read /dev/zero: it is a device, not a file"},
      {"no such file", "none.ics", "cannot read none.ics: No such file or directory"},
  };
  for (const Case& c : cases) {
    // timeout: a named pipe opened for reading would wait for a writer.
    const Outcome outcome = folder.run("timeout 10 " + shell_quoted(bin("kivo-import")) + " --ics " + c.path);
    // A timeout would give 124, so an import that waits on the pipe fails here and does not pass
    // as a refusal.
    EXPECT_EQ(outcome.status, 1) << c.id << "\n" << outcome.out;
    // The whole output is compared: a refused input gives this one line and no counts.
    EXPECT_EQ(outcome.out, "kivo-import: " + std::string(c.says) + "; nothing was imported\n") << c.id;
  }
  // Root may read a file whatever its mode, so the case of the locked file means something only
  // for another user.
  if (::geteuid() != 0) {
    const Outcome locked = folder.run(shell_quoted(bin("kivo-import")) + " --ics locked.ics");
    EXPECT_EQ(locked.status, 1) << locked.out;
    EXPECT_NE(locked.out.find("cannot read locked.ics: Permission denied"), std::string::npos) << locked.out;
  }
  EXPECT_TRUE(folder.days().empty());
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__ when it builds with -fsanitize=address. A constant, and not an
// #if around the test, keeps the test compiled in both builds and reported as skipped.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Runs the import with `input` as standard input and an address-space
// limit of `megabytes`, in a child of its own.
Outcome run_limited(const Folder& folder, const std::string& input, long megabytes) {
  // ulimit -v counts in KiB, hence the factor: 100 becomes 102400. The && binds more loosely than
  // the pipe, so the limit is set first and holds for both sides of it. The status of a pipe is
  // that of its last command, the import, so it does not matter how the endless writer ends.
  const std::string command = "ulimit -v " + std::to_string(megabytes * 1024) + " && " + input +
                              " | timeout 60 " + shell_quoted(bin("kivo-import")) + " --ics -";
  return folder.run(command);
}

TEST(ImportInput, EndlessStandardInputIsRefusedWithinTheMemoryBound) {
  // AddressSanitizer reserves far more address space than the limit allows, so the program could
  // not even start.
  if (kSanitized) GTEST_SKIP() << "the sanitizers' shadow memory does not fit an address-space limit";
  Folder folder;
  ASSERT_TRUE(folder.ok());
  // Neither input ever has a line end: zeros in one, and in the other text that begins like a
  // calendar, with the newlines taken out by tr. Only a bound on the length of a line can stop the
  // reading before memory runs out.
  for (const char* input : {"cat /dev/zero", "yes BEGIN:VCALENDAR | tr -d '\\n'"}) {
    const Outcome outcome = run_limited(folder, input, 100);
    // The status of a refused input, since not one line could be read. An import killed by timeout
    // or for lack of memory would give another.
    EXPECT_EQ(outcome.status, 1) << input << "\n" << outcome.out;
    EXPECT_NE(outcome.out.find("line 1 is longer than 1 MiB"), std::string::npos) << input << "\n"
                                                                                  << outcome.out;
  }
  // Standard input that is a calendar still works under the same bound,
  // events after an endless line's start left out.
  folder.write("in.ics", calendar_of(event("a", ":19950301T090000", "One")));
  // Places the event that the next run then has to find.
  const Outcome piped = run_limited(folder, "cat in.ics", 100);
  EXPECT_EQ(piped.status, 0) << piped.out;
  // The braces make one input of both commands; without them the semicolon would end the first and
  // only the zeros would reach the pipe. 3000000 bytes are more than the 1048576 of 1 MiB, so the
  // line is too long although it does end.
  const Outcome cut = run_limited(folder, "{ cat in.ics; head -c 3000000 /dev/zero; }", 100);
  EXPECT_EQ(cut.status, 3) << cut.out;
  // The event before the long line was read and compared with the calendar: already there, from
  // the run before.
  EXPECT_NE(cut.out.find("1 already there"), std::string::npos) << cut.out;
  EXPECT_NE(cut.out.find("incomplete: line 11 is longer than 1 MiB; the file was read no further"),
            std::string::npos)
      << cut.out;
  EXPECT_EQ(folder.days().at("950301").at(37), "A- One");
}

// Export, then import into an empty calendar: the same appointment lines,
// days of 2000-2089 under their own digits included.
TEST(ImportRoundTrip, ExportThenImportIntoAnEmptyCalendarGivesEveryAppointmentLineBack) {
  Folder source;
  ASSERT_TRUE(source.ok());
  {
    // The file lives in a scope of its own and is closed before the export, another process, opens
    // it.
    calendar::CalendarFile f(source.file(calendar::kCalendarFileName));
    ASSERT_TRUE(f.open().ok());
    const std::map<std::string, std::map<int, std::string>> days = {
        {"900101", {{1, "A- First day"}, {2, "A- Second"}, {96, "A- Last line"}}},
        {"991231", {{49, "A- Noon 1999"}, {50, "Bring raincoat"}}},
        {"000101", {{37, "A- New century"}}},
        {"261225", {{33, "A- Today, Dr. M\x81ller; \\5"}, {35, "A- \xDB block"}}},
        {"891231", {{95, "A- Last year"}}},
    };
    for (const auto& [key, lines] : days) {
      // A day's text has a fixed length and starts as blanks; each line is then written into its
      // place, and the lines not named stay blank.
      std::string text(calendar::kDayTextLength, ' ');
      for (const auto& [n, line] : lines) calendar::set_day_line(text, n, line);
      bool found = false;
      ASSERT_TRUE(f.store(key, text, found).ok());
    }
    f.close();
  }
  const Outcome exported = source.run(shell_quoted(bin("kivo-export")) + " --ics out.ics");
  // Everything below reads the exported file, so there is no use in going on without it.
  ASSERT_EQ(exported.status, 0) << exported.out;
  std::ifstream in(source.file("out.ics"), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("DTSTART:20261225T080000"), std::string::npos);
  // The UID has the day with its full year and the line of the day, 33. The line tells two
  // appointments of one half hour apart, which the time alone could not.
  EXPECT_NE(text.str().find("UID:20261225-33@kivo"), std::string::npos);
  EXPECT_NE(text.str().find("DTSTART:20891231T233000"), std::string::npos);
  EXPECT_NE(text.str().find("DTSTART:19991231T120000"), std::string::npos);

  // A second, empty folder. Imported into the source, everything would count as already there and
  // prove nothing.
  Folder target;
  ASSERT_TRUE(target.ok());
  const Outcome imported =
      target.run(shell_quoted(bin("kivo-import")) + " --ics " + shell_quoted(source.file("out.ics")));
  EXPECT_EQ(imported.status, 0) << imported.out;
  // The expected days are read back from the source calendar, not from the table above, so both
  // sides have gone through the same reading.
  auto want = source.days();
  want["991231"].erase(50);  // a message is no event
  // The line within the day must agree as well as the text, so an appointment that came back on
  // the other line of its half hour fails.
  EXPECT_EQ(target.days(), want);
}

}  // namespace
}  // namespace kivo::exchange
