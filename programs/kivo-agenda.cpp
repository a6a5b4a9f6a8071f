// kivo-agenda: what is on, from the shell.
//
// Prints the appointments of today (the clock's date as kivo takes it), of
// another day or of a span of days. Opens the calendar for reading only and
// takes no lock, so it works while kivo runs in the same folder.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calendar/dates.h"
#include "exchange/agenda.h"
#include "exchange/tool_io.h"

namespace {

namespace ex = kivo::exchange;

constexpr int kMaxDays = 3660;

constexpr const char* kUsage =
    "usage: kivo-agenda [--date MMDDYY] [--days N | --week] [--all]\n"
    "  --date MMDDYY  start on that day instead of today\n"
    "  --days N       N days from the start (1 to 3660)\n"
    "  --week         the week, Sunday to Saturday, of the start\n"
    "  --all          the messages as well as the appointments\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  ex::AgendaRequest request;
  kivo::calendar::CalendarDates today;
  today.today(kivo::calendar::SystemClock());
  request.start = today.working;
  bool days_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--date" && i + 1 < argc) {
      request.start = argv[++i];
      if (!ex::valid_mmddyy(request.start)) return usage();
    } else if (arg == "--days" && i + 1 < argc) {
      char* end = nullptr;
      const long n = std::strtol(argv[++i], &end, 10);
      if (end == argv[i] || *end != '\0' || n < 1 || n > kMaxDays) return usage();
      request.days = static_cast<int>(n);
      days_given = true;
    } else if (arg == "--week") {
      request.week = true;
    } else if (arg == "--all") {
      request.messages = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      return usage();
    }
  }
  if (request.week && days_given) return usage();

  kivo::calendar::CalendarFile file;
  const kivo::store::FileStatus opened = file.open_for_reading();
  if (!opened.ok()) {
    std::fprintf(stderr, "kivo-agenda: %s\n",
                 ex::open_failure(kivo::calendar::kCalendarFileName, opened).c_str());
    return 1;
  }
  // A day whose record is there but cannot be read is not an empty day:
  // it is named on standard error and the status says the agenda is short.
  std::vector<std::string> unreadable;
  const auto lines =
      ex::agenda_lines(ex::agenda_dates(request), request.messages, [&](const std::string& key) {
        std::string text;
        if (file.read_day(key, text) == kivo::calendar::DayRead::Unreadable) unreadable.push_back(key);
        return text;
      });
  file.close();
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  for (const std::string& key : unreadable) {
    std::fprintf(
        stderr,
        "kivo-agenda: the day %s (YYMMDD) in %s cannot be read and is left out; daymend repairs the file\n",
        key.c_str(), kivo::calendar::kCalendarFileName);
  }
  // A full disk or a closed pipe must not pass for an agenda printed.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "kivo-agenda: cannot write the agenda: %s\n", std::strerror(errno));
    return 1;
  }
  return unreadable.empty() ? 0 : 1;
}
