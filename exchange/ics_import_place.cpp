// The placing of an imported line into its day; see ics_import_place.h.
#include "exchange/ics_import_place.h"

#include <algorithm>
#include <cstring>

#include "calendar/day_lines.h"

namespace kivo::exchange {

namespace {

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Most lines of a day are blank, and one comparison tells.
bool is_blank(std::string_view text) {
  static const std::string kBlankLine(calendar::kLineWidth, ' ');
  if (text.size() <= kBlankLine.size()) return std::memcmp(text.data(), kBlankLine.data(), text.size()) == 0;
  return text.find_first_not_of(' ') == std::string_view::npos;
}

// The same appointment however its line is spaced: "A-   Dentist" is
// "A- Dentist".
bool same_text(std::string_view held, std::string_view wanted, std::string_view wanted_text) {
  held = trimmed(held);
  if (held == wanted) return true;
  return calendar::is_appointment_line(held) && trimmed(calendar::appointment_text(held)) == wanted_text;
}

}  // namespace

int same_appointment_line(std::string_view day_text, int first, std::string_view line) {
  const std::string_view wanted = trimmed(line);
  const std::string_view wanted_text = trimmed(calendar::appointment_text(wanted));
  first = std::clamp(first, 1, calendar::kLinesPerDay);
  const int half_end = std::min(first + 1, calendar::kLinesPerDay);
  bool full = true;
  for (int n = first; n <= half_end; ++n) {
    const std::string_view held = calendar::day_line(day_text, n);
    if (is_blank(held)) {
      full = false;
    } else if (same_text(held, wanted, wanted_text)) {
      return n;
    }
  }
  // Only a full half hour sends a line further down, into the first blank
  // line after it: what stands past that blank line came from elsewhere.
  for (int n = half_end + 1; full && n <= calendar::kLinesPerDay; ++n) {
    const std::string_view held = calendar::day_line(day_text, n);
    if (is_blank(held)) break;
    if (same_text(held, wanted, wanted_text)) return n;
  }
  return 0;
}

Placed place_appointment(std::string& day_text, int first, std::string_view line, int own_line) {
  first = std::clamp(first, 1, calendar::kLinesPerDay);
  if (const int there = same_appointment_line(day_text, first, line); there != 0)
    return {Placement::AlreadyThere, there};
  int from = first;
  if ((own_line == first || own_line == first + 1) && is_blank(calendar::day_line(day_text, own_line)))
    from = own_line;
  for (int n = from; n <= calendar::kLinesPerDay; ++n) {
    if (is_blank(calendar::day_line(day_text, n))) {
      calendar::set_day_line(day_text, n, line);
      return {n <= first + 1 ? Placement::Added : Placement::Moved, n};
    }
  }
  return {Placement::NoRoom, 0};
}

}  // namespace kivo::exchange
