// Reading an iCalendar file one component at a time.
//
// libical's parser hands back a component only when the outermost
// VCALENDAR closes, so a file of 50 MB would be held whole, twice over,
// and a file cut short would give nothing at all. The scan reads the file
// in lines of bounded length instead, joins folded lines, and hands over
// each VEVENT and each VTIMEZONE alone, as text libical parses on its own,
// with the line it begins on. Memory stays within the largest component.
//
// What cannot be read is named with its line: an event cut off by the end
// of the file or by the next BEGIN, an event larger than the limit, an
// event inside a component that holds none (a VTODO, an X- one), a line
// longer than the limit (the file is read no further there, so an endless
// line such as /dev/zero ends the scan), a missing END:VCALENDAR.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace kivo::exchange {

inline constexpr std::size_t kMaxLineBytes = 1 << 20;        // an unfolded line
inline constexpr std::size_t kMaxComponentBytes = 8u << 20;  // one event with all its lines

enum class BlockKind { Event, TimeZone };

struct Block {
  BlockKind kind = BlockKind::Event;
  long line = 0;     // the line of its BEGIN, from 1
  std::string text;  // its unfolded lines, each ended by "\n"
};

struct ScanEnd {
  bool any_calendar = false;  // a BEGIN:VCALENDAR or a BEGIN:VEVENT was seen
  bool complete = true;       // the file ended where a calendar may end
  long lines = 0;             // lines read
  std::string incomplete;     // why not, with its line, when not complete
};

struct ScanHandlers {
  std::function<void(const Block&)> block;
  // A component that could not be handed over: its first line and why.
  std::function<void(long line, const std::string& why)> broken;
};

// Reads `in` from where it stands to its end.
ScanEnd scan_ics(std::FILE* in, const ScanHandlers& handlers);

}  // namespace kivo::exchange
