// The calendar's wall clock of an iCalendar date or date-time, as the
// import reads it, and back: for the sync, which keeps an event's own form
// (a time of its TZID, a UTC time, a floating time, a date) when it moves
// the event by the half hours its line was moved.
//
// The calendar keeps local time: a UTC time or a time of a zone is read on
// the local clock (the zone by the rules of time_zones.h, the system's
// history first), a floating time and a date as written. A time of a zone
// no one knows stands as written, as the import places it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::exchange {

class TimeZones;

struct WallTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool date = false;  // a DATE value: no time of day
  bool operator==(const WallTime&) const = default;
};

// The same wall clock `minutes` later (earlier when negative), across days,
// months and years; a date moves by whole days only.
WallTime shifted(const WallTime& wall, long minutes);
// Minutes from `from` to `to` on one clock.
long minutes_between(const WallTime& from, const WallTime& to);
// "20270104T1010" (or "20270104" for a date): the wall clock as text that
// sorts and compares.
std::string wall_text(const WallTime& wall);
// The wall clock as an iCalendar value: "20270104T101000", with "Z" when
// `utc`, or "20270104" for a date.
std::string written_value(const WallTime& wall, bool utc);

class LocalTimes {
 public:
  LocalTimes();
  ~LocalTimes();
  LocalTimes(const LocalTimes&) = delete;
  LocalTimes& operator=(const LocalTimes&) = delete;

  // Keeps a VTIMEZONE (its text, BEGIN to END) for the TZIDs the system
  // does not know.
  void add_zone_definition(const std::string& vtimezone_text);

  // The local wall clock of `value` ("20270104T101000", "20270104T091000Z",
  // "20270104") written with the TZID `tzid` ("" for none); nothing when it
  // is no date or time.
  std::optional<WallTime> local(std::string_view value, std::string_view tzid);

  // The value, in the form of `like` with `tzid`, that stands at the local
  // wall clock `wall`: a UTC time stays UTC, a zoned time a time of its
  // zone, a floating time and a date as written.
  std::string value_at(const WallTime& wall, std::string_view like, std::string_view tzid);

  // The zones it reads by, with the definitions it was given.
  TimeZones& zones() { return *zones_; }

 private:
  std::unique_ptr<TimeZones> zones_;
};

}  // namespace kivo::exchange
