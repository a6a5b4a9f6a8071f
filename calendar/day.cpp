// The day value and its rules; see day.h.
//
// The only unit that reads a date's text by position: the three two-digit
// fields of a key and of a working date are cut here, once, and every
// other unit asks a Day.
#include "calendar/day.h"

#include <chrono>

#include "text/fixed_text.h"

namespace kivo::calendar {

namespace {

constexpr std::size_t kDateLength = 6;
constexpr std::size_t kDateWorkLength = 40;
constexpr std::size_t kDateTextWidth = 18;
// What the screens show before a year's two digits.
constexpr std::string_view kCentury = "19";

// The weekday (1 Sunday .. 7 Saturday) of 1 January 1990 .. 1999, by the
// year's last digit.
constexpr std::string_view kJan1Weekdays = "2346712456";
constexpr std::array<int, 12> kMonthDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool month_in_year(int month) { return month >= 1 && month <= 12; }

int days_in_month(int month, bool leap) {
  if (!month_in_year(month)) return 0;
  if (month == 2 && leap) return 29;
  return kMonthDays[static_cast<std::size_t>(month - 1)];
}

// The two characters at `pos` of a date text, spaces where it is short.
std::string field_at(std::string_view date, std::size_t pos) {
  std::string out(2, ' ');
  for (std::size_t i = 0; i < 2; ++i) {
    if (pos + i < date.size()) out[i] = date[pos + i];
  }
  return out;
}

// The value of the `count` digits at `at`; nothing when any is no digit or
// the text is short.
std::optional<int> digits_value(std::string_view text, std::size_t at, std::size_t count = 2) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (const char c : text.substr(at, count)) {
    if (!text::is_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The Day of six digits whose year, month and day stand at the given places.
std::optional<Day> day_at(std::string_view text, std::size_t yy, std::size_t mm, std::size_t dd) {
  if (text.size() != kDateLength) return std::nullopt;
  const std::optional<int> year = digits_value(text, yy);
  const std::optional<int> month = digits_value(text, mm);
  const std::optional<int> day = digits_value(text, dd);
  if (!year || !month || !day) return std::nullopt;
  return Day(*year, *month, *day);
}

// The month of a working date's month field after the guard: 1 for
// anything but "01".."12".
int guarded_month(std::string_view mmddyy) {
  const std::optional<int> month = digits_value(field_at(mmddyy, 0), 0);
  return month && month_in_year(*month) ? *month : 1;
}

std::chrono::year_month_day civil(const RealDate& date) {
  return std::chrono::year_month_day{std::chrono::year{date.year},
                                     std::chrono::month{static_cast<unsigned>(date.month)},
                                     std::chrono::day{static_cast<unsigned>(date.day)}};
}

}  // namespace

RealDate RealDate::next() const {
  const std::chrono::year_month_day after{std::chrono::sys_days{civil(*this)} + std::chrono::days{1}};
  return RealDate{static_cast<int>(after.year()), static_cast<int>(static_cast<unsigned>(after.month())),
                  static_cast<int>(static_cast<unsigned>(after.day()))};
}

int RealDate::weekday() const {
  return static_cast<int>(std::chrono::weekday{std::chrono::sys_days{civil(*this)}}.c_encoding()) + 1;
}

std::string RealDate::text() const {
  std::string out = std::to_string(year);
  if (out.size() < 4) out.insert(0, 4 - out.size(), '0');
  return out + two_digits(month) + two_digits(day);
}

std::optional<RealDate> RealDate::from_text(std::string_view yyyymmdd) {
  if (yyyymmdd.size() != 8) return std::nullopt;
  const std::optional<int> year = digits_value(yyyymmdd, 0, 4);
  const std::optional<int> month = digits_value(yyyymmdd, 4);
  const std::optional<int> day = digits_value(yyyymmdd, 6);
  if (!year || !month || !day) return std::nullopt;
  return RealDate{*year, *month, *day};
}

std::optional<Day> Day::from_key(std::string_view yymmdd) { return day_at(yymmdd, 0, 2, 4); }

std::optional<Day> Day::from_mmddyy(std::string_view mmddyy) { return day_at(mmddyy, 4, 0, 2); }

std::optional<Day> Day::from_real(const RealDate& date) {
  if (date.year < kFirstRealYear || date.year > kLastRealYear) return std::nullopt;
  if (!month_in_year(date.month) || date.day < 1 || date.day > 31) return std::nullopt;
  const Day day(date.year % 100, date.month, date.day);
  if (!day.exists()) return std::nullopt;
  return day;
}

bool Day::ok() const { return dd_ >= 1 && dd_ <= days_in_month(mm_, true); }

bool Day::exists() const { return dd_ >= 1 && dd_ <= days_in_month(mm_, leap()); }

std::string Day::key() const { return two_digits(yy_) + two_digits(mm_) + two_digits(dd_); }

std::string Day::mmddyy() const { return two_digits(mm_) + two_digits(dd_) + two_digits(yy_); }

std::string Day::shown_year() const { return std::string(kCentury) + two_digits(yy_); }

bool Day::leap() const { return yy_ % 4 == 0; }

int Day::day_of_year() const {
  int total = dd_;
  for (int m = 1; m < mm_ && month_in_year(mm_); ++m) total += days_in_month(m, leap());
  return total;
}

int Day::weekday() const {
  const int jan1 = kJan1Weekdays[static_cast<std::size_t>(yy_ % 10)] - '0';
  return ((jan1 - 1) + (day_of_year() - 1) + 7) % 7 + 1;
}

Day Day::next() const {
  if (!month_in_year(mm_)) return *this;
  if (dd_ + 1 <= days_in_month(mm_, leap())) return Day(yy_, mm_, dd_ + 1);
  if (mm_ < 12) return Day(yy_, mm_ + 1, 1);
  return Day(yy_ + 1, 1, 1);
}

Day Day::previous() const {
  if (!month_in_year(mm_)) return *this;
  if (dd_ > 1) return Day(yy_, mm_, dd_ - 1);
  const int year = mm_ == 1 ? yy_ + 99 : yy_;  // wraps from 00 to 99
  const int month = mm_ == 1 ? 12 : mm_ - 1;
  return Day(year, month, days_in_month(month, Day(year, month, 1).leap()));
}

std::array<Day, 7> Day::week() const {
  std::array<Day, 7> week{};
  const int own = weekday();
  Day step = *this;
  for (int w = own; w > 1; --w) week[static_cast<std::size_t>(w - 2)] = step = step.previous();
  step = *this;
  for (int w = own; w < 7; ++w) week[static_cast<std::size_t>(w)] = step = step.next();
  week[static_cast<std::size_t>(own - 1)] = *this;
  return week;
}

int Day::real_year() const { return yy_ >= 90 ? 1900 + yy_ : 2000 + yy_; }

std::string two_digits(int value) {
  value = ((value % 100) + 100) % 100;
  return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

std::string with_month_guarded(std::string_view mmddyy) {
  std::string out(mmddyy.substr(0, kDateLength));
  out.resize(kDateLength, ' ');
  return out.replace(0, 2, two_digits(guarded_month(out)));
}

std::string date_text_of(std::string_view mmddyy) {
  const std::string dd = field_at(mmddyy, 2);
  std::string raw(kMonthNames[static_cast<std::size_t>(guarded_month(mmddyy) - 1)]);
  raw += ' ';
  raw += dd[0] == '0' ? ' ' : dd[0];
  raw += dd[1];
  raw += ", ";
  raw += kCentury;
  raw += field_at(mmddyy, 4);
  raw.resize(kDateWorkLength, ' ');

  // Every run of spaces is cut to its first space.
  std::string collapsed;
  char previous = '\0';
  for (const char c : raw) {
    if (!(c == ' ' && previous == ' ')) collapsed += c;
    previous = c;
  }
  collapsed.resize(kDateTextWidth, ' ');
  return collapsed;
}

}  // namespace kivo::calendar
