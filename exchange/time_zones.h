// The time zones of an iCalendar file, turned into the local wall clock
// the calendar keeps.
//
// Which definition of a TZID wins: the system's time-zone data, when it
// knows the name, over the VTIMEZONE the file carries. A file's VTIMEZONE
// usually holds only today's rules (Google's and Outlook's do), so an event
// of 1994 in America/New_York would be read with the daylight-saving rule
// of 2007; the system's data holds each zone's history, and it is what
// calcurse and khal read. libical's own lookup goes the other way (the
// file's definition first) and its built-in zones lack the history, so the
// system's zones are read here through the C library, not through libical.
// A name the system does not know falls back to the file's VTIMEZONE; a
// name with neither is reported by the caller.
#pragma once

#include <libical/ical.h>

#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace kivo::exchange {

class TimeZones {
 public:
  TimeZones();
  ~TimeZones();
  TimeZones(const TimeZones&) = delete;
  TimeZones& operator=(const TimeZones&) = delete;

  // Keeps a VTIMEZONE of the file (its text, as the scan gives it).
  void add_definition(const std::string& vtimezone_text);

  // The moment of wall-clock time `t` in the zone `tzid`; nullopt when
  // neither the system nor the file knows the zone.
  std::optional<std::time_t> moment(icaltimetype t, const std::string& tzid);

  // The local wall clock of a moment.
  static icaltimetype local_wall(std::time_t moment);

  // Whether the system's time-zone data holds `tzid` (cached).
  bool system_knows(const std::string& tzid);

 private:
  std::optional<std::time_t> system_moment(icaltimetype t, const std::string& zone_name);

  std::map<std::string, icaltimezone*> file_zones_;
  std::map<std::string, std::string> system_names_;  // TZID -> zone file name, "" when none
  // (zone file name, day) -> seconds its wall clock is ahead of UTC all day
  std::map<std::pair<std::string, int>, long> day_offsets_;
};

}  // namespace kivo::exchange
