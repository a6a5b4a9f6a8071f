// The calendar as an iCalendar file (RFC 5545), written by hand as the
// vCards are: the events need only escaping, folding and CRLF, and
// building libical's components for every line of a full calendar took
// three times as long as writing their text. The tests read the output
// back with libical, calcurse and khal.
//
// Each appointment line becomes a 30-minute event at the half hour the
// appointment list shows for its line, in floating local time (the
// calendar keeps no time zone). Its UID is made of the date key and the
// line number, so a second export of the same calendar names the same
// events and another program updates them rather than adding copies.
// Messages, when asked for, become one all-day event per day. Years are
// real years: the digits 90-99 are 1990-1999, 00-89 are 2000-2089.
//
// Texts lose the blanks they show at both ends (NUL shows as a space), and
// a message line that shows blank is left out. An appointment with nothing
// after its tag keeps an empty SUMMARY: libical notes the empty value as an
// error and drops it, but calcurse stops on an event with no SUMMARY.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/day.h"
#include "exchange/day_entries.h"

namespace kivo::exchange {

// Marks the all-day events that hold a day's messages, so that an import
// can tell them from appointments.
inline constexpr const char* kMessagesProperty = "X-KIVO-MESSAGES";

struct IcsExport {
  std::string text;                   // the whole file, CRLF line ends
  int events = 0;                     // appointment events
  int message_days = 0;               // all-day message events
  std::vector<std::string> bad_keys;  // records whose key is no date
};

// Writes the file a day at a time, so the days need not all be in memory.
class IcsWriter {
 public:
  // `stamp` is the DTSTAMP of every event (the time of the export).
  IcsWriter(bool with_messages, std::time_t stamp);
  // The events of one day record (its key YYMMDD and its text).
  void add(std::string_view key, std::string_view text);
  // The whole file, with the counts.
  IcsExport finish();

 private:
  IcsExport out_;
  bool with_messages_;
  std::string stamp_;  // "19930505T080000Z"
};

IcsExport ics_from_days(const std::vector<Day>& days, bool with_messages, std::time_t stamp);

// The UID of the appointment on line `line` of the day `key`:
// "19930505-34@kivo", the real date and the line.
std::string event_uid(const std::string& key, int line);

// The day and line a UID of ours names, or nothing for any other UID (a
// date outside 1990-2089 included).
struct OwnPlace {
  calendar::Day day;
  int line = 0;
};
std::optional<OwnPlace> own_place_of(std::string_view uid);

}  // namespace kivo::exchange
