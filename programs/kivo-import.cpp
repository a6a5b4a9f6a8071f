// kivo-import: the events of an iCalendar file into the calendar.
//
// Works on the data folder, while no other Kivo program has it. All
// the days it changes are stored in one change of the calendar file: when
// anything fails, none of them is.
#include <cstdio>
#include <set>
#include <string>

#include "calendar/deletion_switch.h"
#include "cli/tool.h"
#include "exchange/ics_import.h"
#include "exchange/tool_io.h"

namespace {

namespace ex = kivo::exchange;
using kivo::store::FileStatus;

// Called with the data folder's lock held.
int import(kivo::cli::Call& call) {
  const auto fail = [&call](const std::string& message) {
    return call.fail(message + "; nothing was imported");
  };
  const std::string path = call.value("--ics").value_or("");

  if (kivo::calendar::marker_says_just_deleted(call.path(kivo::calendar::kMarkerFileName))) {
    return fail("a deleted year is waiting to be put in place; run kivo-start first");
  }

  std::string text;
  if (!ex::read_whole(path, text)) return fail("cannot read " + path);

  kivo::calendar::CalendarFile calendar(call.path(kivo::calendar::kCalendarFileName));
  const FileStatus opened = calendar.open();
  if (!opened.ok()) return fail(ex::open_failure(kivo::calendar::kCalendarFileName, opened));

  std::set<std::string> on_file;  // days that have a record already
  std::string unreadable;         // the first day whose record cannot be read
  const ex::ImportResult result = ex::import_ics(text, [&](const std::string& key) {
    std::string day;
    const kivo::calendar::DayRead read = calendar.read_day(key, day);
    if (read == kivo::calendar::DayRead::Found) on_file.insert(key);
    if (read == kivo::calendar::DayRead::Unreadable && unreadable.empty()) unreadable = key;
    return day;
  });
  if (!result.parsed) return fail(path + " cannot be read as iCalendar: " + result.error);
  // Its blank stand-in must never be stored over the day that is there.
  if (!unreadable.empty()) {
    calendar.close();
    return fail("the day " + unreadable + " (YYMMDD) in KIVO.DAT cannot be read; daymend repairs the file");
  }

  if (!result.changed.empty()) {
    FileStatus status = calendar.keyed().begin_changes();
    for (auto it = result.changed.begin(); status.ok() && it != result.changed.end(); ++it) {
      bool found = on_file.count(it->first) > 0;
      status = calendar.store(it->first, it->second, found);
    }
    if (status.ok()) status = calendar.keyed().commit_changes();
    if (!status.ok()) {
      if (calendar.keyed().in_changes()) calendar.keyed().abandon_changes();
      calendar.close();
      return fail("storing the days in KIVO.DAT failed (file status " + status.str() + ")");
    }
  }
  calendar.close();

  const ex::ImportCounts& c = result.counts;
  std::printf("kivo-import: %d added, %d skipped, %d already there\n", c.added, c.skipped(), c.already_there);
  if (c.outside_decade > 0) std::printf("  %d outside 1990-1999\n", c.outside_decade);
  if (c.no_room > 0) std::printf("  %d with no blank line left on their day\n", c.no_room);
  if (c.no_start > 0) std::printf("  %d without a usable start\n", c.no_start);
  if (c.message_days > 0) {
    std::printf("  %s of messages from a Kivo export\n",
                kivo::cli::counted(c.message_days, "day", "days").c_str());
  }
  return kivo::cli::kDone;
}

}  // namespace

int main(int argc, char** argv) { return kivo::cli::run(kivo::cli::tool("kivo-import"), argc, argv, import); }
