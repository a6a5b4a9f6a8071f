// The agenda's days and lines; see agenda.h.
#include "exchange/agenda.h"

#include <chrono>

#include "calendar/dates.h"
#include "calendar/day_lines.h"
#include "text/cp437.h"

namespace kivo::exchange {

namespace {

// The agenda speaks real dates, as the export does: the year digits 90-99
// are 1990-1999, 00-89 are 2000-2089, and the weekday is that date's own
// (the screens show "19" before the digits and take the weekday from their
// table, which holds for the nineties only).
std::chrono::year_month_day real_date(const std::string& mmddyy) {
  return std::chrono::year_month_day{
      std::chrono::year{real_year(calendar::two_digit_value(mmddyy.substr(4, 2)))},
      std::chrono::month{static_cast<unsigned>(calendar::two_digit_value(mmddyy.substr(0, 2)))},
      std::chrono::day{static_cast<unsigned>(calendar::two_digit_value(mmddyy.substr(2, 2)))}};
}

unsigned weekday_of(const std::string& mmddyy) {
  return std::chrono::weekday{std::chrono::sys_days{real_date(mmddyy)}}.c_encoding();  // 0 Sunday
}

std::string heading_of(const std::string& mmddyy) {
  const std::chrono::year_month_day date = real_date(mmddyy);
  return trim_spaces(calendar::kDayNames[weekday_of(mmddyy)]) + " " +
         trim_spaces(calendar::kMonthNames[static_cast<unsigned>(date.month()) - 1]) + " " +
         std::to_string(static_cast<unsigned>(date.day())) + ", " +
         std::to_string(static_cast<int>(date.year()));
}

}  // namespace

std::vector<std::string> agenda_dates(const AgendaRequest& request) {
  std::vector<std::string> dates;
  std::string date = request.start;
  if (request.week) {
    for (unsigned back = weekday_of(date); back > 0; --back) calendar::day_back(date);
    for (int i = 0; i < 7; ++i) {
      dates.push_back(date);
      calendar::day_forward(date);
    }
    return dates;
  }
  for (int i = 0; i < request.days; ++i) {
    dates.push_back(date);
    calendar::day_forward(date);
  }
  return dates;
}

std::vector<std::string> agenda_lines(const std::vector<std::string>& dates, bool messages,
                                      const std::function<std::string(const std::string&)>& find) {
  std::vector<std::string> lines;
  for (const std::string& date : dates) {
    const std::string text = find(calendar::date_key(date));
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

std::string week_heading(const std::vector<std::string>& week_dates) {
  if (week_dates.empty()) return {};
  return "WEEK OF " + heading_of(week_dates.front()) + " TO " + heading_of(week_dates.back());
}

bool valid_mmddyy(const std::string& mmddyy) {
  return mmddyy.size() == 6 && calendar::check_real_date(calendar::date_key(mmddyy)).ok();
}

}  // namespace kivo::exchange
