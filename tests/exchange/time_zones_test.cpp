// The zones of an import: the system's data wins over a file's VTIMEZONE
// for a name it knows, the file's definition serves a name it does not,
// and the day cache gives what the C library gives on every hour of a
// year with changes (Lord Howe's are half an hour, at 2:00).
#include "exchange/time_zones.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace kivo::exchange {
namespace {

icaltimetype wall(int y, int mo, int d, int h, int mi) {
  icaltimetype t = icaltime_null_time();
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  return t;
}

// The moment the C library gives, or 0 when the wall time is passed twice.
std::time_t direct(const char* zone, icaltimetype t) {
  const char* old = std::getenv("TZ");
  const std::string kept = old != nullptr ? old : "";
  setenv("TZ", zone, 1);
  tzset();
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  std::time_t moment = 0;
  int passes = 0;
  for (const int dst : {0, 1}) {
    std::tm tried = tm;
    tried.tm_isdst = dst;
    const std::time_t m = std::mktime(&tried);
    std::tm back{};
    localtime_r(&m, &back);
    if (back.tm_hour == t.hour && back.tm_min == t.minute && m != moment) {
      moment = m;
      ++passes;
    }
  }
  if (passes == 0) {
    tm.tm_isdst = -1;
    moment = std::mktime(&tm);
  }
  if (passes == 2) moment = 0;
  if (old != nullptr) {
    setenv("TZ", kept.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  return moment;
}

TEST(TimeZones, EveryHalfHourOfAYearWithChangesAsTheCLibraryGivesIt) {
  TimeZones zones;
  for (const char* zone : {"America/New_York", "Australia/Lord_Howe", "America/Santiago"}) {
    ASSERT_TRUE(zones.system_knows(zone)) << zone;
    int differ = 0;
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= 28; ++day) {
        for (int half = 0; half < 48; ++half) {
          const icaltimetype t = wall(1994, month, day, half / 2, half % 2 * 30);
          const std::time_t want = direct(zone, t);
          if (want == 0) continue;  // passed twice: below
          const bool same = zones.moment(t, zone) == want;
          EXPECT_TRUE(same) << zone << " " << month << "/" << day << " " << half / 2 << ":" << half % 2 * 30;
          differ += same ? 0 : 1;
        }
      }
    }
    EXPECT_EQ(differ, 0) << zone;
  }
}

TEST(TimeZones, ATimePassedTwiceIsTakenAtItsFirstPassing) {
  TimeZones zones;
  // Lord Howe went from +11 back to +10:30 at 2:00 on 6 March 1994; New
  // York from EDT back to EST at 2:00 on 30 October 1994.
  EXPECT_EQ(zones.moment(wall(1994, 3, 6, 1, 30), "Australia/Lord_Howe"), std::time_t{762917400 - 39600});
  EXPECT_EQ(zones.moment(wall(1994, 10, 30, 1, 30), "America/New_York"), std::time_t{783480600 + 14400});
}

TEST(TimeZones, TheSystemsHistoryWinsOverTheFilesRuleOfToday) {
  TimeZones zones;
  zones.add_definition(
      "BEGIN:VTIMEZONE\nTZID:America/New_York\nBEGIN:DAYLIGHT\nTZOFFSETFROM:-0500\nTZOFFSETTO:-0400\n"
      "DTSTART:19700308T020000\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\nEND:DAYLIGHT\nBEGIN:STANDARD\n"
      "TZOFFSETFROM:-0400\nTZOFFSETTO:-0500\nDTSTART:19701101T020000\nRRULE:FREQ=YEARLY;BYMONTH=11;BYDAY="
      "1SU\n"
      "END:STANDARD\nEND:VTIMEZONE\n");
  zones.add_definition(
      "BEGIN:VTIMEZONE\nTZID:Office\nBEGIN:STANDARD\nDTSTART:19700101T000000\nTZOFFSETFROM:+0130\n"
      "TZOFFSETTO:+0130\nEND:STANDARD\nEND:VTIMEZONE\n");
  // 15 March 1994 was still standard time in New York (EST, UTC-5).
  EXPECT_EQ(zones.moment(wall(1994, 3, 15, 23, 0), "America/New_York"), std::time_t{763790400});
  EXPECT_EQ(zones.moment(wall(1994, 3, 15, 23, 0), "Office"), std::time_t{763772400 - 5400});
  EXPECT_EQ(zones.moment(wall(1994, 3, 15, 23, 0), "Nowhere/Else"), std::nullopt);
  for (const char* odd :
       {"../etc/passwd", "/etc/localtime", "localtime", "America//New_York", "Nowhere", ""}) {
    EXPECT_FALSE(zones.system_knows(odd)) << odd;
  }
  EXPECT_TRUE(zones.system_knows("/freeassociation.sourceforge.net/Tzfile/Europe/Berlin"));
}

}  // namespace
}  // namespace kivo::exchange

namespace kivo::exchange {
namespace {

// Every name in use for a zone the system holds finds its zone file: the
// zone data's own names and old aliases, common variants of them, a
// vendor's path before them, and Windows' names through ICU; the mapped
// zone's history wins over the file's definition of the same name.
TEST(TimeZones, EveryNameInUseFindsTheSystemsZone) {
  struct Case {
    const char* tzid;
    const char* zone;  // the zone whose offsets it must give
  };
  const Case cases[] = {
      {"America/New_York", "America/New_York"},
      {"US/Eastern", "America/New_York"},
      {"EST5EDT", "America/New_York"},
      {"US-Eastern", "America/New_York"},
      {"america/new_york", "America/New_York"},
      {"America/New York", "America/New_York"},
      {"/mozilla.org/20050126_1/America/New_York", "America/New_York"},
      {"/softwarestudio.org/Olson_20011030_5/America/New_York", "America/New_York"},
      {"/freeassociation.sourceforge.net/Tzfile/Europe/Berlin", "Europe/Berlin"},
      {"Eastern Standard Time", "America/New_York"},
      {"W. Europe Standard Time", "Europe/Berlin"},
      {"Pacific Standard Time", "America/Los_Angeles"},
      {"GMT Standard Time", "Europe/London"},
      {"Tokyo Standard Time", "Asia/Tokyo"},
      {"India Standard Time", "Asia/Kolkata"},
      {"Asia/Calcutta", "Asia/Kolkata"},
  };
  TimeZones zones;
  // A file's own, wrong, definition of a Windows name: the system's wins.
  zones.add_definition(
      "BEGIN:VTIMEZONE\nTZID:W. Europe Standard Time\nBEGIN:STANDARD\nDTSTART:16010101T000000\n"
      "TZOFFSETFROM:+0500\nTZOFFSETTO:+0500\nEND:STANDARD\nEND:VTIMEZONE\n");
  for (const Case& c : cases) {
    EXPECT_TRUE(zones.system_knows(c.tzid)) << c.tzid;
    for (const icaltimetype t :
         {wall(1994, 1, 15, 12, 0), wall(1994, 7, 15, 12, 0), wall(2024, 7, 15, 12, 0)}) {
      EXPECT_EQ(zones.moment(t, c.tzid), direct(c.zone, t)) << c.tzid << " " << t.year << "-" << t.month;
    }
  }
  // The wall clock of a moment in a zone, by any of its names.
  const std::optional<icaltimetype> there = zones.wall_in(763790400, "US-Eastern");
  ASSERT_TRUE(there.has_value());
  EXPECT_EQ(there->hour, 23);
  EXPECT_EQ(there->day, 15);
  EXPECT_FALSE(zones.knows("Nowhere/Special"));
}

}  // namespace
}  // namespace kivo::exchange
