// One item of the vdir: a file holding one calendar object, and what the
// calendar makes of it.
//
// What Kivo maps of an event (Mapped) is all that counts as a change:
// SUMMARY, the start and end on the calendar's wall clock, and STATUS. A
// server's reformatting (DTSTAMP, PRODID, SEQUENCE, LAST-MODIFIED, the
// order of the properties, the folding, another form of the same time)
// changes none of it.
//
// An item Kivo shows is one event that does not repeat: timed, or all-day
// on one day (a line at 12AM). A repeated event, one with overrides, an
// all-day event over several days and a file with no event in it are left
// to the server as they are (Kind::Other).
//
// Kivo's edits of a file change only the lines they must: SUMMARY, and
// DTSTART and DTEND by the minutes the line was moved; every other line
// stays byte for byte as the server wrote it.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "exchange/local_time.h"

namespace kivo::sync {

struct Mapped {
  std::string summary;  // UTF-8, unescaped
  std::string start;    // exchange::wall_text of the local start
  std::string end;      // of the local end; "" when the event gives none
  std::string status;   // upper case; "" when it gives none
  bool operator==(const Mapped&) const = default;
};

struct Item {
  enum class Kind { Single, Other };
  std::string href;  // its file name in the vdir
  std::string text;  // the file as it stands
  std::string uid;   // "" when it has none
  Kind kind = Kind::Other;
  std::string why_other;  // "repeats", "runs over several days", "holds no event", ...
  Mapped mapped;
  exchange::WallTime start;
  bool cancelled = false;  // STATUS:CANCELLED
  // Where the calendar shows it: the day (YYMMDD; "" outside 1990-2089),
  // the first line of its half hour (1 for all day) and the line's text.
  std::string key;
  int first_line = 0;
  std::string line;
};

Item read_item(std::string href, std::string text, exchange::LocalTimes& times);

// What an edit in Kivo writes over an item's file.
struct Edit {
  std::optional<std::string> summary;       // the new SUMMARY, UTF-8
  std::optional<exchange::WallTime> start;  // the new local start
  std::optional<exchange::WallTime> end;    // the new local end
  bool uncancel = false;                    // STATUS:CANCELLED taken away
};
std::string edited(const std::string& text, const Edit& edit, exchange::LocalTimes& times);

// The file with every UID line of its events replaced by `uid`, and a
// line that names the item it is a copy of.
std::string as_copy(const std::string& text, const std::string& uid, const std::string& copy_of);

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
