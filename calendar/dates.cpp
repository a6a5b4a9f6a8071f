// The working date, the week of the selected date, the date recompute and
// the system clock; see dates.h.
//
// The working date arrives from screens as text, so the recompute reads it
// through calendar/day.h: a date whose fields are not digits never crashes
// anything, it shows as its characters stand and the recompute reports its
// day of year as out of range.
#include "calendar/dates.h"

#include <ctime>

namespace kivo::calendar {

namespace {

constexpr int kLastDayOfYear = 366;

std::string five_digits(int value) {
  if (value < 0) value = 0;
  std::string out(5, '0');
  for (std::size_t i = 5; i-- > 0 && value > 0; value /= 10) {
    out[i] = static_cast<char>('0' + value % 10);
  }
  return out;
}

}  // namespace

Day SystemClock::today() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // Without a clock there is nothing better than the first day of the decade.
  if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr) return Day(90, 1, 1);
  // Years from 2000 on drop a further hundred; a Day keeps any year beyond
  // to two digits as well.
  int years = local.tm_year;
  if (years >= 100) years -= 100;
  return Day(years, local.tm_mon + 1, local.tm_mday);
}

void CalendarDates::today(const Clock& clock) { working = clock.today().mmddyy(); }

bool CalendarDates::recompute(RecomputeStage stage) {
  working = with_month_guarded(working);
  const std::optional<Day> day = Day::from_mmddyy(working);

  date_text = date_text_of(working);
  leap = day && day->leap();
  if (stage == RecomputeStage::WeekGrid) return true;

  const int number = day ? day->day_of_year() : 0;
  day_of_year = five_digits(number);
  if (number < 1 || number > kLastDayOfYear) return false;

  const int wd = day->weekday();
  day_name = day->day_name();
  if (stage == RecomputeStage::AppointmentList) return true;

  selected_weekday = wd;
  selected = *day;
  return true;
}

void CalendarDates::build_week() {
  week = selected.week();
  working = selected.mmddyy();
}

}  // namespace kivo::calendar
