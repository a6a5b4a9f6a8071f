// The day key rule, the lines of a day text and what they mean; see
// day_lines.h.
#include "calendar/day_lines.h"

#include <algorithm>

#include "calendar/dates.h"

namespace kivo::calendar {

namespace {

bool valid_line(int n) { return n >= 1 && n <= kLinesPerDay; }

std::size_t line_offset(int n) {
  return static_cast<std::size_t>(kLineWidth) * static_cast<std::size_t>(n - 1);
}

// Where the first appointment tag stands in the line's 40 characters.
std::size_t tag_position(std::string_view line) {
  return line.substr(0, static_cast<std::size_t>(kLineWidth)).find(kAppointmentTag);
}

}  // namespace

base::Result<> check_day_key(std::string_view key) {
  const bool digits = key.size() == kDayKeyLength &&
                      std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) return base::Result<>::failed("the key is not six digits");
  const std::string_view yy = key.substr(0, 2), mm = key.substr(2, 2), dd = key.substr(4, 2);
  const int month = two_digit_value(mm);
  if (month < 1 || month > 12) return base::Result<>::failed("there is no month " + std::string(mm));
  const int day = two_digit_value(dd);
  if (day < 1 || day > days_in_month(mm, true)) {
    return base::Result<>::failed("month " + std::string(mm) + " of 19" + std::string(yy) + " has no day " +
                                  std::string(dd));
  }
  return base::Result<>::done();
}

base::Result<> check_real_date(std::string_view key) {
  base::Result<> day = check_day_key(key);
  if (day.ok() && key.substr(2) == "0229" && !is_leap(key.substr(0, 2))) {
    return base::Result<>::failed("month 02 of 19" + std::string(key.substr(0, 2)) + " has no day 29");
  }
  return day;
}

std::string_view day_line(std::string_view text, int n) {
  if (!valid_line(n)) return {};
  const std::size_t offset = line_offset(n);
  if (offset >= text.size()) return {};
  return text.substr(offset, static_cast<std::size_t>(kLineWidth));
}

void set_day_line(std::string& text, int n, std::string_view line) {
  if (!valid_line(n)) return;
  if (text.size() < kDayTextLength) text.resize(kDayTextLength, ' ');
  const auto width = static_cast<std::size_t>(kLineWidth);
  text.replace(line_offset(n), width, text::fit(line, width));
}

bool is_appointment_line(std::string_view line) { return tag_position(line) != std::string_view::npos; }

std::string_view appointment_text(std::string_view line) {
  const std::size_t tag = tag_position(line);
  if (tag == std::string_view::npos) return line;
  return line.substr(tag + kAppointmentTag.size());
}

std::string appointment_line_of(std::string_view text) {
  std::string line = std::string(kAppointmentTag) + " ";
  line.append(text);
  if (line.size() > static_cast<std::size_t>(kLineWidth)) line.resize(static_cast<std::size_t>(kLineWidth));
  return line;
}

HalfHour line_half_hour(int line_number) {
  return HalfHour{(line_number - 1) / 4, (line_number - 1) % 4 < 2 ? 0 : 30};
}

int first_line_of_half_hour(int hour, int minute) { return 4 * hour + (minute < 30 ? 1 : 3); }

std::string line_time(int line_number) {
  if (!valid_line(line_number)) return std::string(kLineTimeWidth, ' ');
  const HalfHour half = line_half_hour(line_number);
  const int hour = half.hour % 12 == 0 ? 12 : half.hour % 12;
  std::string time = hour >= 10 ? std::to_string(hour) : " " + std::to_string(hour);
  time += half.minute == 0 ? ":00" : ":30";
  time += half.hour < 12 ? "AM" : "PM";
  return time;
}

}  // namespace kivo::calendar
