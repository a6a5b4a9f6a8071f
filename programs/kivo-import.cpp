// kivo-import: the events of an iCalendar file into the calendar.
//
// Works on the data folder, while no other Kivo program has it. All
// the days it changes are stored in one change of the calendar file: when
// anything fails, none of them is. Exit status 3: stored, but events were
// left out or the file was incomplete (the report names them).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "calendar/deletion_switch.h"
#include "cli/tool.h"
#include "exchange/day_entries.h"
#include "exchange/ics_import.h"
#include "exchange/ics_scan.h"
#include "exchange/tool_io.h"
#include "folder/names_beside.h"

namespace {

namespace ex = kivo::exchange;
using kivo::store::FileStatus;

// The calendar's days for the import, read and stored in its one change.
class CalendarDays : public ex::DayAccess {
 public:
  explicit CalendarDays(kivo::calendar::CalendarFile& file) : file_(file) {}

  bool load(const std::string& key, std::string& text) override {
    const kivo::calendar::DayRead read = file_.read_day(key, text);
    if (read == kivo::calendar::DayRead::Found) on_file_.insert(key);
    return read != kivo::calendar::DayRead::Unreadable;
  }

  bool store(const std::string& key, const std::string& text) override {
    bool found = on_file_.count(key) > 0;
    const FileStatus status = file_.store(key, text, found);
    if (found) on_file_.insert(key);
    if (!status.ok()) failure = status;
    return status.ok();
  }

  FileStatus failure;

 private:
  kivo::calendar::CalendarFile& file_;
  std::set<std::string> on_file_;  // days that have a record
};

// Called with the data folder's lock held.
int import(kivo::cli::Call& call) {
  const auto fail = [&call](const std::string& message) {
    return call.fail(message + "; nothing was imported");
  };
  const std::string path = call.value("--ics").value_or("");
  ex::ImportOptions options;
  // "Today" is the clock's real year here, not the screens' 19YY.
  const std::chrono::year_month_day today{
      std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
  options.horizon = ex::default_horizon(static_cast<int>(today.year()));
  // A year of the calendar's, or nothing when the option is not given.
  const auto year_of = [&call](const char* name, int& year) {
    const auto given = call.value(name);
    if (!given) return true;
    char* end = nullptr;
    const long value = std::strtol(given->c_str(), &end, 10);
    if (given->size() != 4 || *end != '\0' || value < ex::kFirstImportYear || value > ex::kLastImportYear)
      return false;
    year = static_cast<int>(value);
    return true;
  };
  for (const auto& [name, year] : {std::pair<const char*, int*>{"--until", &options.horizon},
                                   std::pair<const char*, int*>{"--since", &options.first_year}}) {
    if (!year_of(name, *year)) {
      return call.usage_error(std::string(name) + " takes a year from " +
                              std::to_string(ex::kFirstImportYear) + " to " +
                              std::to_string(ex::kLastImportYear));
    }
  }
  if (options.first_year > options.horizon) return call.usage_error("--since comes after --until");

  if (const auto odd = kivo::folder::odd_name_beside(call.folder(), kivo::folder::kByImport))
    return fail(kivo::folder::odd_name_words(*odd));
  if (kivo::calendar::marker_says_just_deleted(call.path(kivo::calendar::kMarkerFileName))) {
    return fail("a deleted year is waiting to be put in place; run kivo-start first");
  }

  const ex::InputFile input = ex::open_input(path, ex::kMaxLineBytes);
  if (input.file == nullptr) return fail(input.error);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(input.file, &std::fclose);

  kivo::calendar::CalendarFile calendar(call.path(kivo::calendar::kCalendarFileName));
  const FileStatus opened = calendar.open();
  if (!opened.ok()) return fail(ex::open_failure(kivo::calendar::kCalendarFileName, opened));
  auto give_up = [&calendar, &fail](const std::string& message) {
    if (calendar.keyed().in_changes()) calendar.keyed().abandon_changes();
    calendar.close();
    return fail(message);
  };
  FileStatus status = calendar.keyed().begin_changes();
  if (!status.ok())
    return give_up("cannot begin a change of KIVO.DAT: " +
                   ex::open_failure(kivo::calendar::kCalendarFileName, status));

  // The days go into the one change as the import makes them; the report's
  // lines wait in a temporary file until the change is on disk.
  CalendarDays days(calendar);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> notes(std::tmpfile(), &std::fclose);
  if (notes == nullptr) return give_up("cannot make a temporary file for the report");
  const ex::ImportResult result = ex::import_ics(
      in.get(), days,
      [&notes](const ex::ImportNote& note) {
        std::fprintf(notes.get(), "  %s\n", ex::note_text(note).c_str());
      },
      options);
  if (!result.parsed) return give_up(path + " cannot be read as iCalendar: " + result.error);
  // Its blank stand-in must never be stored over the day that is there.
  if (!result.unreadable_key.empty()) {
    return give_up("the day " + result.unreadable_key +
                   " (YYMMDD) in KIVO.DAT cannot be read; daymend repairs the file");
  }
  if (result.store_failed)
    return give_up("storing the days in KIVO.DAT failed: " +
                   ex::open_failure(kivo::calendar::kCalendarFileName, days.failure));
  status = calendar.keyed().commit_changes();
  if (!status.ok())
    return give_up("storing the days in KIVO.DAT failed: " +
                   ex::open_failure(kivo::calendar::kCalendarFileName, status));
  calendar.close();

  std::printf("kivo-import: %s\n", ex::report_line(result.counts, options).c_str());
  std::rewind(notes.get());
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, notes.get())) > 0;)
    std::fwrite(buffer, 1, n, stdout);
  if (!result.complete) std::printf("  incomplete: %s\n", result.incomplete.c_str());
  return result.counts.in_doubt() || !result.complete ? kivo::cli::kIncomplete : kivo::cli::kDone;
}

}  // namespace

int main(int argc, char** argv) { return kivo::cli::run(kivo::cli::tool("kivo-import"), argc, argv, import); }
