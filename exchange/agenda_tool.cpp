// kivo-agenda's work: the appointments of today (the clock's date as kivo
// takes it), of another day or of a span of days; see tools.h.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "calendar/calendar_file.h"
#include "calendar/dates.h"
#include "calendar/day.h"
#include "cli/tool.h"
#include "exchange/agenda.h"
#include "exchange/tool_io.h"
#include "exchange/tools.h"
#include "folder/names_beside.h"

namespace kivo::exchange {

namespace {

constexpr int kMaxDays = 3660;

}  // namespace

int agenda_tool(cli::Call& call) {
  AgendaRequest request;
  request.start = calendar::SystemClock().today();
  if (const auto date = call.value("--date")) {
    const std::optional<calendar::Day> asked = agenda_date(*date);
    if (!asked) return call.usage_error("--date takes a date MMDDYY");
    request.start = *asked;
  }
  if (const auto days = call.value("--days")) {
    char* end = nullptr;
    const long n = std::strtol(days->c_str(), &end, 10);
    if (end == days->c_str() || *end != '\0' || n < 1 || n > kMaxDays) {
      return call.usage_error("--days takes a number of days from 1 to " + std::to_string(kMaxDays));
    }
    request.days = static_cast<int>(n);
  }
  request.week = call.given("--week");
  request.messages = call.given("--all");
  if (request.week && call.given("--days")) return call.usage_error("--days and --week do not go together");

  if (const auto odd = folder::odd_name_beside(call.folder(), folder::kByAgenda))
    return call.fail(folder::odd_name_words(*odd));
  calendar::CalendarFile file(call.path(calendar::kCalendarFileName));
  const store::FileStatus opened = file.open_for_reading();
  if (!opened.ok()) return call.fail(open_failure(calendar::kCalendarFileName, opened));
  // A day whose record is there but cannot be read is not an empty day:
  // it is named on standard error and the status says the agenda is short.
  std::vector<std::string> unreadable;
  const std::vector<calendar::Day> dates = agenda_dates(request);
  if (request.week) call.print(week_heading(dates) + "\n");
  const auto lines = agenda_lines(dates, request.messages, [&](const std::string& key) {
    const auto day = file.read_day(key);
    if (!day.ok()) unreadable.push_back(key);
    return day.value_or(calendar::StoredDay{}).text;
  });
  file.close();
  for (const std::string& line : lines) call.print(line + "\n");
  for (const std::string& key : unreadable) {
    call.say("the day " + key + " (YYMMDD) in " + calendar::kCalendarFileName +
             " cannot be read and is left out; daymend repairs the file");
  }
  // A full disk or a closed pipe must not pass for an agenda printed.
  if (const base::Result<> printed = call.finish_output(); !printed) {
    return call.fail("cannot write the agenda: " + printed.reason());
  }
  return unreadable.empty() ? cli::kDone : cli::kIncomplete;
}

}  // namespace kivo::exchange
