// Tests of the day value: its two text forms, which days it holds, the
// screens' reading of the year (19YY, the weekdays of the 1990s), the
// one-day steps, and the exchange's real years, each a table of cases with
// an id; the real dates of 1990-2089 against the civil calendar; and what
// must not compile.
#include "calendar/day.h"

#include <gtest/gtest.h>

#include <chrono>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace kivo::calendar {
namespace {

namespace chr = std::chrono;

// A Day is built from text only by name, and is never taken for text, an
// int or a real date.
static_assert(!std::is_convertible_v<std::string, Day>);
// Stricter than the check above: even an explicit construction from text must not compile, so text
// has to go through from_key or from_mmddyy and the two digit orders cannot be confused.
static_assert(!std::is_constructible_v<Day, std::string_view>);
static_assert(!std::is_convertible_v<Day, std::string>);
static_assert(!std::is_convertible_v<Day, RealDate> && !std::is_convertible_v<RealDate, Day>);
// The two types read the year differently, so a direct comparison must not compile; code has to
// convert by real or from_real first.
static_assert(!std::equality_comparable_with<Day, RealDate>);
static_assert(!std::equality_comparable_with<Day, std::string>);
// Small and trivially copyable, so a Day can be passed by value and kept in arrays at no real
// cost.
static_assert(sizeof(Day) <= 4 && std::is_trivially_copyable_v<Day>);

// Reading text checks the digits and nothing else. Day 00 and month 13 come through as written and
// give the same text back; whether the day makes sense is a separate question for ok and exists.
TEST(DayText, KeyAndWorkingDateForms) {
  const struct {
    const char* id;
    const char* key;     // YYMMDD
    const char* mmddyy;  // the same day as a working date
    int yy, mm, dd;
  } cases[] = {
      {"1.1 a day of the decade", "910505", "050591", 91, 5, 5},
      {"1.2 year digits 00", "000101", "010100", 0, 1, 1},
      {"1.3 stepped back to 89", "891231", "123189", 89, 12, 31},
      {"1.4 day 00 is held as written", "900100", "010090", 90, 1, 0},
      {"1.5 month 13 is held as written", "901305", "130590", 90, 13, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const std::optional<Day> by_key = Day::from_key(c.key);
    const std::optional<Day> by_date = Day::from_mmddyy(c.mmddyy);
    ASSERT_TRUE(by_key && by_date);
    EXPECT_EQ(*by_key, *by_date);
    EXPECT_EQ(*by_key, Day(c.yy, c.mm, c.dd));
    EXPECT_EQ(by_key->key(), c.key);
    EXPECT_EQ(by_key->mmddyy(), c.mmddyy);
  }
}

TEST(DayText, TextThatIsNotSixDigitsIsNoDay) {
  // The slash and the colon are the characters just before 0 and just after 9 in ASCII, so they
  // catch a digit test that is off by one at either end. The last string holds bytes above 127,
  // which may be negative as plain char.
  for (const char* text : {"", "0505", "0101909", "1 0590", "01 590", "0101 A", " 10190", "01019A", "ABCDEF",
                           "0101/0", "0101:0", "\x7f\x80\xff\x01\x02\x03"}) {
    EXPECT_FALSE(Day::from_key(text)) << text;
    EXPECT_FALSE(Day::from_mmddyy(text)) << text;
  }
  EXPECT_EQ(two_digits(0), "00");
  EXPECT_EQ(two_digits(7), "07");
  EXPECT_EQ(two_digits(99), "99");
  // Negative values fold upwards: -1 becomes 99, just as 124 becomes 24 and 205 becomes 5. The
  // constructor thus never refuses a value, and a range check has to happen before it is called.
  EXPECT_EQ(Day(124, -1, 205), Day(24, 99, 5)) << "fields are kept modulo 100";
}

// ok is the looser rule, with 29 February allowed in any year; exists also asks for a leap year.
// In this table nothing exists without being ok, and a default Day is neither.
TEST(DayRules, WhichDaysTheCalendarStoresAndWhichAreReal) {
  const struct {
    const char* id;
    Day day;
    bool ok;
    bool exists;
  } cases[] = {
      {"2.1 a plain day", Day(93, 5, 5), true, true},
      {"2.2 31 January", Day(93, 1, 31), true, true},
      {"2.3 leap day", Day(92, 2, 29), true, true},
      {"2.4 leap day of 00", Day(0, 2, 29), true, true},
      {"2.5 29 February of a common year", Day(91, 2, 29), true, false},
      {"2.6 30 February", Day(92, 2, 30), false, false},
      {"2.7 31 April", Day(90, 4, 31), false, false},
      {"2.8 32 December", Day(91, 12, 32), false, false},
      {"2.9 day 00", Day(90, 1, 0), false, false},
      {"2.10 month 00", Day(90, 0, 5), false, false},
      {"2.11 month 13", Day(90, 13, 5), false, false},
      {"2.12 no day at all", Day(), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.day.ok(), c.ok);
    EXPECT_EQ(c.day.exists(), c.exists);
  }
}

// The screens read the year as 19YY and take its weekdays from the table of
// the 1990s by the last digit, whatever the digits are.
TEST(DayRules, TheScreensReadingOfTheYear) {
  // The leap flag and the starting weekday come from different sources and need not agree with any
  // real year. Digits 24 are leap by their own value, yet start on Saturday because their last
  // digit selects 1994.
  const struct {
    const char* id;
    int yy;
    bool leap;
    const char* jan1;  // the weekday of 1 January
    const char* shown;
  } cases[] = {
      {"3.1 1990", 90, false, "MONDAY   ", "1990"},
      {"3.2 1991", 91, false, "TUESDAY  ", "1991"},
      {"3.3 1992", 92, true, "WEDNESDAY", "1992"},
      {"3.4 1993", 93, false, "FRIDAY   ", "1993"},
      {"3.5 1994", 94, false, "SATURDAY ", "1994"},
      {"3.6 1995", 95, false, "SUNDAY   ", "1995"},
      {"3.7 1996", 96, true, "MONDAY   ", "1996"},
      {"3.8 1997", 97, false, "WEDNESDAY", "1997"},
      {"3.9 1998", 98, false, "THURSDAY ", "1998"},
      {"3.10 1999", 99, false, "FRIDAY   ", "1999"},
      {"3.11 clock 2024: 1994's start", 24, true, "SATURDAY ", "1924"},
      {"3.12 clock 2026: 1996's start", 26, false, "MONDAY   ", "1926"},
      {"3.13 stepped back to 89: 1999's start", 89, false, "FRIDAY   ", "1989"},
      {"3.14 stepped on to 00: 1990's start, leap", 0, true, "MONDAY   ", "1900"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const Day jan1(c.yy, 1, 1);
    EXPECT_EQ(jan1.leap(), c.leap);
    EXPECT_EQ(jan1.day_name(), c.jan1);
    EXPECT_EQ(jan1.shown_year(), c.shown);
    // The last day and 1 March together show that the leap day is counted, and counted in the
    // right place: 31 + 29 + 1 = 61 in a leap year, 60 otherwise.
    EXPECT_EQ(Day(c.yy, 12, 31).day_of_year(), c.leap ? 366 : 365);
    EXPECT_EQ(Day(c.yy, 3, 1).day_of_year(), c.leap ? 61 : 60);
  }
  // A day past its month's end counts on into the year; a month outside
  // 1-12 counts as January.
  EXPECT_EQ(Day(91, 2, 29).day_name(), Day(91, 3, 1).day_name());
  EXPECT_EQ(Day(91, 12, 32).day_of_year(), 366);
  EXPECT_EQ(Day(90, 13, 5).day_of_year(), 5);
  // With month 00 the weekday is that of the same day in January, so no month value reads outside
  // the month table.
  EXPECT_EQ(Day(90, 0, 5).weekday(), Day(90, 1, 5).weekday());
}

// Steps from a day that does not exist land on a real neighbour: from 29 February 1991, back gives
// the 28th and forward gives 1 March. A month outside 1 to 12 is the exception, where both steps
// return the day unchanged, so a loop that steps until it reaches a date would not end.
TEST(DaySteps, OneDayBackAndForward) {
  const struct {
    const char* id;
    const char* from;  // MMDDYY
    const char* back;
    const char* forward;
  } cases[] = {
      {"4.1 back from 1 January 1990 gives year digits 89", "010190", "123189", "010290"},
      {"4.2 forward from 31 December 1999 gives year digits 00", "123199", "123099", "010100"},
      {"4.3 year 00 back to 99", "010100", "123199", "010200"},
      {"4.4 into leap February", "030192", "022992", "030292"},
      {"4.5 into common February", "030191", "022891", "030291"},
      {"4.6 leap day", "022992", "022892", "030192"},
      {"4.7 end of common February", "022891", "022791", "030191"},
      {"4.8 end of a 30-day month", "043090", "042990", "050190"},
      {"4.9 year 24 is leap", "030124", "022924", "030224"},
      {"4.10 day past the month's end", "022991", "022891", "030191"},
      {"4.11 day 00", "010090", "123189", "010190"},
      {"4.12 bad month: left alone", "150190", "150190", "150190"},
      {"4.13 month 00: left alone", "000590", "000590", "000590"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The optional is used unchecked, which holds because each row is six digits; even month 15
    // reads as a Day.
    const Day from = *Day::from_mmddyy(c.from);
    EXPECT_EQ(from.previous().mmddyy(), c.back);
    EXPECT_EQ(from.next().mmddyy(), c.forward);
  }
}

// The first slot is Sunday and the day itself sits at its weekday less one. 29 February 1991 is
// day 60 of a year starting on Tuesday; 59 leaves remainder 3, so it is a Friday and sits in slot
// 5, with 1 March after it.
TEST(DaySteps, TheWeekOfADayRunsSundayToSaturday) {
  const struct {
    const char* id;
    Day day;
    const char* sunday;  // MMDDYY
    const char* saturday;
  } cases[] = {
      {"5.1 across the decade start", Day(90, 1, 3), "123189", "010690"},
      {"5.2 a Sunday", Day(90, 9, 30), "093090", "100690"},
      {"5.3 a Saturday", Day(90, 1, 6), "123189", "010690"},
      {"5.4 across the decade end", Day(99, 12, 29), "122699", "010100"},
      {"5.5 29 February of a common year is a Friday", Day(91, 2, 29), "022491", "030191"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const std::array<Day, 7> week = c.day.week();
    EXPECT_EQ(week.front().mmddyy(), c.sunday);
    EXPECT_EQ(week.back().mmddyy(), c.saturday);
    EXPECT_EQ(week[static_cast<std::size_t>(c.day.weekday() - 1)], c.day);
    // A week around a day that does not exist is no chain of next steps: 28 February 1991 steps to
    // 1 March, while the week has the 29th between them.
    if (!c.day.exists()) continue;
    for (std::size_t slot = 1; slot < 7; ++slot) EXPECT_EQ(week[slot - 1].next(), week[slot]) << slot;
  }
}

// The exchange reads the same two digits as real years 1990-2089.
TEST(DayReal, TheExchangesReadingOfTheYear) {
  // The year digits turn over at 90: 90 to 99 belong to the 1900s and 00 to 89 to the 2000s.
  // Digits 89 are therefore 2089 here, though the screens show 1989.
  const struct {
    const char* id;
    int yy;
    int real;
  } years[] = {
      {"6.1 first", 90, 1990},      {"6.2 last of the nineties", 99, 1999}, {"6.3 00 is 2000", 0, 2000},
      {"6.4 clock 2024", 24, 2024}, {"6.5 89 is 2089", 89, 2089},
  };
  for (const auto& c : years) EXPECT_EQ(Day(c.yy, 7, 4).real_year(), c.real) << c.id;

  // Real dates outside 1990 to 2089 give no Day, because their two digits would come back as a
  // different year. The rows with month 101 and day 105 guard the order of work: the Day
  // constructor folds modulo 100, so the ranges have to be checked before it is called.
  const struct {
    const char* id;
    RealDate date;
    const char* key;  // "" when no Day holds it
  } dates[] = {
      {"7.1 first day", {1990, 1, 1}, "900101"},
      {"7.2 last day", {2089, 12, 31}, "891231"},
      {"7.3 before the years", {1989, 12, 31}, ""},
      {"7.4 after the years", {2090, 1, 1}, ""},
      {"7.5 leap day of 2000", {2000, 2, 29}, "000229"},
      {"7.6 leap day of 2024", {2024, 2, 29}, "240229"},
      {"7.7 no leap day in 2023", {2023, 2, 29}, ""},
      {"7.8 31 April", {1993, 4, 31}, ""},
      {"7.9 month 13", {1993, 13, 1}, ""},
      {"7.10 month 101 is not month 1", {1993, 101, 1}, ""},
      {"7.11 day 105 is not day 5", {1993, 1, 105}, ""},
      {"7.12 day 0", {1993, 1, 0}, ""},
  };
  for (const auto& c : dates) {
    SCOPED_TRACE(c.id);
    const std::optional<Day> day = Day::from_real(c.date);
    EXPECT_EQ(day ? day->key() : "", c.key);
    if (day) {
      // Converting back must give the same four-digit year, which ties from_real to the range that
      // real_year can return.
      EXPECT_EQ(day->real(), c.date);
    }
  }

  // A RealDate is not bound to the years a Day can hold, so it can step past the end. The extra
  // parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ((RealDate{2089, 12, 31}.next()), (RealDate{2090, 1, 1})) << "past the last Day";
  EXPECT_EQ((RealDate{1999, 12, 31}.next()), (RealDate{2000, 1, 1}));
  EXPECT_EQ((RealDate{2000, 2, 28}.next()), (RealDate{2000, 2, 29}));
  EXPECT_EQ((RealDate{1993, 5, 5}.text()), "19930505");
  EXPECT_EQ(RealDate::from_text("20891231"), (RealDate{2089, 12, 31}));
  // The last two strings have the right length of eight, so a length check alone would let them
  // through.
  for (const char* text : {"", "1993050", "199305055", "1993-5-5", "19930a05"}) {
    EXPECT_FALSE(RealDate::from_text(text)) << text;
  }
}

// Every day the exchange speaks of, against the civil calendar: the Day of
// the real date, its key, its real date back, the real weekday and the day
// after.
TEST(DayReal, EveryDayOf1990To2089MatchesTheCivilCalendar) {
  const chr::sys_days first = chr::year{1990} / chr::January / 1;
  const chr::sys_days last = chr::year{2089} / chr::December / 31;
  int checked = 0;
  for (chr::sys_days d = first; d <= last; d += chr::days{1}) {
    const chr::year_month_day ymd{d};
    const chr::year_month_day after{d + chr::days{1}};
    const RealDate real{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                        static_cast<int>(static_cast<unsigned>(ymd.day()))};
    const std::optional<Day> day = Day::from_real(real);
    // This stops the test before the optional is used in the lines that follow.
    ASSERT_TRUE(day && day->exists()) << real.text();
    ASSERT_EQ(day->key(), two_digits(real.year % 100) + two_digits(real.month) + two_digits(real.day));
    ASSERT_EQ(Day::from_key(day->key()), day);
    ASSERT_EQ(day->real(), real);
    ASSERT_EQ(real.weekday(), static_cast<int>(chr::weekday{d}.c_encoding()) + 1) << real.text();
    // On the last pass the day after is 1 January 2090, which RealDate can hold although Day
    // cannot.
    ASSERT_EQ(real.next(), (RealDate{static_cast<int>(after.year()),
                                     static_cast<int>(static_cast<unsigned>(after.month())),
                                     static_cast<int>(static_cast<unsigned>(after.day()))}));
    ASSERT_EQ(RealDate::from_text(real.text()), real);
    ++checked;
  }
  // A hundred years of 365 days plus 25 leap days, from 1992 to 2088 in steps of four. The year
  // 2000 is among them, since it is divisible by 400.
  EXPECT_EQ(checked, 36525);
}

}  // namespace
}  // namespace kivo::calendar
