// Calendar dates: the working date and the date recompute.
//
// Dates are held as two-digit text fields: the working date and the dates of
// a week as MMDDYY, the clock and the file keys as YYMMDD. The year digits
// are the year less 1900 and are always shown after "19". The date recompute
// derives the date text, day name, day of year and leap status of the
// working date, as the screens show them. Year digits outside 90-99 (a clock
// in another century, a step across the decade's ends) take their weekdays
// from the January-1 table by their last digit, like any other year.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "text/fixed_text.h"

namespace kivo::calendar {

// Where the date recompute stops. The week-grid stage stops once the date
// text and leap status are made, the appointment-list stage once the day
// name is made; Full also takes the selected date.
enum class RecomputeStage { WeekGrid, AppointmentList, Full };

inline constexpr std::string_view kJan1Weekdays = "2346712456";
inline constexpr std::array<std::string_view, 7> kDayNames = {
    "SUNDAY   ", "MONDAY   ", "TUESDAY  ", "WEDNESDAY", "THURSDAY ", "FRIDAY   ", "SATURDAY "};
inline constexpr std::array<std::string_view, 12> kMonthNames = {
    "JANUARY  ", "FEBRUARY ", "MARCH    ", "APRIL    ", "MAY      ", "JUNE     ",
    "JULY     ", "AUGUST   ", "SEPTEMBER", "OCTOBER  ", "NOVEMBER ", "DECEMBER "};
inline constexpr std::array<int, 12> kMonthDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The leap test of two year digits: divisible by 4 ("00" included).
bool is_leap(std::string_view yy);
// Days in month `mm` ("01".."12") of a year with the given leap status.
int days_in_month(std::string_view mm, bool leap);

// "01".."99" style two-digit text of 0..99.
std::string two_digits(int value);
// The value of two digit characters (as text compares: "1 " is not a number, gives -1).
int two_digit_value(std::string_view text);

// Steps MMDDYY one day back or forward in place, across month and year ends
// ("010190" back gives "123189"; "123199" forward gives "010100").
void day_back(std::string& mmddyy);
void day_forward(std::string& mmddyy);

// The YYMMDD key of an MMDDYY date.
std::string date_key(std::string_view mmddyy);
// The MMDDYY date of a YYMMDD key.
std::string date_from_key(std::string_view yymmdd);

// Today's date from the system clock as YYMMDD, year digits formed from the
// calendar year less 1900, less 100 more when that is 100 or more.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::string today_yymmdd() const = 0;
};

// Reads the C library clock (so faketime can set it).
class SystemClock : public Clock {
 public:
  std::string today_yymmdd() const override;
};

class FixedClock : public Clock {
 public:
  explicit FixedClock(std::string yymmdd) : yymmdd_(std::move(yymmdd)) {}
  std::string today_yymmdd() const override { return yymmdd_; }

 private:
  std::string yymmdd_;
};

inline constexpr std::size_t kDateTextWidth = 18;  // "SEPTEMBER 30, 1999"
inline constexpr std::size_t kDayNameWidth = 9;    // "WEDNESDAY"
using DateText = text::FixedText<kDateTextWidth>;
using DayName = text::FixedText<kDayNameWidth>;

// The dates the main program holds between screens.
struct CalendarDates {
  std::string working = "010190";  // MMDDYY
  DateText date_text;
  DayName day_name;
  std::string day_of_year = "00000";
  bool leap = false;
  std::string selected = "010190";    // MMDDYY, taken by the last full recompute
  int selected_weekday = 2;           // 1 Sunday .. 7 Saturday
  std::array<std::string, 7> week{};  // MMDDYY, Sunday first

  // Makes the clock's date the working date.
  void today(const Clock& clock);

  // Runs the recompute on the working date up to `stage`. Returns false when
  // the day of year falls outside 1-366 (the caller shows the day error);
  // the results made before the failure are kept.
  bool recompute(RecomputeStage stage);

  // Builds the week table of the selected date and puts the working date
  // back to the selected date.
  void build_week();

  // The weekday (1 Sunday .. 7 Saturday) of the working date, as the
  // recompute finds it.
  int weekday() const;

  std::string key() const { return date_key(working); }
};

// Date text (18 characters) of a date, as the recompute makes it.
std::string date_text_of(std::string_view mmddyy);

}  // namespace kivo::calendar
