// Calendar dates: the working date, the date recompute and the clock.
//
// The working date is held as the screens hold it, MMDDYY text; every
// rule about the day it names is calendar/day.h's. The date recompute
// derives the date text, day name, day of year and leap status of the
// working date, as the screens show them; a working date that is not six
// digits (once its month is guarded) has no day of the year and fails it.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "calendar/day.h"
#include "text/fixed_text.h"

namespace kivo::calendar {

// Where the date recompute stops. The week-grid stage stops once the date
// text and leap status are made, the appointment-list stage once the day
// name is made; Full also takes the selected date.
enum class RecomputeStage { WeekGrid, AppointmentList, Full };

// Today's date from the system clock, year digits formed from the calendar
// year less 1900, less 100 more when that is 100 or more.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Day today() const = 0;
};

// Reads the C library clock (so faketime can set it).
class SystemClock : public Clock {
 public:
  Day today() const override;
};

class FixedClock : public Clock {
 public:
  explicit FixedClock(Day today) : today_(today) {}
  // The day of a key YYMMDD; text that is not six digits gives Day(), which
  // the recompute refuses.
  explicit FixedClock(std::string_view yymmdd) : today_(Day::from_key(yymmdd).value_or(Day())) {}
  Day today() const override { return today_; }

 private:
  Day today_;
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
  Day selected{90, 1, 1};     // taken by the last full recompute
  int selected_weekday = 2;   // 1 Sunday .. 7 Saturday
  std::array<Day, 7> week{};  // Sunday first

  // Makes the clock's date the working date.
  void today(const Clock& clock);

  // Runs the recompute on the working date up to `stage`. Returns false when
  // the day of year falls outside 1-366 (the caller shows the day error);
  // the results made before the failure are kept.
  bool recompute(RecomputeStage stage);

  // Builds the week table of the selected date and puts the working date
  // back to the selected date.
  void build_week();

  // The day the working date names, its month guarded as the recompute
  // guards it; Day() when it is not six digits.
  Day working_day() const { return Day::from_mmddyy(with_month_guarded(working)).value_or(Day()); }
  // The weekday (1 Sunday .. 7 Saturday) of the working date, as the
  // recompute finds it.
  int weekday() const { return working_day().weekday(); }

  std::string key() const { return working_day().key(); }
};

}  // namespace kivo::calendar
