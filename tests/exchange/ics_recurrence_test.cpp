// The recurrence of an event: the worked examples of RFC 5545 (section
// 3.8.5.3, with its verified erratum on the hourly one) as a table, and the
// reading of UNTIL, EXDATE and RDATE on DTSTART's clock whatever their
// value type.
#include "exchange/ics_recurrence.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace kivo::exchange {
namespace {

// Writes a time as iCalendar text cut to the minute: 9:00 on 2 September 1997 gives
// "19970902T0900", a date alone gives "19970902". Seconds and zone are left out, so two times that
// differ only in these compare as equal.
std::string text_of(const icaltimetype& t) {
  char text[32];
  // The hour and minute of a date stay out of its text; the row with a date start expects eight
  // digits and nothing after them.
  if (t.is_date) {
    std::snprintf(text, sizeof text, "%04d%02d%02d", t.year, t.month, t.day);
  } else {
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d", t.year, t.month, t.day, t.hour, t.minute);
  }
  return text;
}

// The first `at_most` occurrences of an event of these properties, as
// written on DTSTART's clock.
std::vector<std::string> occurrences(const std::string& properties, std::size_t at_most) {
  // END:VEVENT follows the properties directly, so each property line, the last one too, has to
  // bring its own newline.
  const std::string text = "BEGIN:VEVENT\nUID:x\n" + properties + "END:VEVENT\n";
  icalcomponent* e = icalparser_parse_string(text.c_str());
  std::vector<std::string> out;
  // No row expects this entry, so text that does not parse fails its comparison and cannot pass
  // for an event without occurrences. There is no component to free on this path.
  if (e == nullptr) return {"(no event)"};
  const std::optional<EventTime> start =
      written_time(icalcomponent_get_first_property(e, ICAL_DTSTART_PROPERTY));
  // Without a start nothing is expanded and the list stays empty. As every row expects at least
  // one occurrence, that too shows up as a mismatch.
  if (start) {
    TimeZones zones;
    // Zones and budget are made anew for each call, so what one row uses up or loads has no effect
    // on the rows after it.
    ExpansionBudget budget{1000000, 1000000, 10000000};
    // The expected occurrences of both tables fall in 1996 to 2012, well inside the years given
    // here.
    expand_event(e, *start, {}, zones, ExpansionYears{1990, 2089, 2089}, budget, [&](const EventTime& t) {
      out.push_back(text_of(t.wall));
      // The answer false ends the expansion, which is what stops a rule without COUNT or UNTIL.
      // The size is compared after the push: with at_most 16, the sixteenth occurrence is kept and
      // then the walk ends. An at_most of 0 would still keep one.
      return out.size() < at_most;
    });
  }
  // The component belongs to this function and must outlive expand_event, which reads it. The
  // collected texts are strings of their own and stay valid after this.
  icalcomponent_free(e);
  return out;
}

// Days written "19970902 03 04" (a date, then days of its month) and
// months "1997-10: 1 3 5", each at `time`.
std::vector<std::string> days(const std::string& list, const std::string& time = "T0900") {
  // Entries come out in the order of the list, with no sorting and no removal of repeats. The
  // tables compare whole vectors, so a list has to be written in the order in which the
  // occurrences are given.
  std::vector<std::string> out;
  std::istringstream in(list);
  // Carries over from word to word, so a bare day belongs to the last month or full date before
  // it. A list must therefore open with one of those two; a day before them would get no year or
  // month.
  std::string month;  // YYYYMM
  for (std::string word; in >> word;) {
    // A month header and a full date are both eight characters long, so the length alone cannot
    // tell them apart; the dash at index 4 does. The colon counts as one of the eight and must not
    // be left out.
    if (word.size() == 8 && word[4] == '-') {  // "1997-10:"
      // Takes the parts on both sides of the dash and drops the colon: "1997-10:" becomes
      // "199710". A header adds no entry itself.
      month = word.substr(0, 4) + word.substr(5, 2);
    } else if (word.size() == 8) {
      // A full date is an entry and also sets the month for the days after it: "19970902 3" gives
      // "19970902T0900" and then, from month "199709", "19970903T0900".
      month = word.substr(0, 6);
      out.push_back(word + time);
    } else {
      std::string day = month;
      // Pads a one-digit day to the two digits that text_of prints: "3" after "1997-10:" becomes
      // "19971003", while "12" is appended as it stands.
      if (word.size() == 1) day += '0';
      out.push_back(day.append(word).append(time));
    }
  }
  return out;
}

// Several times on one day, the counterpart of days(): "19970902" with "0900" and "1200" gives
// "19970902T0900" and "19970902T1200". The order given is kept.
std::vector<std::string> times(const std::string& date, const std::vector<std::string>& hhmm) {
  std::vector<std::string> out;
  for (const std::string& t : hhmm) out.push_back(std::string(date).append("T").append(t));
  return out;
}

// Strings the lists together in the order given, without sorting, so the months have to be passed
// from first to last.
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Ends at the colon, so a row goes on with the date-time, a newline and its other properties.
const std::string kNewYork = "DTSTART;TZID=America/New_York:";

// Each row's properties go through occurrences() and the texts are compared with a list written
// out by days() or times(). The longer lists are built first, since two rows each share january
// and every_twenty.
TEST(RfcExamples, EveryWorkedExampleGivesItsOccurrences) {
  struct Row {
    const char* id;
    std::string properties;
    std::size_t first;  // how many to compare; all for a rule with an end
    std::vector<std::string> want;
  };
  // Far above the longest list here, the 113 days up to 23 December. A rule that runs on past its
  // COUNT or UNTIL therefore returns extra entries and fails, where a limit equal to the list's
  // length would hide them.
  const std::size_t kAll = 1000;
  // Every day from Sep 2 to Dec 23, 1997.
  std::vector<std::string> to_dec_23 =
      joined({days("1997-09: 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 "
                   "23 24 25 26 27 28 29 30"),
              days("1997-10: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 "
                   "22 23 24 25 26 27 28 29 30 31"),
              days("1997-11: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 "
                   "22 23 24 25 26 27 28 29 30"),
              days("1997-12: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 "
                   "22 23")});
  // 31 days in each of three years, 93 entries, expected alike from the yearly and the daily form
  // of the rule.
  std::vector<std::string> january;
  for (const char* year : {"1998", "1999", "2000"}) {
    for (int d = 1; d <= 31; ++d)
      january.push_back(std::string(year) + "01" + (d < 10 ? "0" : "") + std::to_string(d) + "T0900");
  }
  // Hours 9 to 16 at three times an hour make 24 entries a day, so two days give the 48 that both
  // rows ask for. The last of each day is 16:40.
  std::vector<std::string> every_twenty;
  for (const char* date : {"19970902", "19970903"}) {
    for (int h = 9; h <= 16; ++h) {
      for (const char* m : {"00", "20", "40"})
        every_twenty.push_back(std::string(date) + "T" + (h < 10 ? "0" : "") + std::to_string(h) + m);
    }
  }
  // The UNTIL values are in UTC while the lists are on New York's clock. 19971224T000000Z is 19:00
  // on 23 December there, so 9:00 that day is the last one. 20000131T140000Z is exactly 9:00 on 31
  // January, which still counts, as UNTIL is inclusive. 19970902T210000Z is 17:00 in summer time,
  // so 15:00 is in and 18:00 is out. The lists stay at 9:00 when summer time ends in October.
  const Row rows[] = {
      {"daily for 10 occurrences", kNewYork + "19970902T090000\nRRULE:FREQ=DAILY;COUNT=10\n", kAll,
       days("19970902 3 4 5 6 7 8 9 10 11")},
      {"daily until December 24, 1997",
       kNewYork + "19970902T090000\nRRULE:FREQ=DAILY;UNTIL=19971224T000000Z\n", kAll, to_dec_23},
      {"every other day, forever", kNewYork + "19970902T090000\nRRULE:FREQ=DAILY;INTERVAL=2\n", 16,
       days("19970902 4 6 8 10 12 14 16 18 20 22 24 26 28 30 1997-10: 2")},
      {"every 10 days, 5 occurrences", kNewYork + "19970902T090000\nRRULE:FREQ=DAILY;INTERVAL=10;COUNT=5\n",
       kAll, days("19970902 12 22 1997-10: 2 12")},
      {"every day in January, for 3 years (yearly)",
       kNewYork +
           "19980101T090000\nRRULE:FREQ=YEARLY;UNTIL=20000131T140000Z;BYMONTH=1;BYDAY=SU,MO,TU,WE,TH,FR,SA\n",
       kAll, january},
      {"every day in January, for 3 years (daily)",
       kNewYork + "19980101T090000\nRRULE:FREQ=DAILY;UNTIL=20000131T140000Z;BYMONTH=1\n", kAll, january},
      {"weekly for 10 occurrences", kNewYork + "19970902T090000\nRRULE:FREQ=WEEKLY;COUNT=10\n", kAll,
       days("19970902 9 16 23 30 1997-10: 7 14 21 28 1997-11: 4")},
      {"weekly until December 24, 1997",
       kNewYork + "19970902T090000\nRRULE:FREQ=WEEKLY;UNTIL=19971224T000000Z\n", kAll,
       days("19970902 9 16 23 30 1997-10: 7 14 21 28 1997-11: 4 11 18 25 1997-12: 2 9 16 23")},
      {"every other week, forever", kNewYork + "19970902T090000\nRRULE:FREQ=WEEKLY;INTERVAL=2;WKST=SU\n", 13,
       days("19970902 16 30 1997-10: 14 28 1997-11: 11 25 1997-12: 9 23 1998-01: 6 20 1998-02: 3 17")},
      {"weekly on Tuesday and Thursday for five weeks (until)",
       kNewYork + "19970902T090000\nRRULE:FREQ=WEEKLY;UNTIL=19971007T000000Z;WKST=SU;BYDAY=TU,TH\n", kAll,
       days("19970902 4 9 11 16 18 23 25 30 1997-10: 2")},
      {"weekly on Tuesday and Thursday for five weeks (count)",
       kNewYork + "19970902T090000\nRRULE:FREQ=WEEKLY;COUNT=10;WKST=SU;BYDAY=TU,TH\n", kAll,
       days("19970902 4 9 11 16 18 23 25 30 1997-10: 2")},
      {"every other week on Monday, Wednesday and Friday until December 24, 1997",
       kNewYork +
           "19970901T090000\nRRULE:FREQ=WEEKLY;INTERVAL=2;UNTIL=19971224T000000Z;WKST=SU;BYDAY=MO,WE,FR\n",
       kAll,
       days("19970901 3 5 15 17 19 29 1997-10: 1 3 13 15 17 27 29 31 1997-11: 10 12 14 24 26 28 1997-12: 8 "
            "10 12 "
            "22")},
      {"every other week on Tuesday and Thursday, for 8 occurrences",
       kNewYork + "19970902T090000\nRRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=8;WKST=SU;BYDAY=TU,TH\n", kAll,
       days("19970902 4 16 18 30 1997-10: 2 14 16")},
      {"monthly on the first Friday for 10 occurrences",
       kNewYork + "19970905T090000\nRRULE:FREQ=MONTHLY;COUNT=10;BYDAY=1FR\n", kAll,
       days(
           "19970905 1997-10: 3 1997-11: 7 1997-12: 5 1998-01: 2 1998-02: 6 1998-03: 6 1998-04: 3 1998-05: 1 "
           "1998-06: 5")},
      {"monthly on the first Friday until December 24, 1997",
       kNewYork + "19970905T090000\nRRULE:FREQ=MONTHLY;UNTIL=19971224T000000Z;BYDAY=1FR\n", kAll,
       days("19970905 1997-10: 3 1997-11: 7 1997-12: 5")},
      {"every other month on the first and last Sunday, 10 occurrences",
       kNewYork + "19970907T090000\nRRULE:FREQ=MONTHLY;INTERVAL=2;COUNT=10;BYDAY=1SU,-1SU\n", kAll,
       days("19970907 28 1997-11: 2 30 1998-01: 4 25 1998-03: 1 29 1998-05: 3 31")},
      {"monthly on the second-to-last Monday for 6 months",
       kNewYork + "19970922T090000\nRRULE:FREQ=MONTHLY;COUNT=6;BYDAY=-2MO\n", kAll,
       days("19970922 1997-10: 20 1997-11: 17 1997-12: 22 1998-01: 19 1998-02: 16")},
      {"monthly on the third-to-the-last day, forever",
       kNewYork + "19970928T090000\nRRULE:FREQ=MONTHLY;BYMONTHDAY=-3\n", 6,
       days("19970928 1997-10: 29 1997-11: 28 1997-12: 29 1998-01: 29 1998-02: 26")},
      {"monthly on the 2nd and 15th for 10 occurrences",
       kNewYork + "19970902T090000\nRRULE:FREQ=MONTHLY;COUNT=10;BYMONTHDAY=2,15\n", kAll,
       days("19970902 15 1997-10: 2 15 1997-11: 2 15 1997-12: 2 15 1998-01: 2 15")},
      {"monthly on the first and last day for 10 occurrences",
       kNewYork + "19970930T090000\nRRULE:FREQ=MONTHLY;COUNT=10;BYMONTHDAY=1,-1\n", kAll,
       days("19970930 1997-10: 1 31 1997-11: 1 30 1997-12: 1 31 1998-01: 1 31 1998-02: 1")},
      {"every 18 months on the 10th thru 15th for 10 occurrences",
       kNewYork + "19970910T090000\nRRULE:FREQ=MONTHLY;INTERVAL=18;COUNT=10;BYMONTHDAY=10,11,12,13,14,15\n",
       kAll, days("19970910 11 12 13 14 15 1999-03: 10 11 12 13")},
      {"every Tuesday, every other month",
       kNewYork + "19970902T090000\nRRULE:FREQ=MONTHLY;INTERVAL=2;BYDAY=TU\n", 13,
       days("19970902 9 16 23 30 1997-11: 4 11 18 25 1998-01: 6 13 20 27")},
      {"yearly in June and July for 10 occurrences",
       kNewYork + "19970610T090000\nRRULE:FREQ=YEARLY;COUNT=10;BYMONTH=6,7\n", kAll,
       days("19970610 1997-07: 10 1998-06: 10 1998-07: 10 1999-06: 10 1999-07: 10 2000-06: 10 2000-07: 10 "
            "2001-06: "
            "10 2001-07: 10")},
      {"every other year on January, February and March for 10 occurrences",
       kNewYork + "19970310T090000\nRRULE:FREQ=YEARLY;INTERVAL=2;COUNT=10;BYMONTH=1,2,3\n", kAll,
       days("19970310 1999-01: 10 1999-02: 10 1999-03: 10 2001-01: 10 2001-02: 10 2001-03: 10 2003-01: 10 "
            "2003-02: "
            "10 2003-03: 10")},
      {"every third year on the 1st, 100th and 200th day for 10 occurrences",
       kNewYork + "19970101T090000\nRRULE:FREQ=YEARLY;INTERVAL=3;COUNT=10;BYYEARDAY=1,100,200\n", kAll,
       days("19970101 1997-04: 10 1997-07: 19 2000-01: 1 2000-04: 9 2000-07: 18 2003-01: 1 2003-04: 10 "
            "2003-07: 19 "
            "2006-01: 1")},
      {"every 20th Monday of the year, forever", kNewYork + "19970519T090000\nRRULE:FREQ=YEARLY;BYDAY=20MO\n",
       3, days("19970519 1998-05: 18 1999-05: 17")},
      {"Monday of week number 20, forever",
       kNewYork + "19970512T090000\nRRULE:FREQ=YEARLY;BYWEEKNO=20;BYDAY=MO\n", 3,
       days("19970512 1998-05: 11 1999-05: 17")},
      {"every Thursday in March, forever",
       kNewYork + "19970313T090000\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=TH\n", 11,
       days("19970313 20 27 1998-03: 5 12 19 26 1999-03: 4 11 18 25")},
      {"every Thursday, only during June, July and August, forever",
       kNewYork + "19970605T090000\nRRULE:FREQ=YEARLY;BYDAY=TH;BYMONTH=6,7,8\n", 14,
       days("19970605 12 19 26 1997-07: 3 10 17 24 31 1997-08: 7 14 21 28 1998-06: 4")},
      {"every Friday the 13th, forever (DTSTART left out by an EXDATE)",
       kNewYork +
           "19970902T090000\nEXDATE;TZID=America/New_York:19970902T090000\nRRULE:FREQ=MONTHLY;BYDAY=FR;"
           "BYMONTHDAY=13\n",
       5, days("19980213 1998-03: 13 1998-11: 13 1999-08: 13 2000-10: 13")},
      {"the first Saturday that follows the first Sunday of the month, forever",
       kNewYork + "19970913T090000\nRRULE:FREQ=MONTHLY;BYDAY=SA;BYMONTHDAY=7,8,9,10,11,12,13\n", 10,
       days("19970913 1997-10: 11 1997-11: 8 1997-12: 13 1998-01: 10 1998-02: 7 1998-03: 7 1998-04: 11 "
            "1998-05: 9 "
            "1998-06: 13")},
      {"every 4 years, the first Tuesday after a Monday in November, forever",
       kNewYork +
           "19961105T090000\nRRULE:FREQ=YEARLY;INTERVAL=4;BYMONTH=11;BYDAY=TU;BYMONTHDAY=2,3,4,5,6,7,8\n",
       3, days("19961105 2000-11: 7 2004-11: 2")},
      {"the third instance of a Tuesday, Wednesday or Thursday, for 3 months",
       kNewYork + "19970904T090000\nRRULE:FREQ=MONTHLY;COUNT=3;BYDAY=TU,WE,TH;BYSETPOS=3\n", kAll,
       days("19970904 1997-10: 7 1997-11: 6")},
      {"the second-to-last weekday of the month",
       kNewYork + "19970929T090000\nRRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-2\n", 7,
       days("19970929 1997-10: 30 1997-11: 27 1997-12: 30 1998-01: 29 1998-02: 26 1998-03: 30")},
      {"every 3 hours from 9:00 AM to 5:00 PM on a specific day",
       kNewYork + "19970902T090000\nRRULE:FREQ=HOURLY;INTERVAL=3;UNTIL=19970902T210000Z\n", kAll,
       times("19970902", {"0900", "1200", "1500"})},
      {"every 15 minutes for 6 occurrences",
       kNewYork + "19970902T090000\nRRULE:FREQ=MINUTELY;INTERVAL=15;COUNT=6\n", kAll,
       times("19970902", {"0900", "0915", "0930", "0945", "1000", "1015"})},
      {"every hour and a half for 4 occurrences",
       kNewYork + "19970902T090000\nRRULE:FREQ=MINUTELY;INTERVAL=90;COUNT=4\n", kAll,
       times("19970902", {"0900", "1030", "1200", "1330"})},
      {"every 20 minutes from 9:00 AM to 4:40 PM every day (daily)",
       kNewYork + "19970902T090000\nRRULE:FREQ=DAILY;BYHOUR=9,10,11,12,13,14,15,16;BYMINUTE=0,20,40\n", 48,
       every_twenty},
      {"every 20 minutes from 9:00 AM to 4:40 PM every day (minutely)",
       kNewYork + "19970902T090000\nRRULE:FREQ=MINUTELY;INTERVAL=20;BYHOUR=9,10,11,12,13,14,15,16\n", 48,
       every_twenty},
      {"WKST Monday",
       kNewYork + "19970805T090000\nRRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=MO\n", kAll,
       days("19970805 10 19 24")},
      {"WKST Sunday",
       kNewYork + "19970805T090000\nRRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=SU\n", kAll,
       days("19970805 17 19 31")},
      {"an invalid date (February 30) is ignored",
       kNewYork + "20070115T090000\nRRULE:FREQ=MONTHLY;BYMONTHDAY=15,30;COUNT=5\n", kAll,
       days("20070115 30 2007-02: 15 2007-03: 15 30")},
  };
  for (const Row& row : rows) {
    const std::vector<std::string> got = occurrences(row.properties, row.first);
    // The smaller of the two sizes keeps the end iterator inside the list: with kAll it would
    // otherwise point 1000 entries on. Only the wanted list is cut; what was got is compared
    // whole, so a missing or an extra occurrence fails the row.
    const std::vector<std::string> want(
        row.want.begin(), row.want.begin() + static_cast<long>(std::min(row.first, row.want.size())));
    // An EXPECT lets the remaining rows run after a mismatch, and the id tells which one failed.
    EXPECT_EQ(got, want) << row.id;
  }
}

// A UNTIL, EXDATE or RDATE of another value type than DTSTART's is read on
// DTSTART's clock: an instant where it has one, a date as its whole day.
TEST(EventClock, ValuesOfAnotherTypeAreReadOnDtstartsClock) {
  struct Row {
    const char* id;
    const char* tz;  // the local zone, for a floating DTSTART
    std::string properties;
    std::vector<std::string> want;
  };
  // Berlin is an hour ahead of UTC in January: UNTIL 09:00Z is 10:00 there and keeps 4 January.
  // New York is five behind: 12:00Z is 07:00, before that day's 10:00, so 3 January is last. The
  // EXDATE at 04:00 in New York is 09:00Z, Berlin's 10:00. For the floating start of 1996, 01:00Z
  // is taken as 01:00; as an instant it would be 03:00 in Berlin and leave nothing out. Excluded
  // occurrences still use up COUNT, but a DTSTART outside the rule does not: the last row gives
  // three for COUNT=2.
  const Row rows[] = {
      {"UTC UNTIL, zone east of UTC", "UTC",
       "DTSTART;TZID=Europe/Berlin:20120102T100000\nRRULE:FREQ=DAILY;UNTIL=20120104T090000Z\n",
       days("20120102 3 4", "T1000")},
      {"UTC UNTIL, zone west of UTC", "UTC",
       "DTSTART;TZID=America/New_York:20120102T100000\nRRULE:FREQ=DAILY;UNTIL=20120104T120000Z\n",
       days("20120102 3", "T1000")},
      {"UTC UNTIL of a floating start, as written", "America/New_York",
       "DTSTART:20120102T100000\nRRULE:FREQ=DAILY;UNTIL=20120104T090000Z\n", days("20120102 3", "T1000")},
      {"date UNTIL of a timed start takes its whole day", "UTC",
       "DTSTART;TZID=Europe/Berlin:20120102T100000\nRRULE:FREQ=DAILY;UNTIL=20120104\n",
       days("20120102 3 4", "T1000")},
      {"UTC start keeps UTC: UNTIL and EXDATE as instants", "Europe/Berlin",
       "DTSTART:20091231T000000Z\nRRULE:FREQ=DAILY;UNTIL=20100102T000000Z\nEXDATE;TZID=Europe/Berlin:"
       "20100101T010000\n",
       days("20091231 2010-01: 2", "T0000")},
      {"UTC EXDATE of a floating start, as written", "Europe/Berlin",
       "DTSTART:19960401T010000\nRRULE:FREQ=DAILY;COUNT=4\nEXDATE:19960402T010000Z\n",
       days("19960401 3 4", "T0100")},
      {"floating EXDATE of a zoned start, on the zone's clock", "UTC",
       "DTSTART;TZID=Europe/Berlin:20120102T100000\nRRULE:FREQ=DAILY;COUNT=3\nEXDATE:20120103T100000\n",
       days("20120102 4", "T1000")},
      {"EXDATE of another zone, the same instant", "UTC",
       "DTSTART;TZID=Europe/Berlin:20120102T100000\nRRULE:FREQ=DAILY;COUNT=3\nEXDATE;TZID=America/New_York:"
       "20120103T040000\n",
       days("20120102 4", "T1000")},
      {"date EXDATE of a timed start leaves its day out", "UTC",
       "DTSTART:20120102T100000\nRRULE:FREQ=DAILY;COUNT=3\nEXDATE;VALUE=DATE:20120103\n",
       days("20120102 4", "T1000")},
      {"date-time EXDATE of a date start leaves its date out", "UTC",
       "DTSTART;VALUE=DATE:20120102\nRRULE:FREQ=DAILY;COUNT=3\nEXDATE:20120103T000000Z\n",
       days("20120102 4", "")},
      {"date RDATE of a timed start at DTSTART's time", "UTC",
       "DTSTART;TZID=Europe/Berlin:20120102T100000\nRDATE;VALUE=DATE:20120110\n",
       days("20120102 10", "T1000")},
      {"UTC RDATE of a zoned start, the same instant; one given twice is once", "UTC",
       "DTSTART;TZID=Europe/Berlin:20120102T100000\nRRULE:FREQ=DAILY;COUNT=2\nRDATE:20120103T090000Z,"
       "20120105T090000Z\n",
       days("20120102 3 5", "T1000")},
      {"DTSTART the rule does not give is the first occurrence", "UTC",
       "DTSTART:19970902T090000\nRRULE:FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13;COUNT=2\n",
       days("19970902 1998-02: 13 1998-03: 13")},
  };
  for (const Row& row : rows) {
    const char* old = std::getenv("TZ");
    // A copy is needed because setenv may invalidate the text getenv pointed to. After this, old
    // serves only to tell whether TZ was set at all.
    const std::string kept = old != nullptr ? old : "";
    setenv("TZ", row.tz, 1);
    // The C library keeps the zone it last read, so the new TZ has to be loaded before the
    // expansion asks for local time.
    tzset();
    // This has to be an EXPECT: a failing ASSERT would leave the function here, before TZ is put
    // back, and later tests in the process would run in this row's zone. The limit of 100 is above
    // every list, so surplus occurrences show.
    EXPECT_EQ(occurrences(row.properties, 100), row.want) << row.id;
    // An unset TZ is not the same as an empty one: unset means the system's default zone. So a
    // variable that was missing is removed again and not set to the empty copy.
    if (old != nullptr) {
      setenv("TZ", kept.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // Loads the restored zone, so that neither the next row nor a later test works with this
    // row's.
    tzset();
  }
}

}  // namespace
}  // namespace kivo::exchange
