// Calendar dates: two-digit text fields, the one-day steps, the week of a
// date and the date recompute; see dates.h.
//
// Dates arrive from screens and files as text, so every field is read with
// `two_digit_value`, which refuses anything but two digits. A date whose
// fields are not digits never crashes anything: the steps leave it as it
// is, and the recompute reports its day of year as out of range.
#include "calendar/dates.h"

#include <ctime>

namespace kivo::calendar {

namespace {

constexpr std::size_t kDateLength = 6;
constexpr std::size_t kDateWorkLength = 40;
constexpr int kLastDayOfYear = 366;

// A date field of two characters at `pos`, spaces where the text is short.
std::string field_at(std::string_view date, std::size_t pos) {
  std::string out(2, ' ');
  for (std::size_t i = 0; i < 2; ++i) {
    if (pos + i < date.size()) out[i] = date[pos + i];
  }
  return out;
}

int month_number(std::string_view mm) {
  const int m = two_digit_value(mm);
  return (m >= 1 && m <= 12) ? m : -1;
}

// Months below "01" or above "12" fall back to January. The text compare
// alone lets a few non-digit months through ("1 " sorts between "01" and
// "12"), so those fall back too.
std::string guarded_month(std::string mm) {
  if (mm < "01" || mm > "12" || month_number(mm) < 0) return "01";
  return mm;
}

// The January-1 weekday of a year, by the year's last digit; a non-digit
// counts as 0.
int jan1_weekday(std::string_view yy) {
  const char last = yy.size() == 2 ? yy[1] : '0';
  const int pos = (last >= '0' && last <= '9') ? last - '0' : 0;
  return kJan1Weekdays[static_cast<std::size_t>(pos)] - '0';
}

// Day of year of a guarded month; -1 when the day is not two digits.
int day_of_year_of(int month, std::string_view dd, bool leap) {
  const int day = two_digit_value(dd);
  if (day < 0) return -1;
  int total = day;
  for (int m = 1; m < month; ++m) total += days_in_month(two_digits(m), leap);
  return total;
}

int weekday_of(std::string_view yy, int day_of_year) {
  const int offset = (jan1_weekday(yy) - 1) + (day_of_year - 1);
  return ((offset % 7) + 7) % 7 + 1;
}

std::string five_digits(int value) {
  if (value < 0) value = 0;
  std::string out(5, '0');
  for (std::size_t i = 5; i-- > 0 && value > 0; value /= 10) {
    out[i] = static_cast<char>('0' + value % 10);
  }
  return out;
}

// The raw text (month name, day with a leading zero blanked, ", 19", year)
// with every run of spaces cut to its first space, cut or padded to 18.
std::string make_date_text(std::string_view mm, std::string_view dd, std::string_view yy) {
  std::string raw(kMonthNames[static_cast<std::size_t>(month_number(mm) - 1)]);
  raw += ' ';
  raw += dd[0] == '0' ? ' ' : dd[0];
  raw += dd[1];
  raw += ", 19";
  raw += yy;
  raw.resize(kDateWorkLength, ' ');

  std::string collapsed;
  char previous = '\0';
  for (const char c : raw) {
    if (!(c == ' ' && previous == ' ')) collapsed += c;
    previous = c;
  }
  collapsed.resize(kDateTextWidth, ' ');
  return collapsed;
}

struct StepDate {
  int mm;
  int dd;
  int yy;
};

// The fields of a date the steps can work on: six characters, all digits,
// a real month.
bool step_fields(std::string_view mmddyy, StepDate& out) {
  if (mmddyy.size() != kDateLength) return false;
  out.mm = month_number(mmddyy.substr(0, 2));
  out.dd = two_digit_value(mmddyy.substr(2, 2));
  out.yy = two_digit_value(mmddyy.substr(4, 2));
  return out.mm > 0 && out.dd >= 0 && out.yy >= 0;
}

std::string step_text(const StepDate& d) { return two_digits(d.mm) + two_digits(d.dd) + two_digits(d.yy); }

}  // namespace

bool is_leap(std::string_view yy) {
  const int value = two_digit_value(yy);
  return value >= 0 && value % 4 == 0;
}

int days_in_month(std::string_view mm, bool leap) {
  const int m = month_number(mm);
  if (m < 0) return 0;
  if (m == 2 && leap) return 29;
  return kMonthDays[static_cast<std::size_t>(m - 1)];
}

std::string two_digits(int value) {
  value = ((value % 100) + 100) % 100;
  return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

int two_digit_value(std::string_view text) {
  if (text.size() != 2) return -1;
  const char a = text[0];
  const char b = text[1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
  return (a - '0') * 10 + (b - '0');
}

void day_back(std::string& mmddyy) {
  StepDate d{};
  if (!step_fields(mmddyy, d)) return;
  d.dd -= 1;
  if (d.dd <= 0) {
    d.mm -= 1;
    if (d.mm == 0) {
      d.mm = 12;
      d.yy = (d.yy + 99) % 100;
    }
    d.dd = days_in_month(two_digits(d.mm), is_leap(two_digits(d.yy)));
  }
  mmddyy = step_text(d);
}

void day_forward(std::string& mmddyy) {
  StepDate d{};
  if (!step_fields(mmddyy, d)) return;
  d.dd += 1;
  if (d.dd > days_in_month(two_digits(d.mm), is_leap(two_digits(d.yy)))) {
    d.dd = 1;
    d.mm += 1;
    if (d.mm == 13) {
      d.mm = 1;
      d.yy = (d.yy + 1) % 100;
    }
  }
  mmddyy = step_text(d);
}

std::string date_key(std::string_view mmddyy) {
  return field_at(mmddyy, 4) + field_at(mmddyy, 0) + field_at(mmddyy, 2);
}

std::string date_from_key(std::string_view yymmdd) {
  return field_at(yymmdd, 2) + field_at(yymmdd, 4) + field_at(yymmdd, 0);
}

std::string SystemClock::today_yymmdd() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // Without a clock there is nothing better than the first day of the decade.
  if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr) {
    return "900101";
  }
  // Years from 2000 on drop a further hundred; two_digits keeps any year
  // beyond to two digits as well.
  int years = local.tm_year;
  if (years >= 100) years -= 100;
  return two_digits(years) + two_digits(local.tm_mon + 1) + two_digits(local.tm_mday);
}

void CalendarDates::today(const Clock& clock) { working = date_from_key(clock.today_yymmdd()); }

bool CalendarDates::recompute(RecomputeStage stage) {
  if (working.size() != kDateLength) working.resize(kDateLength, ' ');
  const std::string mm = guarded_month(working.substr(0, 2));
  working.replace(0, 2, mm);
  const std::string dd = working.substr(2, 2);
  const std::string yy = working.substr(4, 2);

  date_text = make_date_text(mm, dd, yy);
  leap = is_leap(yy);
  if (stage == RecomputeStage::WeekGrid) return true;

  const int day = day_of_year_of(month_number(mm), dd, leap);
  day_of_year = five_digits(day);
  if (day < 1 || day > kLastDayOfYear) return false;

  const int wd = weekday_of(yy, day);
  day_name = kDayNames[static_cast<std::size_t>(wd - 1)];
  if (stage == RecomputeStage::AppointmentList) return true;

  selected_weekday = wd;
  selected = working;
  return true;
}

int CalendarDates::weekday() const {
  const std::string mm = guarded_month(field_at(working, 0));
  const std::string yy = field_at(working, 4);
  const int day = day_of_year_of(month_number(mm), field_at(working, 2), is_leap(yy));
  return weekday_of(yy, day);
}

void CalendarDates::build_week() {
  int own = selected_weekday;
  if (own < 1 || own > 7) {
    CalendarDates probe;
    probe.working = selected;
    own = probe.weekday();
  }
  std::string date = selected;
  for (int w = own; w != 1;) {
    --w;
    day_back(date);
    week[static_cast<std::size_t>(w - 1)] = date;
  }
  date = selected;
  for (int w = own; w != 7;) {
    ++w;
    day_forward(date);
    week[static_cast<std::size_t>(w - 1)] = date;
  }
  week[static_cast<std::size_t>(own - 1)] = selected;
  working = selected;
}

std::string date_text_of(std::string_view mmddyy) {
  const std::string mm = guarded_month(field_at(mmddyy, 0));
  return make_date_text(mm, field_at(mmddyy, 2), field_at(mmddyy, 4));
}

}  // namespace kivo::calendar
