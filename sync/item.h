// One item of the vdir: a file holding one calendar object, and what the
// calendar makes of it.
//
// What Kivo maps of an event (Mapped) is all that counts as a change:
// SUMMARY, the start and end on the calendar's wall clock, and STATUS. A
// server's reformatting (DTSTAMP, PRODID, SEQUENCE, LAST-MODIFIED, the
// order of the properties, the folding, another form of the same time)
// changes none of it.
//
// An item shows as lines of the calendar (Shown): an event that does not
// repeat as one line at its start; a repeated event as one line for each
// occurrence in the window, expanded as the import expands it (its RRULE,
// RDATEs, EXDATEs and overrides), each named by its RECURRENCE-ID; an
// all-day event over several days as a line at 12AM on each day it covers
// (of each occurrence, for a repeated one). A file with no event in it, or
// one whose events Kivo cannot show (no start it can read, more
// occurrences than the sync expands) is left to the server as it is
// (Kind::Other).
//
// Kivo's edits of a file change only the lines they must: SUMMARY, and
// DTSTART and DTEND by the minutes the line was moved; every other line
// stays byte for byte as the server wrote it. An edit of one occurrence is
// an override of it in the same file (a VEVENT with its RECURRENCE-ID and
// everything else of the series), a cleared occurrence an EXDATE: the
// series itself is never rewritten by a change to one of its lines.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calendar/day.h"
#include "exchange/local_time.h"

namespace kivo::sync {

struct Mapped {
  std::string summary;  // UTF-8, unescaped
  std::string start;    // exchange::wall_text of the local start
  std::string end;      // of the local end; "" when the event gives none
  std::string status;   // upper case; "" when it gives none
  bool operator==(const Mapped&) const = default;
};

// One line the calendar shows of an item.
struct Shown {
  // Which of the item's lines: "" for the one line of an event that does
  // not repeat; else "R" and the occurrence's RECURRENCE-ID, then "D" and
  // the day (YYYYMMDD) of an all-day event over several days.
  std::string part;
  std::string occurrence;  // the RECURRENCE-ID; "" for an event that does not repeat
  std::string day;         // YYYYMMDD, of an all-day event over several days; else ""
  // What Kivo maps of the line: of a day of an all-day event over several
  // days, that day and the next as its start and end.
  Mapped mapped;
  bool cancelled = false;  // STATUS:CANCELLED
  // Where the calendar shows it: the day (YYMMDD; "" outside 1990-2089),
  // the first line of its half hour (1 for all day) and the line's text.
  std::string key;
  int first_line = 0;
  std::string line;
};

struct Item {
  enum class Kind { Single, Series, Other };
  std::string href;  // its file name in the vdir
  std::string text;  // the file as it stands
  std::string uid;   // "" when it has none
  Kind kind = Kind::Other;
  std::string why_other;  // "holds no event", "has no start that can be read", ...
  // Its lines: every line of an event that does not repeat; of a repeated
  // one, those of the occurrences that start from the year before
  // `first_year` to the year after `last_year`.
  std::vector<Shown> shown;
  const Shown* find(std::string_view part) const;
};

Item read_item(std::string href, std::string text, exchange::LocalTimes& times,
               int first_year = calendar::kFirstRealYear, int last_year = calendar::kLastRealYear);

// The part of a line of occurrence `occurrence` and day `day` (either "").
std::string part_of(std::string_view occurrence, std::string_view day);
// The occurrence and the day a part names.
std::pair<std::string, std::string> split_part(std::string_view part);

// What an edit in Kivo writes over an item's file: of its event, or with
// `occurrence` of that occurrence's override (made from the series when
// the file has none).
struct Edit {
  std::optional<std::string> summary;       // the new SUMMARY, UTF-8
  std::optional<exchange::WallTime> start;  // the new local start
  std::optional<exchange::WallTime> end;    // the new local end
  bool uncancel = false;                    // STATUS:CANCELLED taken away
};
std::string edited(const std::string& text, const Edit& edit, exchange::LocalTimes& times,
                   const std::string& occurrence = "");

// The file without the occurrence: its override taken out and an EXDATE
// of it added to the series; "" when no event is left in the file.
std::string without_occurrence(const std::string& text, const std::string& occurrence,
                               exchange::LocalTimes& times);

// The file with every UID line of its events replaced by `uid`, and a
// line that names the item it is a copy of; with `occurrence`, only that
// occurrence, as an event of its own that does not repeat.
std::string as_copy(const std::string& text, const std::string& uid, const std::string& copy_of,
                    exchange::LocalTimes& times, const std::string& occurrence = "");

// A new event of `summary` (UTF-8) from `start` to `end` in floating
// local time, stamped `stamp`.
std::string new_event(const std::string& uid, const std::string& summary, const exchange::WallTime& start,
                      const exchange::WallTime& end, std::time_t stamp);

// The property that marks a conflict copy with the UID of the item it
// was kept beside.
inline constexpr std::string_view kCopyOfProperty = "X-KIVO-CONFLICT-COPY-OF";

// A wall_text back into a wall time; nothing when it is none.
std::optional<exchange::WallTime> wall_of_text(std::string_view text);

}  // namespace kivo::sync
