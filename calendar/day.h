// A day of the calendar as one small value: two year digits, a month and a
// day, and every rule the programs have about dates.
//
// The calendar keeps a year as two digits. The screens show "19" before
// them and take a year's weekdays from the table of the 1990s by its last
// digit, whatever the digits are (a clock in 2024 gives "24", shown as
// 1924 with 1994's weekdays). The command-line tools, which speak to other
// programs, read the same digits as real years: 90-99 are 1990-1999, 00-89
// are 2000-2089. Both readings are here and nowhere else, as are the
// day's two text forms: its key YYMMDD (the calendar file's) and MMDDYY
// (the working date's).
//
// A Day holds any two-digit fields, as a date typed or read may have them
// (day 00, 31 April), and says with ok() whether it is a day the calendar
// stores. Text that is not six digits makes no Day at all. The one-day
// steps follow the screens: the year digits wrap, so one day back from
// 1 January 1990 gives year digits "89" and one day forward from
// 31 December 1999 gives "00".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::calendar {

inline constexpr std::array<std::string_view, 7> kDayNames = {
    "SUNDAY   ", "MONDAY   ", "TUESDAY  ", "WEDNESDAY", "THURSDAY ", "FRIDAY   ", "SATURDAY "};
inline constexpr std::array<std::string_view, 12> kMonthNames = {
    "JANUARY  ", "FEBRUARY ", "MARCH    ", "APRIL    ", "MAY      ", "JUNE     ",
    "JULY     ", "AUGUST   ", "SEPTEMBER", "OCTOBER  ", "NOVEMBER ", "DECEMBER "};

// The real years the two digits stand for outside the screens.
inline constexpr int kFirstRealYear = 1990;
inline constexpr int kLastRealYear = 2089;

// A date of the real calendar, as other programs read a day: the year in
// full, month 1-12, day 1-31.
struct RealDate {
  int year = 0;
  int month = 0;
  int day = 0;

  // The day after, in the real calendar (31 December 2089 is followed by
  // 1 January 2090, which no Day holds).
  RealDate next() const;
  // 1 Sunday .. 7 Saturday, the date's own.
  int weekday() const;
  // "19930505", the form iCalendar writes a date in, and back from it
  // (eight digits, or nothing).
  std::string text() const;
  static std::optional<RealDate> from_text(std::string_view yyyymmdd);

  friend bool operator==(const RealDate&, const RealDate&) = default;
};

class Day {
 public:
  // Year digits 00, month 00, day 00: no day the calendar stores.
  constexpr Day() = default;
  // Each field is kept as two digits, 0 to 99 (a value outside is taken
  // modulo 100).
  constexpr Day(int year_digits, int month, int day)
      : yy_(two_digit_field(year_digits)), mm_(two_digit_field(month)), dd_(two_digit_field(day)) {}

  // The Day a key YYMMDD or a date MMDDYY writes, or nothing when the text
  // is not six digits.
  static std::optional<Day> from_key(std::string_view yymmdd);
  static std::optional<Day> from_mmddyy(std::string_view mmddyy);
  // The Day of a real date of 1990-2089, or nothing for any other.
  static std::optional<Day> from_real(const RealDate& date);

  constexpr int year_digits() const { return yy_; }
  constexpr int month() const { return mm_; }
  constexpr int day() const { return dd_; }

  // A day the calendar stores: month 1-12 and a day of that month,
  // 29 February counting in every year (Change the date checks the day
  // against the year before the new one is typed).
  bool ok() const;
  // ok(), and 29 February only in a leap year: a day of the real calendar.
  bool exists() const;

  std::string key() const;     // YYMMDD
  std::string mmddyy() const;  // MMDDYY

  // The screens' reading of the year: "19" and the two digits ("1993",
  // "1924" for a clock in 2024).
  std::string shown_year() const;
  // Leap when the two digits divide by 4 ("00" does).
  bool leap() const;
  // The day's number plus the days of the months before it, February
  // counting 29 in a leap year; a month outside 1-12 counts as January.
  int day_of_year() const;
  // 1 Sunday .. 7 Saturday: the January-1 weekday of the 1990s year with
  // the same last digit, counted on by day_of_year(). A day past its
  // month's end takes the weekday of the day that far into the year.
  int weekday() const;
  std::string_view day_name() const { return kDayNames[static_cast<std::size_t>(weekday() - 1)]; }

  // One day forward and back across month and year ends, the year digits
  // wrapping from 99 to 00 and back. A day past its month's end steps on
  // from where it stands; a Day whose month is outside 1-12 stays as it is.
  Day next() const;
  Day previous() const;
  // Sunday to Saturday of the week that holds the day, by weekday().
  std::array<Day, 7> week() const;

  // The exchange's reading of the year: 90-99 are 1990-1999, 00-89 are
  // 2000-2089.
  int real_year() const;
  RealDate real() const { return RealDate{real_year(), month(), day()}; }

  friend bool operator==(const Day&, const Day&) = default;

 private:
  static constexpr std::uint8_t two_digit_field(int value) {
    return static_cast<std::uint8_t>(((value % 100) + 100) % 100);
  }

  std::uint8_t yy_ = 0;
  std::uint8_t mm_ = 0;
  std::uint8_t dd_ = 0;
};

// "00".."99", the two-digit text of 0..99 (taken modulo 100).
std::string two_digits(int value);

// The working date as the screens hold it is MMDDYY text as typed, whose
// fields need not be digits. The month guard: a month field other than
// "01".."12" becomes "01"; the text is cut or padded to six characters.
std::string with_month_guarded(std::string_view mmddyy);
// The date text of such a text, 18 characters ("MAY 5, 1993"): the
// guarded month's name, the day with a leading zero dropped, ", 19" and the
// year digits, each field shown as its characters stand.
std::string date_text_of(std::string_view mmddyy);

}  // namespace kivo::calendar
