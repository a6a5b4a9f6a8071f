// The calendar as an iCalendar file (RFC 5545), built and written by
// libical.
//
// Each appointment line becomes a 30-minute event at the half hour the
// appointment list shows for its line, in floating local time (the
// calendar keeps no time zone). Its UID is made of the date key and the
// line number, so a second export of the same calendar names the same
// events and another program updates them rather than adding copies.
// Messages, when asked for, become one all-day event per day. Years are
// real years: the digits 90-99 are 1990-1999, 00-89 are 2000-2089.
#pragma once

#include <ctime>
#include <string>
#include <vector>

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

// `stamp` is the DTSTAMP of every event (the time of the export).
IcsExport ics_from_days(const std::vector<Day>& days, bool with_messages, std::time_t stamp);

// The UID of the appointment on line `line` of the day `key`.
std::string event_uid(const std::string& key, int line);

}  // namespace kivo::exchange
