// The agenda's days and lines; see agenda.h.
#include "exchange/agenda.h"

#include "calendar/day_lines.h"
#include "text/cp437.h"

namespace kivo::exchange {

namespace {

// The agenda speaks real dates, as the export does: the year digits 90-99
// are 1990-1999, 00-89 are 2000-2089, and the weekday is that date's own
// (the screens show "19" before the digits and take the weekday from their
// table, which holds for the nineties only).
std::string heading_of(const calendar::Day& day) {
  const calendar::RealDate date = day.real();
  return trim_spaces(calendar::kDayNames[static_cast<std::size_t>(date.weekday() - 1)]) + " " +
         trim_spaces(calendar::kMonthNames[static_cast<std::size_t>(date.month - 1)]) + " " +
         std::to_string(date.day) + ", " + std::to_string(date.year);
}

}  // namespace

std::vector<calendar::Day> agenda_dates(const AgendaRequest& request) {
  std::vector<calendar::Day> dates;
  calendar::Day day = request.start;
  if (request.week) {
    for (int back = request.start.real().weekday(); back > 1; --back) day = day.previous();
    for (int i = 0; i < 7; ++i, day = day.next()) dates.push_back(day);
    return dates;
  }
  for (int i = 0; i < request.days; ++i, day = day.next()) dates.push_back(day);
  return dates;
}

std::vector<std::string> agenda_lines(const std::vector<calendar::Day>& dates, bool messages,
                                      const std::function<std::string(const std::string&)>& find) {
  std::vector<std::string> lines;
  for (const calendar::Day& date : dates) {
    const std::string text = find(date.key());
    std::vector<std::string> day;
    for (const DayEntry& entry : day_entries(text)) {
      if (!entry.appointment && !messages) continue;
      day.push_back(calendar::line_time(entry.line) + "  " + text::utf8_from_cp437(trim_spaces(entry.text)));
    }
    if (day.empty()) continue;
    if (dates.size() > 1) lines.push_back(heading_of(date));
    lines.insert(lines.end(), day.begin(), day.end());
  }
  return lines;
}

std::string week_heading(const std::vector<calendar::Day>& week_dates) {
  if (week_dates.empty()) return {};
  return "WEEK OF " + heading_of(week_dates.front()) + " TO " + heading_of(week_dates.back());
}

std::optional<calendar::Day> agenda_date(std::string_view mmddyy) {
  const std::optional<calendar::Day> day = calendar::Day::from_mmddyy(mmddyy);
  if (!day || !day->exists()) return std::nullopt;
  return day;
}

}  // namespace kivo::exchange
