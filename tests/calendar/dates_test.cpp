// Tests of the working date: the recompute over a table of dates, its
// stages, a cross-check of every day of the decade against the standard
// civil calendar, the week tables and the clocks. The day value's own
// rules are tested in day_test.cpp.
#include "calendar/dates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

namespace kivo::calendar {
namespace {

namespace chr = std::chrono;

// Date text is compared at a fixed width of 18, the length of the longest text: "SEPTEMBER 30,
// 1990" is 9 + 1 + 3 + 1 + 4 characters. A longer argument would be cut here without notice.
std::string pad18(std::string text) {
  text.resize(18, ' ');
  return text;
}

// The weekday counterpart of pad18: nine places, the length of WEDNESDAY.
std::string pad9(std::string text) {
  text.resize(9, ' ');
  return text;
}

// One row gives the working date before and after the recompute and the fields it leaves. The
// text, day of year and leap flag are checked on failing rows too, because those are written even
// when the day is refused.
struct RecomputeCase {
  const char* id;
  const char* working;
  bool ok;
  const char* working_after;  // after the month guard
  const char* date_text;
  const char* day_name;  // "" when the recompute fails
  const char* day_of_year;
  bool leap;
};

// Day of year and weekday can be worked out by hand. For 022992 the day is 31 + 29 = 60, and 59
// days after the Wednesday that starts 1992 leaves a remainder of 3, so Saturday. The upper bound
// is 366 in common years as well: 32 December 1991 is 334 + 32 = 366 and passes, while 33 December
// 1992 is 335 + 33 = 368 and fails.
const RecomputeCase kRecomputeCases[] = {
    {"1.1 first day of the decade", "010190", true, "010190", "JANUARY 1, 1990", "MONDAY", "00001", false},
    {"1.2 last day of the decade", "123199", true, "123199", "DECEMBER 31, 1999", "FRIDAY", "00365", false},
    {"1.3 leap day", "022992", true, "022992", "FEBRUARY 29, 1992", "SATURDAY", "00060", true},
    {"1.4 one-digit day", "050591", true, "050591", "MAY 5, 1991", "SUNDAY", "00125", false},
    {"1.5 text fills 18", "093090", true, "093090", "SEPTEMBER 30, 1990", "SUNDAY", "00273", false},
    {"1.6 day 10 keeps both digits", "031094", true, "031094", "MARCH 10, 1994", "THURSDAY", "00069", false},
    {"1.7 last day of a leap year", "123196", true, "123196", "DECEMBER 31, 1996", "TUESDAY", "00366", true},
    // Other year digits take the table entry of their last digit: "24" is
    // 1994's Saturday start, but a leap year.
    {"2.1 clock year 2024", "031524", true, "031524", "MARCH 15, 1924", "WEDNESDAY", "00075", true},
    {"2.2 clock year 2026", "122426", true, "122426", "DECEMBER 24, 1926", "MONDAY", "00358", false},
    {"2.3 stepped back to 89", "123189", true, "123189", "DECEMBER 31, 1989", "FRIDAY", "00365", false},
    {"2.4 stepped forward to 00", "010100", true, "010100", "JANUARY 1, 1900", "MONDAY", "00001", true},
    // Past the month's end but inside the year: the weekday of the day that
    // far into the year, the text as held.
    {"3.1 29 Feb of a common year", "022991", true, "022991", "FEBRUARY 29, 1991", "FRIDAY", "00060", false},
    {"3.2 31 April", "043190", true, "043190", "APRIL 31, 1990", "TUESDAY", "00121", false},
    {"3.3 32 Dec of a common year is day 366", "123291", true, "123291", "DECEMBER 32, 1991", "WEDNESDAY",
     "00366", false},
    {"4.1 month 13 becomes January", "130590", true, "010590", "JANUARY 5, 1990", "FRIDAY", "00005", false},
    {"4.2 month 00 becomes January", "000590", true, "010590", "JANUARY 5, 1990", "FRIDAY", "00005", false},
    {"4.3 non-digit month becomes January", "1 0590", true, "010590", "JANUARY 5, 1990", "FRIDAY", "00005",
     false},
    {"5.1 day 00 of January", "010090", false, "010090", "JANUARY 0, 1990", "", "00000", false},
    {"5.2 past 366 in a leap year", "123392", false, "123392", "DECEMBER 33, 1992", "", "00368", true},
    {"5.3 far past the month's end", "129990", false, "129990", "DECEMBER 99, 1990", "", "00433", false},
    {"5.4 day not digits", "01 590", false, "01 590", "JANUARY 5, 1990", "", "00000", false},
    {"5.5 year not digits", "0101 A", false, "0101 A", "JANUARY 1, 19 A", "", "00000", false},
};

TEST(DatesRecompute, TableOfDates) {
  for (const auto& c : kRecomputeCases) {
    SCOPED_TRACE(c.id);
    CalendarDates dates;
    dates.working = c.working;
    // A marker value that no weekday name can equal, so the failing rows can prove that the name
    // was left untouched.
    dates.day_name = "UNCHANGED";
    EXPECT_EQ(dates.recompute(RecomputeStage::Full), c.ok);
    EXPECT_EQ(dates.working, c.working_after);
    EXPECT_EQ(dates.date_text, pad18(c.date_text));
    EXPECT_EQ(dates.day_of_year, c.day_of_year);
    EXPECT_EQ(dates.leap, c.leap);
    if (c.ok) {
      EXPECT_EQ(dates.day_name, pad9(c.day_name));
      EXPECT_EQ(dates.selected.mmddyy(), c.working_after);
      // Weekdays run from 1 for Sunday to 7 for Saturday while the name table starts at 0, hence
      // the minus one.
      EXPECT_EQ(kDayNames[static_cast<std::size_t>(dates.selected_weekday - 1)], pad9(c.day_name));
      EXPECT_EQ(dates.weekday(), dates.selected_weekday);
    } else {
      EXPECT_EQ(dates.day_name, "UNCHANGED");
      // The object is new for each row, so this is the selected day it started with: a failed
      // recompute must not move the selection.
      EXPECT_EQ(dates.selected.mmddyy(), "010190");
    }
  }
}

// Each stage adds to the one before. WeekGrid renews the date text and leap flag, AppointmentList
// adds the weekday name and day of year, and Full also moves the selected day and its weekday. The
// checks after each call therefore look at the stale fields as well as the fresh ones.
TEST(DatesRecompute, StagesStopWhereTheyShould) {
  CalendarDates dates;
  // A full recompute first gives the later fields known values (Monday, 00001, weekday 2), so a
  // stage that goes too far shows up as a change.
  dates.working = "010190";
  ASSERT_TRUE(dates.recompute(RecomputeStage::Full));

  dates.working = "022992";
  EXPECT_TRUE(dates.recompute(RecomputeStage::WeekGrid));
  EXPECT_EQ(dates.date_text, pad18("FEBRUARY 29, 1992"));
  EXPECT_TRUE(dates.leap);
  EXPECT_EQ(dates.day_name, pad9("MONDAY"));
  EXPECT_EQ(dates.day_of_year, "00001");
  EXPECT_EQ(dates.selected.mmddyy(), "010190");
  EXPECT_EQ(dates.selected_weekday, 2);

  EXPECT_TRUE(dates.recompute(RecomputeStage::AppointmentList));
  EXPECT_EQ(dates.day_name, pad9("SATURDAY"));
  EXPECT_EQ(dates.day_of_year, "00060");
  EXPECT_EQ(dates.selected.mmddyy(), "010190");
  EXPECT_EQ(dates.selected_weekday, 2);

  EXPECT_TRUE(dates.recompute(RecomputeStage::Full));
  EXPECT_EQ(dates.selected.mmddyy(), "022992");
  EXPECT_EQ(dates.selected_weekday, 7);
}

// Day 00 gives day of year 0, which is refused only from the AppointmentList stage on. A caller
// that stops at WeekGrid gets true and cannot use the result as a check of the date.
TEST(DatesRecompute, WeekGridStageNeverReportsTheDayError) {
  CalendarDates dates;
  dates.working = "010090";
  EXPECT_TRUE(dates.recompute(RecomputeStage::WeekGrid));
  EXPECT_FALSE(dates.recompute(RecomputeStage::AppointmentList));
}

TEST(DatesRecompute, SurvivesMalformedWorkingDates) {
  // Too short, too long, letters, blanks in varying places and bytes outside printable ASCII. The
  // recompute has to bring the working date back to six characters whatever its length was.
  for (const char* working :
       {"", "0101", "0101909", "ABCDEF", "01 1 9", "0101 A", "\x7f\x80\xff\x01\x02\x03"}) {
    SCOPED_TRACE(working);
    CalendarDates dates;
    dates.working = working;
    // The result is ignored on purpose of the checks below: they are about the widths and ranges
    // that must hold after success and failure alike.
    dates.recompute(RecomputeStage::Full);
    EXPECT_EQ(dates.working.size(), 6u);
    EXPECT_EQ(dates.date_text.str().size(), 18u);
    EXPECT_EQ(dates.day_of_year.size(), 5u);
    const int wd = dates.weekday();
    // The weekday is used as an index after subtracting one, so it has to stay within 1 to 7 even
    // for a date that makes no sense.
    EXPECT_GE(wd, 1);
    EXPECT_LE(wd, 7);
    EXPECT_EQ(date_text_of(working).size(), 18u);
  }
}

// Chrono months and days convert only explicitly, and only to unsigned, which explains the double
// casts. Subtracting 1900 gives two year digits for 1900 to 1999 only; for 2000 it gives 100,
// which the caller below has to deal with.
std::string mmddyy_of(const chr::year_month_day& ymd) {
  return two_digits(static_cast<int>(static_cast<unsigned>(ymd.month()))) +
         two_digits(static_cast<int>(static_cast<unsigned>(ymd.day()))) +
         two_digits(static_cast<int>(ymd.year()) - 1900);
}

// Every day of the decade against the civil calendar: weekday, day of year,
// date text, both steps of the day value, and its real date.
TEST(DatesRecompute, EveryDayOfTheDecadeMatchesTheCivilCalendar) {
  const chr::sys_days first = chr::year{1990} / chr::January / 1;
  const chr::sys_days last = chr::year{1999} / chr::December / 31;
  int checked = 0;
  for (chr::sys_days day = first; day <= last; day += chr::days{1}) {
    const chr::year_month_day ymd{day};
    const std::string mmddyy = mmddyy_of(ymd);
    SCOPED_TRACE(mmddyy);
    CalendarDates dates;
    dates.working = mmddyy;
    ASSERT_TRUE(dates.recompute(RecomputeStage::Full));

    // c_encoding counts from Sunday as 0, so adding one gives the calendar's own numbering with
    // Sunday as 1.
    const int civil_weekday = static_cast<int>(chr::weekday{day}.c_encoding()) + 1;
    ASSERT_EQ(dates.selected_weekday, civil_weekday);
    const chr::sys_days jan1 = ymd.year() / chr::January / 1;
    ASSERT_EQ(std::stoi(dates.day_of_year), (day - jan1).count() + 1);
    ASSERT_EQ(dates.leap, ymd.year().is_leap());

    // The month names in the table are padded with blanks. The padding has to go before the day is
    // appended, or MAY would be followed by a gap.
    std::string name(kMonthNames[static_cast<unsigned>(ymd.month()) - 1]);
    name.erase(name.find_last_not_of(' ') + 1);
    ASSERT_EQ(dates.date_text, pad18(name + " " + std::to_string(static_cast<unsigned>(ymd.day())) + ", " +
                                     std::to_string(static_cast<int>(ymd.year()))));

    const Day held = *Day::from_mmddyy(mmddyy);
    ASSERT_TRUE(held.exists());
    // The day after 31 December 1999 falls in 2000, where mmddyy_of has no two-digit year. Only
    // its month and day are taken, and the year digits are written as 00 for that last day.
    ASSERT_EQ(held.next().mmddyy(),
              mmddyy_of(chr::year_month_day{day + chr::days{1}}).substr(0, 4) +
                  (day == last ? "00" : mmddyy_of(chr::year_month_day{day + chr::days{1}}).substr(4)));
    ASSERT_EQ(held.previous().mmddyy(), mmddyy_of(chr::year_month_day{day - chr::days{1}}));
    const RealDate real = held.real();
    ASSERT_EQ(chr::year_month_day(chr::year{real.year}, chr::month{static_cast<unsigned>(real.month)},
                                  chr::day{static_cast<unsigned>(real.day)}),
              ymd);
    ASSERT_EQ(real.weekday(), civil_weekday);
    ++checked;
  }
  // Ten years of 365 days plus the leap days of 1992 and 1996. The count also catches a loop that
  // ran short.
  EXPECT_EQ(checked, 3652);
}

struct WeekCase {
  const char* id;
  const char* selected;
  int selected_weekday;
  std::array<const char*, 7> week;
};

// The expected week starts on the Sunday on or before the selected day. In 7.2, 27 February 1992
// is a Thursday, weekday 5, so the week starts four days earlier on the 23rd and ends on the leap
// day.
const WeekCase kWeekCases[] = {
    {"7.1 across the decade start",
     "010390",
     4,
     {"123189", "010190", "010290", "010390", "010490", "010590", "010690"}},
    {"7.2 leap February",
     "022792",
     5,
     {"022392", "022492", "022592", "022692", "022792", "022892", "022992"}},
    {"7.3 after leap February",
     "030292",
     2,
     {"030192", "030292", "030392", "030492", "030592", "030692", "030792"}},
    {"7.4 across the decade end",
     "122999",
     4,
     {"122699", "122799", "122899", "122999", "123099", "123199", "010100"}},
    {"7.5 Saturday selected",
     "010690",
     7,
     {"123189", "010190", "010290", "010390", "010490", "010590", "010690"}},
    {"7.6 Sunday selected, month end",
     "093090",
     1,
     {"093090", "100190", "100290", "100390", "100490", "100590", "100690"}},
    {"7.7 back across a year into a leap year",
     "010297",
     5,
     {"122996", "123096", "123196", "010197", "010297", "010397", "010497"}},
};

TEST(DatesWeek, WeekTables) {
  for (const auto& c : kWeekCases) {
    SCOPED_TRACE(c.id);
    CalendarDates dates;
    dates.working = c.selected;
    ASSERT_TRUE(dates.recompute(RecomputeStage::Full));
    ASSERT_EQ(dates.selected_weekday, c.selected_weekday);
    dates.working = "070490";  // the week features borrow the working date
    dates.build_week();
    for (std::size_t slot = 0; slot < 7; ++slot) {
      EXPECT_EQ(dates.week[slot].mmddyy(), c.week[slot]) << "slot " << slot + 1;
    }
    // The working date comes back as the selected day, not as the 070490 it held before the call,
    // so callers cannot keep an unrelated working date across build_week.
    EXPECT_EQ(dates.working, c.selected);
  }
}

// Weekday 0 is outside 1 to 7, so the weekday has to be worked out from the date. 3 January 1990
// is a Wednesday, weekday 4, which puts it in slot 3 and the first slot three days earlier, in
// 1989.
TEST(DatesWeek, BadSelectedWeekdayIsTakenFromTheDate) {
  CalendarDates dates;
  dates.selected = Day(90, 1, 3);
  dates.selected_weekday = 0;
  dates.build_week();
  EXPECT_EQ(dates.week[0].mmddyy(), "123189");
  EXPECT_EQ(dates.week[3].mmddyy(), "010390");
  EXPECT_EQ(dates.week[6].mmddyy(), "010690");
}

TEST(DatesText, DateTextOfAnyDate) {
  EXPECT_EQ(date_text_of("093090"), "SEPTEMBER 30, 1990");
  EXPECT_EQ(date_text_of("123189"), pad18("DECEMBER 31, 1989"));
  EXPECT_EQ(date_text_of("130590"), pad18("JANUARY 5, 1990"));
}

// The key puts the year first, so the working date 123189 becomes 891231.
TEST(DatesKeys, TheKeyOfTheWorkingDate) {
  CalendarDates dates;
  dates.working = "123189";
  EXPECT_EQ(dates.key(), "891231");
  dates.working = "130590";  // the month guarded, as the recompute guards it
  EXPECT_EQ(dates.key(), "900105");
}

// The clock supplies YYMMDD and the working date is MMDDYY, so today has to move the year digits
// to the end. The text is checked only after a recompute of the new working date.
TEST(DatesClock, TodayTakesTheClockDate) {
  CalendarDates dates;
  dates.today(FixedClock("240315"));
  EXPECT_EQ(dates.working, "031524");
  ASSERT_TRUE(dates.recompute(RecomputeStage::Full));
  EXPECT_EQ(dates.date_text, pad18("MARCH 15, 1924"));

  dates.today(FixedClock("900101"));
  EXPECT_EQ(dates.working, "010190");
}

// The system clock in UTC against the standard clock, read on both sides in
// case the day turns over in between.
TEST(DatesClock, SystemClockGivesTheLocalDate) {
  const char* old_tz = std::getenv("TZ");
  // The old value is copied because the pointer from getenv may stop being valid once setenv
  // changes the variable. The optional keeps an unset variable apart from an empty one, so the
  // right state can be restored.
  const std::optional<std::string> saved = old_tz ? std::optional<std::string>(old_tz) : std::nullopt;
  setenv("TZ", "UTC", 1);
  tzset();

  auto civil_today = [] {
    const chr::year_month_day ymd{chr::floor<chr::days>(chr::system_clock::now())};
    int years = static_cast<int>(ymd.year()) - 1900;
    // From 2000 on the difference reaches 100 and is brought back to two digits: 2024 gives 124,
    // then 24.
    if (years >= 100) years -= 100;
    return two_digits(years) + two_digits(static_cast<int>(static_cast<unsigned>(ymd.month()))) +
           two_digits(static_cast<int>(static_cast<unsigned>(ymd.day())));
  };
  const std::string before = civil_today();
  const std::string got = SystemClock().today().key();
  const std::string after = civil_today();

  // The time zone is put back before the expectation, so that later tests in the same process do
  // not run under UTC.
  if (saved) {
    setenv("TZ", saved->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();

  EXPECT_TRUE(got == before || got == after) << got << " vs " << before;
}

}  // namespace
}  // namespace kivo::calendar
