// Time zones from the system's data first, the file's VTIMEZONE second;
// see time_zones.h.
#include "exchange/time_zones.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kivo::exchange {

namespace {

constexpr const char* kDefaultZoneDir = "/usr/share/zoneinfo";
// libical names the zones it writes after the project that kept its data.
constexpr const char* kLibicalPrefix = "/freeassociation.sourceforge.net/";

std::string zone_dir() {
  const char* dir = std::getenv("TZDIR");
  return dir != nullptr && *dir != '\0' ? dir : kDefaultZoneDir;
}

// The zone file name a TZID stands for, when it could be one: letters,
// digits, "_+-" and "/" between names, no ".." and no leading "/".
std::string zone_name_of(std::string tzid) {
  if (tzid.rfind(kLibicalPrefix, 0) == 0) {
    tzid.erase(0, std::strlen(kLibicalPrefix));
    if (tzid.rfind("Tzfile/", 0) == 0) tzid.erase(0, 7);
  }
  if (tzid.empty() || tzid.front() == '/' || tzid.back() == '/' || tzid.find("..") != std::string::npos ||
      tzid.find("//") != std::string::npos) {
    return {};
  }
  for (const char c : tzid) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '+' || c == '-' || c == '/';
    if (!ok) return {};
  }
  return tzid;
}

bool is_zone_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char magic[4] = {};
  const bool ok = std::fread(magic, 1, 4, f) == 4 && std::memcmp(magic, "TZif", 4) == 0;
  std::fclose(f);
  return ok;
}

// Sets TZ for the life of the object and puts the old value back after:
// the C library converts in the zone TZ names.
class ZoneSwitch {
 public:
  explicit ZoneSwitch(const std::string& zone) {
    if (const char* old = std::getenv("TZ")) {
      had_ = true;
      old_ = old;
    }
    setenv("TZ", (":" + zone).c_str(), 1);
    tzset();
  }
  ~ZoneSwitch() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ZoneSwitch(const ZoneSwitch&) = delete;
  ZoneSwitch& operator=(const ZoneSwitch&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

}  // namespace

TimeZones::TimeZones() = default;

TimeZones::~TimeZones() {
  for (auto& [name, zone] : file_zones_) icaltimezone_free(zone, 1);
}

void TimeZones::add_definition(const std::string& vtimezone_text) {
  icalcomponent* component = icalparser_parse_string(vtimezone_text.c_str());
  if (component == nullptr) return;
  if (icalcomponent_isa(component) != ICAL_VTIMEZONE_COMPONENT) {
    icalcomponent_free(component);
    return;
  }
  icaltimezone* zone = icaltimezone_new();
  if (icaltimezone_set_component(zone, component) == 0) {
    icalcomponent_free(component);
    icaltimezone_free(zone, 1);
    return;
  }
  const char* tzid = icaltimezone_get_tzid(zone);
  if (tzid == nullptr || file_zones_.count(tzid) > 0) {
    icaltimezone_free(zone, 1);  // the first definition of a name stands
    return;
  }
  file_zones_.emplace(tzid, zone);
}

bool TimeZones::system_knows(const std::string& tzid) {
  auto it = system_names_.find(tzid);
  if (it == system_names_.end()) {
    const std::string name = zone_name_of(tzid);
    const bool known = !name.empty() && is_zone_file(zone_dir() + "/" + name);
    it = system_names_.emplace(tzid, known ? name : std::string()).first;
  }
  return !it->second.empty();
}

namespace {

std::tm tm_of(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;  // the zone's own rules of that date say
  return tm;
}

// How far the wall clock of `tm` stands ahead of UTC at `moment`.
long ahead(std::tm tm, std::time_t moment) { return static_cast<long>(timegm(&tm) - moment); }

}  // namespace

std::optional<std::time_t> TimeZones::system_moment(icaltimetype t, const std::string& zone_name) {
  std::tm wall = tm_of(t.year, t.month, t.day, t.hour, t.minute, t.second);
  // Switching TZ makes the C library read the zone file again, twice for
  // every time; a day whose offset holds from its first second to its last
  // (every day but those of a change) is looked up once.
  const auto key = std::make_pair(zone_name, (t.year * 13 + t.month) * 32 + t.day);
  if (const auto it = day_offsets_.find(key); it != day_offsets_.end()) return timegm(&wall) - it->second;
  ZoneSwitch zone(zone_name);
  std::tm first = tm_of(t.year, t.month, t.day, 0, 0, 0);
  std::tm last = tm_of(t.year, t.month, t.day, 23, 59, 59);
  const std::tm first_wall = first;
  const std::tm last_wall = last;
  const std::time_t at_first = std::mktime(&first);
  const std::time_t at_last = std::mktime(&last);
  const long offset = ahead(first_wall, at_first);
  if (offset == ahead(last_wall, at_last)) day_offsets_.emplace(key, offset);
  // A time the clocks pass twice (the hour a change puts back) is taken at
  // its first passing, the same on every run; one they skip goes
  // where the C library puts it.
  std::optional<std::time_t> earliest;
  for (const int dst : {1, 0}) {
    std::tm tried = wall;
    tried.tm_isdst = dst;
    const std::time_t moment = std::mktime(&tried);
    std::tm back{};
    localtime_r(&moment, &back);
    if (back.tm_hour == wall.tm_hour && back.tm_min == wall.tm_min && back.tm_mday == wall.tm_mday &&
        (!earliest || moment < *earliest)) {
      earliest = moment;
    }
  }
  if (earliest) return earliest;
  return std::mktime(&wall);
}

std::optional<std::time_t> TimeZones::moment(icaltimetype t, const std::string& tzid) {
  if (system_knows(tzid)) return system_moment(t, system_names_.at(tzid));
  const auto it = file_zones_.find(tzid);
  if (it == file_zones_.end()) return std::nullopt;
  t.zone = it->second;
  return icaltime_as_timet_with_zone(t, it->second);
}

icaltimetype TimeZones::local_wall(std::time_t moment) {
  std::tm tm{};
  localtime_r(&moment, &tm);
  icaltimetype out = icaltime_null_time();
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  return out;
}

}  // namespace kivo::exchange
