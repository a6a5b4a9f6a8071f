// The agenda's days and lines; see agenda.h.
#include "exchange/agenda.h"

#include "calendar/dates.h"
#include "calendar/day_lines.h"
#include "text/cp437.h"

namespace kivo::exchange {

std::vector<std::string> agenda_dates(const AgendaRequest& request) {
  std::vector<std::string> dates;
  if (request.week) {
    calendar::CalendarDates week;
    week.working = request.start;
    week.recompute(calendar::RecomputeStage::Full);
    week.build_week();
    dates.assign(week.week.begin(), week.week.end());
    return dates;
  }
  std::string date = request.start;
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
    if (dates.size() > 1) {
      calendar::CalendarDates shown;
      shown.working = date;
      shown.recompute(calendar::RecomputeStage::AppointmentList);
      lines.push_back(trim_spaces(shown.day_name) + " " + trim_spaces(shown.date_text));
    }
    lines.insert(lines.end(), day.begin(), day.end());
  }
  return lines;
}

bool valid_mmddyy(const std::string& mmddyy) {
  return mmddyy.size() == 6 && calendar::check_real_date(calendar::date_key(mmddyy)).ok();
}

}  // namespace kivo::exchange
