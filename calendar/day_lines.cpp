// The day key rule, the lines of a day text and what they mean; see
// day_lines.h.
#include "calendar/day_lines.h"

#include <optional>

#include "calendar/day.h"

namespace kivo::calendar {

namespace {

bool valid_line(int n) { return n >= 1 && n <= kLinesPerDay; }

std::size_t line_offset(int n) {
  return static_cast<std::size_t>(kLineWidth) * static_cast<std::size_t>(n - 1);
}

// Where the first appointment tag stands in the line's 40 characters.
std::size_t tag_position(std::string_view line) {
  // Cutting to 40 first means a tag with its "A" in column 40 and its "-" in column 41 does not
  // count.
  return line.substr(0, static_cast<std::size_t>(kLineWidth)).find(kAppointmentTag);
}

// Why a Day is not one the calendar stores (or, with `real`, no real date).
base::Result<> day_refused(const Day& day, bool real) {
  const std::string mm = two_digits(day.month());
  if (day.month() < 1 || day.month() > 12) return base::Result<>::failed("there is no month " + mm);
  if (!(real ? day.exists() : day.ok())) {
    return base::Result<>::failed("month " + mm + " of " + day.shown_year() + " has no day " +
                                two_digits(day.day()));
  }
  return base::Result<>::done();
}

}  // namespace

base::Result<> check_day_key(std::string_view key) {
  const std::optional<Day> day = Day::from_key(key);
  if (!day) return base::Result<>::failed("the key is not six digits");
  return day_refused(*day, false);
}

base::Result<> check_real_date(std::string_view key) {
  const std::optional<Day> day = Day::from_key(key);
  if (!day) return base::Result<>::failed("the key is not six digits");
  return day_refused(*day, true);
}

std::string_view day_line(std::string_view text, int n) {
  if (!valid_line(n)) return {};
  const std::size_t offset = line_offset(n);
  // A text that ends inside line n yields a line shorter than 40. The result is a view into the
  // text and must not outlive it.
  if (offset >= text.size()) return {};
  return text.substr(offset, static_cast<std::size_t>(kLineWidth));
}

void set_day_line(std::string& text, int n, std::string_view line) {
  if (!valid_line(n)) return;
  // Without this padding, replace would throw for a line that starts past the end of a short text.
  if (text.size() < kDayTextLength) text.resize(kDayTextLength, ' ');
  const auto width = static_cast<std::size_t>(kLineWidth);
  text.replace(line_offset(n), width, text::fit(line, width));
}

bool is_appointment_line(std::string_view line) { return tag_position(line) != std::string_view::npos; }

std::string_view appointment_text(std::string_view line) {
  const std::size_t tag = tag_position(line);
  if (tag == std::string_view::npos) return line;
  // The space after the tag stays: "A- John Jones" gives " John Jones".
  return line.substr(tag + kAppointmentTag.size());
}

std::string appointment_line_of(std::string_view text) {
  std::string line = std::string(kAppointmentTag) + " ";
  line.append(text);
  // The tag and space take three characters, so at most 37 of the text remain.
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
  // Hours 0 and 12 both show as 12, and 13 shows as 1.
  const int hour = half.hour % 12 == 0 ? 12 : half.hour % 12;
  std::string time = hour >= 10 ? std::to_string(hour) : " " + std::to_string(hour);
  time += half.minute == 0 ? ":00" : ":30";
  time += half.hour < 12 ? "AM" : "PM";
  return time;
}

}  // namespace kivo::calendar
