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

std::optional<std::time_t> TimeZones::system_moment(icaltimetype t, const std::string& zone_name) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_isdst = -1;  // the zone's own rules of that date say
  ZoneSwitch zone(zone_name);
  const std::time_t moment = std::mktime(&tm);
  if (moment == static_cast<std::time_t>(-1) && tm.tm_year != 69) return std::nullopt;
  return moment;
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
