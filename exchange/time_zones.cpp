// Time zones from the system's data first, the file's VTIMEZONE second;
// see time_zones.h.
#include "exchange/time_zones.h"

#include <unicode/timezone.h>
#include <unicode/ucal.h>
#include <unicode/uenum.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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
std::string zone_name_of(const std::string& tzid) {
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

// The zone files that are no zone of their own: "localtime" is the
// machine's setting, "posixrules" the C library's default rule.
bool is_set_aside(const std::string& name) {
  return name == "localtime" || name == "posixrules" || name.rfind("posix/", 0) == 0 ||
         name.rfind("right/", 0) == 0;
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

namespace {

// A file of the system's zone data that `name` may be.
bool is_system_zone(const std::string& name) {
  const std::string checked = zone_name_of(name);
  return !checked.empty() && checked == name && !is_set_aside(name) && is_zone_file(zone_dir() + "/" + name);
}

// A TZID in ICU's 16-bit characters, when it has only ASCII ones (ICU's
// names and Windows' all do).
std::optional<std::vector<UChar>> icu_text(const std::string& text) {
  if (text.empty() || text.size() > 200) return std::nullopt;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) return std::nullopt;
  }
  std::vector<UChar> out(text.size());
  u_charsToUChars(text.c_str(), out.data(), static_cast<int32_t>(text.size()));
  return out;
}

std::string plain_text(const UChar* text, int32_t length) {
  std::string out(static_cast<std::size_t>(length), '\0');
  u_UCharsToChars(text, out.data(), length);
  return out;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// ICU's zone names, each under its name in lower case.
const std::map<std::string, std::string>& icu_names() {
  static const std::map<std::string, std::string> names = [] {
    std::map<std::string, std::string> out;
    UErrorCode status = U_ZERO_ERROR;
    UEnumeration* all = ucal_openTimeZones(&status);
    if (U_FAILURE(status) || all == nullptr) return out;
    int32_t length = 0;
    for (const char* id = uenum_next(all, &length, &status); U_SUCCESS(status) && id != nullptr;
         id = uenum_next(all, &length, &status)) {
      out.emplace(lower(std::string(id, static_cast<std::size_t>(length))), std::string(id));
    }
    uenum_close(all);
    return out;
  }();
  return names;
}

// The system's zone file of a zone ICU names, by that name or by any of
// its aliases (ICU keeps "Asia/Calcutta" where the zone data has
// "Asia/Kolkata", and the system may lack the old names' files).
std::string system_zone_of_icu(const std::string& icu_name) {
  if (is_system_zone(icu_name)) return icu_name;
  const std::optional<std::vector<UChar>> id = icu_text(icu_name);
  if (!id) return {};
  UChar canonical[128];
  UBool is_system = 0;
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = ucal_getCanonicalTimeZoneID(id->data(), static_cast<int32_t>(id->size()), canonical,
                                                     128, &is_system, &status);
  if (U_FAILURE(status) || length <= 0 || length >= 128) return {};
  std::string name = plain_text(canonical, length);
  if (is_system_zone(name)) return name;
  const icu::UnicodeString zone(canonical, length);
  const int32_t count = icu::TimeZone::countEquivalentIDs(zone);
  for (int32_t i = 0; i < count; ++i) {
    std::string other_name;
    icu::TimeZone::getEquivalentID(zone, i).toUTF8String(other_name);
    if (is_system_zone(other_name)) return other_name;
  }
  return {};
}

// A name as written or in a common variant of it: spaces for the
// underscores, "-" for the "/" ("US-Eastern"), in another case.
std::string system_zone_of_name(const std::string& name) {
  std::vector<std::string> tried = {name};
  std::string spaced = name;
  std::replace(spaced.begin(), spaced.end(), ' ', '_');
  tried.push_back(spaced);
  if (const std::size_t dash = spaced.find('-'); dash != std::string::npos) {
    std::string one = spaced;
    one[dash] = '/';
    tried.push_back(one);
    std::string all = spaced;
    std::replace(all.begin(), all.end(), '-', '/');
    tried.push_back(all);
  }
  for (const std::string& candidate : tried) {
    if (is_system_zone(candidate)) return candidate;
  }
  for (const std::string& candidate : tried) {
    const auto it = icu_names().find(lower(candidate));
    if (it == icu_names().end()) continue;
    if (std::string zone = system_zone_of_icu(it->second); !zone.empty()) return zone;
  }
  return {};
}

std::string system_zone_of_windows(const std::string& name) {
  const std::optional<std::vector<UChar>> id = icu_text(name);
  if (!id) return {};
  UChar zone[128];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = ucal_getTimeZoneIDForWindowsID(id->data(), static_cast<int32_t>(id->size()), nullptr,
                                                        zone, 128, &status);
  if (U_FAILURE(status) || length <= 0 || length >= 128) return {};
  return system_zone_of_icu(plain_text(zone, length));
}

std::string resolve_system_zone(const std::string& tzid) {
  std::string name = tzid;
  if (name.rfind(kLibicalPrefix, 0) == 0) {
    name.erase(0, std::strlen(kLibicalPrefix));
    if (name.rfind("Tzfile/", 0) == 0) name.erase(0, 7);
  }
  if (std::string zone = system_zone_of_name(name); !zone.empty()) return zone;
  // A vendor's path before the name ("/mozilla.org/20050126_1/America/New_York",
  // "/softwarestudio.org/Olson_20011030_5/Europe/Berlin"): the shortest
  // tail of two parts or more that names a zone, then of one part.
  if (!name.empty() && name.front() == '/') {
    std::vector<std::size_t> slashes;
    for (std::size_t at = 0; (at = name.find('/', at)) != std::string::npos; ++at) slashes.push_back(at);
    for (const int parts : {2, 3, 1}) {
      if (slashes.size() < static_cast<std::size_t>(parts)) continue;
      const std::string tail = name.substr(slashes[slashes.size() - static_cast<std::size_t>(parts)] + 1);
      if (std::string zone = system_zone_of_name(tail); !zone.empty()) return zone;
    }
  }
  return system_zone_of_windows(name);
}

}  // namespace

std::string TimeZones::system_zone_of(const std::string& tzid) {
  auto it = system_names_.find(tzid);
  if (it == system_names_.end()) it = system_names_.emplace(tzid, resolve_system_zone(tzid)).first;
  return it->second;
}

bool TimeZones::system_knows(const std::string& tzid) { return !system_zone_of(tzid).empty(); }

bool TimeZones::knows(const std::string& tzid) { return system_knows(tzid) || file_zones_.count(tzid) > 0; }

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
  if (const std::string zone = system_zone_of(tzid); !zone.empty()) return system_moment(t, zone);
  const auto it = file_zones_.find(tzid);
  if (it == file_zones_.end()) return std::nullopt;
  t.zone = it->second;
  return icaltime_as_timet_with_zone(t, it->second);
}

std::optional<icaltimetype> TimeZones::wall_in(std::time_t moment, const std::string& tzid) {
  if (const std::string zone = system_zone_of(tzid); !zone.empty()) {
    const ZoneSwitch in_zone(zone);
    return local_wall(moment);
  }
  const auto it = file_zones_.find(tzid);
  if (it == file_zones_.end()) return std::nullopt;
  icaltimetype wall = icaltime_from_timet_with_zone(moment, 0, it->second);
  wall.zone = nullptr;
  return wall;
}

namespace {

icaltimetype wall_of(const std::tm& tm) {
  icaltimetype out = icaltime_null_time();
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  return out;
}

}  // namespace

icaltimetype TimeZones::local_wall(std::time_t moment) {
  std::tm tm{};
  localtime_r(&moment, &tm);
  return wall_of(tm);
}

icaltimetype TimeZones::utc_wall(std::time_t moment) {
  std::tm tm{};
  gmtime_r(&moment, &tm);
  return wall_of(tm);
}

}  // namespace kivo::exchange
