// Putting the events of an iCalendar file into day texts.
//
// Each event, and each occurrence of a repeated one, that starts in 1990 to
// 1999 (in local time) becomes an "A- " line with its summary in code page
// 437, in the first blank line of the half hour it starts in, or the first
// blank line after it on that day. A day that holds the same text already
// is left as it is, so importing a file twice adds nothing the second time.
// This unit only changes day texts in memory; the caller reads and stores
// them (see import_days).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace kivo::exchange {

struct ImportCounts {
  int added = 0;
  int already_there = 0;
  int outside_decade = 0;  // events with no occurrence in 1990-1999
  int no_room = 0;         // occurrences whose day was full from their half hour on
  int no_start = 0;        // events without a usable DTSTART
  int message_days = 0;    // the all-day message events of our own export
  int skipped() const { return outside_decade + no_room + no_start + message_days; }
};

// The line an imported summary becomes: "A- " and the summary in code page
// 437, "?" for a character it lacks, cut to the line width.
std::string appointment_line(std::string_view utf8_summary);

enum class Placement { Added, AlreadyThere, NoRoom };

// Puts `line` into the first blank line of `day_text` from line `first`
// (1..96) on, unless the day as it was before the import (`before`) holds
// it already. Lines the same import added do not count, so two events of
// one day with the same text both arrive.
Placement place_line(std::string& day_text, std::string_view before, int first, std::string_view line);

// The day texts the import changed, by key; `load` gives the text of a day
// not yet touched (all spaces when the calendar has none).
using DayLoader = std::function<std::string(const std::string& key)>;

struct ImportResult {
  bool parsed = false;
  std::string error;  // why the file could not be read, when not parsed
  ImportCounts counts;
  std::map<std::string, std::string> changed;  // key -> day text
};

ImportResult import_ics(std::string_view ics_text, const DayLoader& load);

}  // namespace kivo::exchange
