// The non-blank lines of a day and the trimmed text of an appointment; see
// day_entries.h.
#include "exchange/day_entries.h"

#include "calendar/day_lines.h"

namespace kivo::exchange {

// Splits stored day texts into entries and converts between day keys and real dates for the
// exchange code. Blank lines are dropped but the others keep their line number, from which callers
// derive the time. read_all_days loads whole records for callers that want all days at once.
std::vector<DayEntry> day_entries(std::string_view day_text) {
  std::vector<DayEntry> entries;
  for (int n = 1; n <= calendar::kLinesPerDay; ++n) {
    const std::string_view line = calendar::day_line(day_text, n);
    if (line.find_first_not_of(' ') == std::string_view::npos) continue;
    entries.push_back(DayEntry{n, std::string(line), calendar::is_appointment_line(line)});
  }
  return entries;
}

std::string trim_spaces(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

std::string appointment_summary(std::string_view line) {
  return trim_spaces(calendar::appointment_text(line));
}

base::Result<std::vector<Day>, store::FileStatus> read_all_days(calendar::CalendarFile& file) {
  std::vector<Day> days;
  const store::FileStatus status = file.scan("", [&days](const std::string& record) {
    Day day{record.substr(0, calendar::kDayKeyLength), record.substr(calendar::kDayKeyLength)};
    day.text.resize(calendar::kDayTextLength, ' ');
    days.push_back(std::move(day));
    return true;
  });
  // The scan ends at the end of the file, or at once on an empty one.
  if (status.at_end() || status.key_condition()) return days;
  return base::fail(status);
}

}  // namespace kivo::exchange
