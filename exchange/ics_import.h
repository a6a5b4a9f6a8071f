// Putting the events of an iCalendar file into the days of the calendar.
//
// Each event, and each occurrence of a repeated one, that starts in 1990 to
// 2089 (in local time) becomes an "A- " line with its summary in code page
// 437, placed by the one rule of ics_import_place.h: in the first blank line
// of the half hour it starts in, or, when that half hour is full, in the
// first blank line after it on that day (reported as moved, with the time
// it asked for and the time it was given; on a day with no blank line left
// after it, as not placed). A day that holds the same appointment (same
// half hour, same text) is left as it is, so importing a file twice adds
// nothing the second time. An event of our own export goes back to the
// line its UID names, when that line is blank and one of its half hour's.
// An all-day event is an "A- " line at 12AM on each day it covers; a timed
// event that runs over several days stands at its start only. Cancelled
// events and cancelled occurrences (STATUS:CANCELLED) are counted and left
// out.
//
// Repeated events are expanded by ics_recurrence.h; one without end only
// up to a horizon year (ImportOptions), the rest counted and named. What
// the import had to choose (one of two DTSTARTs, a DTEND before DTSTART, a
// zone no one knows) is named in a note, and the summaries cut to the line
// are counted.
//
// The file is read in two passes of the line scan (ics_scan.h): the first
// keeps the VTIMEZONEs and the RECURRENCE-IDs aside, the second places the
// events one by one. Days are read and stored through a DayAccess as the
// import goes, a few at a time, so memory does not grow with the file.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "calendar/calendar_file.h"
#include "calendar/day.h"

namespace kivo::exchange {

// The real years a day of the calendar stands for.
inline constexpr int kFirstImportYear = calendar::kFirstRealYear;
inline constexpr int kLastImportYear = calendar::kLastRealYear;

// The years of an import.
struct ImportOptions {
  // Occurrences and events before this year are passed over (counted as
  // before it): an import that extends an earlier one's horizon.
  int first_year = kFirstImportYear;
  // The last year a repeated event without end is expanded to.
  int horizon = kLastImportYear;
};

// The horizon when none is asked for: the end of the year after next of
// `this_year`, the system clock's year as a real year, within the years.
int default_horizon(int this_year);

struct ImportCounts {
  int added = 0;          // in their own half hour
  int moved = 0;          // later on their day, their half hour being full
  int not_placed = 0;     // their day full from their half hour on
  int already_there = 0;  // the day holds the same appointment already
  int cancelled = 0;      // STATUS:CANCELLED events and occurrences
  // Occurrences (days of an all-day one) outside 1990-2089, one by one;
  // once an event with no occurrence at all, or one whose rule runs on past
  // 2089 with an UNTIL and no COUNT (a PartlyOutside note names it).
  int outside = 0;
  int broken = 0;        // events that cannot be read, or cannot be placed in time
  int message_days = 0;  // the all-day message events of our own export
  // Repeated events without end whose occurrences after the horizon are
  // left out, once each (a Horizon note names each).
  int beyond_horizon = 0;
  // Occurrences and events before ImportOptions::first_year.
  int before_first_year = 0;
  // Beside the counts above, which account for every event: events whose
  // summary was cut to the line, and events placed at the time as written
  // because no one knows their zone (an UnknownZone note names each).
  int summaries_cut = 0;
  int unknown_zones = 0;
  // What the calendar did not take although the file meant it.
  int left_out() const { return not_placed + outside + broken + message_days + beyond_horizon; }
  // Whether the status must say something was left out or in doubt.
  bool in_doubt() const { return left_out() > 0 || unknown_zones > 0; }
};

// One event the report names.
struct ImportNote {
  enum class Kind { Moved, NotPlaced, PartlyOutside, Broken, Horizon, UnknownZone, Chosen };
  Kind kind = Kind::Moved;
  std::string date;     // "1995-03-01" (Moved, NotPlaced)
  std::string asked;    // "9:15AM", or "all day"
  std::string given;    // "9:30AM" (Moved)
  std::string summary;  // UTF-8
  long line = 0;        // where the event begins in the file
  std::string why;      // (PartlyOutside, Broken, Horizon, Chosen), the zone (UnknownZone)
  int year = 0;         // the horizon (Horizon)
};
using NoteSink = std::function<void(const ImportNote&)>;

// The line of the report that names the note.
std::string note_text(const ImportNote& note);

// The calendar's days as the import reads and writes them.
class DayAccess {
 public:
  virtual ~DayAccess() = default;
  // The day as it stands now: its text (all spaces when it has no record)
  // and whether it has a record; a failure when its record is there but
  // cannot be read.
  virtual base::Result<calendar::StoredDay, store::FileStatus> load(const std::string& key) = 0;
  // Stores the day's text: rewrites its record when `on_file` says it has
  // one, writes one otherwise. Gives whether it has one now, or the status
  // of the failed store. The import keeps `on_file` with the day it holds,
  // from its load on.
  virtual base::Result<bool, store::FileStatus> store(const std::string& key, const std::string& text,
                                                      bool on_file) = 0;
};

struct ImportResult {
  bool parsed = false;
  std::string error;       // why nothing could be read, when not parsed
  bool complete = true;    // the whole file was read
  std::string incomplete;  // where and why not
  // The import stopped on a day: one that cannot be read, or a store that
  // failed. Days stored before are in the caller's change, to be abandoned.
  std::string unreadable_key;
  bool store_failed = false;
  ImportCounts counts;
  bool stopped() const { return !unreadable_key.empty() || store_failed; }
};

// The line an imported summary becomes: "A- " and the summary in code page
// 437, "?" for a character it lacks, cut to the line width; and whether
// the cut took any of it.
std::string appointment_line(std::string_view utf8_summary);
bool summary_is_cut(std::string_view utf8_summary);

// The report's line of counts, after "kivo-import: ": "3 added, 4 moved,
// ..., 0 broken", and the counts beside them when there are any.
std::string report_line(const ImportCounts& counts, const ImportOptions& options);

// Text of the file as the report names it: on one line, without the
// control characters (C0, DEL and C1) a terminal would act on, and at most
// `limit` bytes of it, cut between UTF-8 characters ("..." after).
std::string named(std::string_view text, std::size_t limit);
// A summary is named in full up to here, far past the 37 characters of its
// line: one of a megabyte would otherwise fill the report with each
// occurrence it names.
inline constexpr std::size_t kNamedSummaryBytes = 200;

// Imports `in`, which must allow a second read from its start (a regular
// file or a copy of standard input).
ImportResult import_ics(std::FILE* in, DayAccess& days, const NoteSink& note = {},
                        const ImportOptions& options = {});
// The same on text in memory.
ImportResult import_ics(std::string_view ics_text, DayAccess& days, const NoteSink& note = {},
                        const ImportOptions& options = {});

}  // namespace kivo::exchange
