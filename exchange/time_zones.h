// The time zones of an iCalendar file, turned into the local wall clock
// the calendar keeps.
//
// Which definition of a TZID wins: the system's time-zone data, when it
// knows the zone by any name in use, over the VTIMEZONE the file carries.
// A file's VTIMEZONE usually holds only today's rules (Google's and
// Outlook's do), so an event of 1994 in America/New_York would be read with
// the daylight-saving rule of 2007; the system's data holds each zone's
// history, and it is what calcurse and khal read. libical's own lookup goes
// the other way (the file's definition first) and its built-in zones lack
// the history, so the system's zones are read here through the C library,
// not through libical.
//
// The names a TZID may give a zone the system holds: its own name; the old
// names and aliases the zone data keeps (US/Eastern, EST5EDT), also where
// the system lacks their files, through ICU's table of aliases; the common
// variants of a name (US-Eastern, America/New York, another case, a
// vendor's path before it as Mozilla and libical write); and Windows' names
// ("W. Europe Standard Time"), which Outlook and Exchange write, through
// ICU's table of them. A name none of these finds falls back to the file's
// VTIMEZONE; a name with neither is the caller's to report.
#pragma once

#include <libical/ical.h>

#include <ctime>
#include <map>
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

  // The wall clock of `moment` in the zone `tzid`; nullopt as above.
  std::optional<icaltimetype> wall_in(std::time_t moment, const std::string& tzid);

  // Whether `tzid` names a zone, in the system's data or in the file.
  bool knows(const std::string& tzid);

  // The local wall clock of a moment, and its clock in UTC.
  static icaltimetype local_wall(std::time_t moment);
  static icaltimetype utc_wall(std::time_t moment);

  // Whether the system's time-zone data holds the zone `tzid` names, by
  // any of the names above (cached).
  bool system_knows(const std::string& tzid);

  // The name of the system's zone file that `tzid` stands for, "" when none.
  std::string system_zone_of(const std::string& tzid);

 private:
  std::optional<std::time_t> system_moment(icaltimetype t, const std::string& zone_name);

  std::map<std::string, icaltimezone*> file_zones_;
  std::map<std::string, std::string> system_names_;  // TZID -> zone file name, "" when none
  // (zone file name, day) -> seconds its wall clock is ahead of UTC all day
  std::map<std::pair<std::string, int>, long> day_offsets_;
};

}  // namespace kivo::exchange
