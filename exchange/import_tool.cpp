// kivo-import's work: the events of an iCalendar file into the calendar,
// all the days it changes stored in one change of the calendar file, so
// that when anything fails none of them is; see tools.h.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "calendar/calendar_file.h"
#include "calendar/deletion_switch.h"
#include "cli/tool.h"
#include "exchange/day_entries.h"
#include "exchange/ics_import.h"
#include "exchange/ics_scan.h"
#include "exchange/tool_io.h"
#include "exchange/tools.h"
#include "folder/names_beside.h"

namespace kivo::exchange {

namespace {

using store::FileStatus;

// The calendar's days for the import, read and stored in its one change;
// whether a day has a record is the import's to keep with the day.
class CalendarDays : public DayAccess {
 public:
  explicit CalendarDays(calendar::CalendarFile& file) : file_(file) {}

  base::Result<calendar::StoredDay, FileStatus> load(const std::string& key) override {
    return file_.read_day(key);
  }

  base::Result<bool, FileStatus> store(const std::string& key, const std::string& text,
                                       bool on_file) override {
    const calendar::Stored stored = file_.store(key, text, on_file);
    if (stored.ok()) return *stored;
    failure = stored.cause().status;
    return base::fail(failure);
  }

  FileStatus failure;

 private:
  calendar::CalendarFile& file_;
};

}  // namespace

int import_tool(cli::Call& call) {
  const auto fail = [&call](const std::string& message) {
    return call.fail(message + "; nothing was imported");
  };
  const std::string path = call.value("--ics").value_or("");
  ImportOptions options;
  // "Today" is the clock's real year here, not the screens' 19YY.
  const std::chrono::year_month_day today{
      std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
  options.horizon = default_horizon(static_cast<int>(today.year()));
  // A year of the calendar's, or nothing when the option is not given.
  const auto year_of = [&call](const char* name, int& year) {
    const auto given = call.value(name);
    if (!given) return true;
    char* end = nullptr;
    const long value = std::strtol(given->c_str(), &end, 10);
    if (given->size() != 4 || *end != '\0' || value < kFirstImportYear || value > kLastImportYear)
      return false;
    year = static_cast<int>(value);
    return true;
  };
  for (const auto& [name, year] : {std::pair<const char*, int*>{"--until", &options.horizon},
                                   std::pair<const char*, int*>{"--since", &options.first_year}}) {
    if (!year_of(name, *year)) {
      return call.usage_error(std::string(name) + " takes a year from " + std::to_string(kFirstImportYear) +
                              " to " + std::to_string(kLastImportYear));
    }
  }
  if (options.first_year > options.horizon) return call.usage_error("--since comes after --until");

  if (const auto odd = folder::odd_name_beside(call.folder(), folder::kByImport))
    return fail(folder::odd_name_words(*odd));
  if (calendar::marker_says_just_deleted(call.path(calendar::kMarkerFileName))) {
    return fail("a deleted year is waiting to be put in place; run kivo-start first");
  }

  const InputFile input = open_input(path, kMaxLineBytes);
  if (input.file == nullptr) return fail(input.error);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(input.file, &std::fclose);

  calendar::CalendarFile calendar(call.path(calendar::kCalendarFileName));
  const FileStatus opened = calendar.open();
  if (!opened.ok()) return fail(open_failure(calendar::kCalendarFileName, opened));
  auto give_up = [&calendar, &fail](const std::string& message) {
    if (calendar.keyed().in_changes()) calendar.keyed().abandon_changes();
    calendar.close();
    return fail(message);
  };
  FileStatus status = calendar.keyed().begin_changes();
  if (!status.ok())
    return give_up("cannot begin a change of KIVO.DAT: " + open_failure(calendar::kCalendarFileName, status));

  // The days go into the one change as the import makes them; the report's
  // lines wait in a temporary file until the change is on disk.
  CalendarDays days(calendar);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> notes(std::tmpfile(), &std::fclose);
  if (notes == nullptr) return give_up("cannot make a temporary file for the report");
  const ImportResult result = import_ics(
      in.get(), days,
      [&notes](const ImportNote& note) { std::fprintf(notes.get(), "  %s\n", note_text(note).c_str()); },
      options);
  if (!result.parsed) return give_up(path + " cannot be read as iCalendar: " + result.error);
  // Its blank stand-in must never be stored over the day that is there.
  if (!result.unreadable_key.empty()) {
    return give_up("the day " + result.unreadable_key +
                   " (YYMMDD) in KIVO.DAT cannot be read; daymend repairs the file");
  }
  if (result.store_failed)
    return give_up("storing the days in KIVO.DAT failed: " +
                   open_failure(calendar::kCalendarFileName, days.failure));
  status = calendar.keyed().commit_changes();
  if (!status.ok())
    return give_up("storing the days in KIVO.DAT failed: " +
                   open_failure(calendar::kCalendarFileName, status));
  calendar.close();

  call.report(report_line(result.counts, options));
  std::rewind(notes.get());
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, notes.get())) > 0;)
    call.print(std::string_view(buffer, n));
  if (!result.complete) call.print("  incomplete: " + result.incomplete + "\n");
  return result.counts.in_doubt() || !result.complete ? cli::kIncomplete : cli::kDone;
}

}  // namespace kivo::exchange
