// The local wall clock of iCalendar times, and back; see local_time.h.
#include "exchange/local_time.h"

#include <libical/ical.h>

#include <cstdio>
#include <ctime>

#include "exchange/time_zones.h"

namespace kivo::exchange {

namespace {

// True for empty text too, so parse() settles the length before it asks.
bool digits(std::string_view text) {
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Takes text that digits() has passed. The longest slice parse() hands over is a four-digit year,
// so the sum cannot overflow.
int number(std::string_view text) {
  int n = 0;
  for (const char c : text) n = n * 10 + (c - '0');
  return n;
}

struct Parsed {
  WallTime wall;
  bool utc = false;
};

// The length picks the form: 8 characters are a date, 15 a date-time, 16 with a final Z a UTC one.
// The length is tested first, so value[8] and value[15] are there when read.
std::optional<Parsed> parse(std::string_view value) {
  Parsed p;
  if (value.size() == 8 && digits(value)) {
    p.wall = {
        number(value.substr(0, 4)), number(value.substr(4, 2)), number(value.substr(6, 2)), 0, 0, 0, true};
  } else if ((value.size() == 15 || (value.size() == 16 && value[15] == 'Z')) && value[8] == 'T' &&
             digits(value.substr(0, 8)) && digits(value.substr(9, 6))) {
    p.wall = {number(value.substr(0, 4)),
              number(value.substr(4, 2)),
              number(value.substr(6, 2)),
              number(value.substr(9, 2)),
              number(value.substr(11, 2)),
              number(value.substr(13, 2)),
              false};
    p.utc = value.size() == 16;
  } else {
    return std::nullopt;
  }
  const WallTime& w = p.wall;
  // A second of 60 passes because a leap second is written so.
  if (w.month < 1 || w.month > 12 || w.day < 1 || w.day > 31 || w.hour > 23 || w.minute > 59 || w.second > 60)
    return std::nullopt;
  return p;
}

std::tm tm_of(const WallTime& w) {
  std::tm tm{};
  tm.tm_year = w.year - 1900;
  tm.tm_mon = w.month - 1;
  tm.tm_mday = w.day;
  tm.tm_hour = w.hour;
  tm.tm_min = w.minute;
  tm.tm_sec = w.second;
  // With -1, mktime decides whether summer time holds; callers that use timegm set 0 instead.
  tm.tm_isdst = -1;
  return tm;
}

WallTime wall_of(const std::tm& tm, bool date) {
  return {tm.tm_year + 1900,    tm.tm_mon + 1,        tm.tm_mday, date ? 0 : tm.tm_hour,
          date ? 0 : tm.tm_min, date ? 0 : tm.tm_sec, date};
}

// The zone stays unset, so the caller decides whether these fields are read as UTC or on the clock
// of a TZID.
icaltimetype ical_of(const WallTime& w) {
  icaltimetype t = icaltime_null_time();
  t.year = w.year;
  t.month = w.month;
  t.day = w.day;
  t.hour = w.hour;
  t.minute = w.minute;
  t.second = w.second;
  return t;
}

WallTime from_ical(icaltimetype t) { return {t.year, t.month, t.day, t.hour, t.minute, t.second, false}; }

// The moment of a local wall clock.
std::time_t local_moment(const WallTime& w) {
  std::tm tm = tm_of(w);
  return std::mktime(&tm);
}

}  // namespace

// `utc` only adds the Z; the caller must have moved `w` to UTC before.
std::string written_value(const WallTime& w, bool utc) {
  char out[96];
  if (w.date) {
    std::snprintf(out, sizeof out, "%04d%02d%02d", w.year, w.month, w.day);
  } else {
    std::snprintf(out, sizeof out, "%04d%02d%02dT%02d%02d%02d%s", w.year, w.month, w.day, w.hour, w.minute,
                  w.second, utc ? "Z" : "");
  }
  return out;
}

// Counts on the clock as written, through timegm, so no change to summer time bends the result:
// 01:30 and 60 minutes is 02:30 on every day.
WallTime shifted(const WallTime& wall, long minutes) {
  std::tm tm = tm_of(wall);
  tm.tm_isdst = 0;
  long seconds = minutes * 60;
  if (wall.date) {
    // Whole days: a date moved by part of a day keeps its day.
    constexpr long kDayMinutes = 24L * 60;
    // The division drops the part of a day towards zero: 1500 minutes move a date by one day, -600
    // by none.
    seconds = minutes / kDayMinutes * kDayMinutes * 60;
  }
  const std::time_t moved = timegm(&tm) + seconds;
  std::tm out{};
  gmtime_r(&moved, &out);
  return wall_of(out, wall.date);
}

// Measured as shifted() moves, so noon to noon the next day is 1440 even when the clocks change
// between. Odd seconds are dropped.
long minutes_between(const WallTime& from, const WallTime& to) {
  std::tm a = tm_of(from);
  std::tm b = tm_of(to);
  a.tm_isdst = b.tm_isdst = 0;
  return static_cast<long>((timegm(&b) - timegm(&a)) / 60);
}

std::string wall_text(const WallTime& wall) {
  char out[96];
  if (wall.date) {
    std::snprintf(out, sizeof out, "%04d%02d%02d", wall.year, wall.month, wall.day);
  } else {
    std::snprintf(out, sizeof out, "%04d%02d%02dT%02d%02d", wall.year, wall.month, wall.day, wall.hour,
                  wall.minute);
  }
  return out;
}

LocalTimes::LocalTimes() : zones_(std::make_unique<TimeZones>()) {}
// Defined here, where TimeZones is a complete type, as its unique_ptr needs to delete it.
LocalTimes::~LocalTimes() = default;

void LocalTimes::add_zone_definition(const std::string& vtimezone_text) {
  zones_->add_definition(vtimezone_text);
}

// A date returns before any conversion, since a change of zone could move it to another day. A
// time without a TZID, or of one that gives no moment, keeps its clock as written.
std::optional<WallTime> LocalTimes::local(std::string_view value, std::string_view tzid) {
  const std::optional<Parsed> p = parse(value);
  if (!p) return std::nullopt;
  if (p->wall.date) return p->wall;
  if (p->utc) {
    const std::time_t moment = icaltime_as_timet(ical_of(p->wall));
    return from_ical(TimeZones::local_wall(moment));
  }
  if (tzid.empty()) return p->wall;
  const std::optional<std::time_t> moment = zones_->moment(ical_of(p->wall), std::string(tzid));
  if (!moment) return p->wall;
  return from_ical(TimeZones::local_wall(*moment));
}

// The way back from local(): `like` gives the form to write. With a local clock two hours ahead of
// UTC, 20250701T100000 beside a value ending in Z becomes 20250701T080000Z.
std::string LocalTimes::value_at(const WallTime& wall, std::string_view like, std::string_view tzid) {
  const std::optional<Parsed> p = parse(like);
  if (wall.date || (p && p->wall.date)) {
    WallTime date = wall;
    date.date = true;
    return written_value(date, false);
  }
  if (p && p->utc) {
    const std::time_t moment = local_moment(wall);
    std::tm tm{};
    gmtime_r(&moment, &tm);
    return written_value(wall_of(tm, false), true);
  }
  if (!tzid.empty()) {
    const std::string zone(tzid);
    // A zone not known falls through to the clock unchanged, just as local() took it, so such a
    // value comes back as it was.
    if (zones_->knows(zone)) {
      if (const std::optional<icaltimetype> there = zones_->wall_in(local_moment(wall), zone))
        return written_value(from_ical(*there), false);
    }
  }
  return written_value(wall, false);
}

}  // namespace kivo::exchange
