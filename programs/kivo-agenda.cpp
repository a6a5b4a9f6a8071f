// kivo-agenda: what is on, from the shell.
//
// Prints the appointments of today (the clock's date as kivo takes it), of
// another day or of a span of days. Opens the calendar of the data folder for
// reading only and takes no lock, so it works while kivo runs there.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calendar/dates.h"
#include "cli/tool.h"
#include "exchange/agenda.h"
#include "exchange/tool_io.h"
#include "folder/names_beside.h"

namespace {

namespace ex = kivo::exchange;

constexpr int kMaxDays = 3660;

int agenda(kivo::cli::Call& call) {
  ex::AgendaRequest request;
  request.start = kivo::calendar::SystemClock().today();
  if (const auto date = call.value("--date")) {
    const auto asked = ex::agenda_date(*date);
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

  if (const auto odd = kivo::folder::odd_name_beside(call.folder(), kivo::folder::kByAgenda))
    return call.fail(kivo::folder::odd_name_words(*odd));
  kivo::calendar::CalendarFile file(call.path(kivo::calendar::kCalendarFileName));
  const kivo::store::FileStatus opened = file.open_for_reading();
  if (!opened.ok()) return call.fail(ex::open_failure(kivo::calendar::kCalendarFileName, opened));
  // A day whose record is there but cannot be read is not an empty day:
  // it is named on standard error and the status says the agenda is short.
  std::vector<std::string> unreadable;
  const std::vector<kivo::calendar::Day> dates = ex::agenda_dates(request);
  if (request.week) std::printf("%s\n", ex::week_heading(dates).c_str());
  const auto lines = ex::agenda_lines(dates, request.messages, [&](const std::string& key) {
    std::string text;
    if (file.read_day(key, text) == kivo::calendar::DayRead::Unreadable) unreadable.push_back(key);
    return text;
  });
  file.close();
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  for (const std::string& key : unreadable) {
    call.say("the day " + key + " (YYMMDD) in " + kivo::calendar::kCalendarFileName +
             " cannot be read and is left out; daymend repairs the file");
  }
  // A full disk or a closed pipe must not pass for an agenda printed.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    return call.fail(std::string("cannot write the agenda: ") + std::strerror(errno));
  }
  return unreadable.empty() ? kivo::cli::kDone : kivo::cli::kIncomplete;
}

}  // namespace

int main(int argc, char** argv) { return kivo::cli::run(kivo::cli::tool("kivo-agenda"), argc, argv, agenda); }
