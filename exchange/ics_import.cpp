// Events of an iCalendar file into the days of the calendar, with libical's
// parser and recurrence iterator on one event at a time; see ics_import.h.
#include "exchange/ics_import.h"

#include <libical/ical.h>

#include <algorithm>
#include <bitset>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "calendar/calendar_file.h"
#include "calendar/dates.h"
#include "calendar/day_lines.h"
#include "exchange/day_entries.h"
#include "exchange/ics_export.h"
#include "exchange/ics_recur.h"
#include "exchange/ics_scan.h"
#include "exchange/time_zones.h"
#include "text/cp437.h"

namespace kivo::exchange {

namespace {

// A rule such as FREQ=MINUTELY over a century would otherwise run for
// millions of steps; no day holds more than 96 lines anyway. Steps count
// every occurrence the iterator gives, results the ones inside the years.
// One rule may take this many; room for every occurrence it may place,
// and for a start decades before 1990 that it counts from.
constexpr long kMaxOccurrences = 200000;
constexpr long kMaxSteps = 250000;
// Our own expansion of rules of seconds, minutes and hours: a step is a day
// walked or a period looked at, far cheaper than one of libical's.
constexpr long kMaxSubDailySteps = 5000000;
// The occurrences before 1990 of a rule with an end are only counted, one
// by one; a rule with this many there began centuries back (a daily one
// before 1853), and counting on would be all its cost.
constexpr long kMaxCountedBefore = 50000;
// All the repeated events of one file together: a base, and more for each
// byte of the file, so that a small file of many such rules ends soon
// while a large calendar's rules get room in proportion to its events.
constexpr long kFileOccurrences = 200000;
constexpr long kFileSteps = 500000;
constexpr long kFileSubDailySteps = 5000000;
constexpr long kOccurrencesPerByte = 20;
constexpr long kStepsPerByte = 20;
constexpr long kSubDailyStepsPerByte = 200;
// An all-day event of a longer span stands on its first year of days.
constexpr int kMaxSpanDays = 366;
// Days kept in memory at once; each changed one is stored when it leaves.
constexpr std::size_t kCachedDays = 16;

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Text of the file as a report names it: on one line, without the control
// characters (C0, DEL and C1) a terminal would act on, and at most
// `limit` bytes of it, cut between UTF-8 characters.
std::string named(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t at = 0;
  for (; at < text.size() && out.size() < limit; ++at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == '\t' || c == '\n' || c == '\r') {
      out += ' ';
    } else if (c < 0x20 || c == 0x7f) {
      out += '?';
    } else if (c == 0xc2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[at + 1]) <= 0x9f) {
      out += '?';
      ++at;
    } else {
      out += static_cast<char>(c);
    }
  }
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80) {
    out += text[at];
    ++at;
  }
  if (at < text.size()) out += "...";
  return out;
}

// A summary is named in full up to here, far past the 37 characters of
// its line: one of a megabyte would otherwise fill the report with each
// occurrence it names.
constexpr std::size_t kNamedSummaryBytes = 200;

// Most lines of a day are blank, and one comparison tells.
bool is_blank(std::string_view text) {
  static const std::string kBlankDay(calendar::kDayTextLength, ' ');
  if (text.empty()) return true;
  if (text.size() <= kBlankDay.size()) return std::memcmp(text.data(), kBlankDay.data(), text.size()) == 0;
  return text.find_first_not_of(' ') == std::string_view::npos;
}

// Puts `line` into the first blank line from `first` on; `at` gets it.
Placement insert_line(std::string& day_text, int first, std::string_view line, int& at) {
  for (int n = std::max(first, 1); n <= calendar::kLinesPerDay; ++n) {
    if (is_blank(calendar::day_line(day_text, n))) {
      calendar::set_day_line(day_text, n, line);
      at = n;
      return Placement::Added;
    }
  }
  return Placement::NoRoom;
}

struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

struct RecurFree {
  void operator()(icalrecur_iterator* it) const { icalrecur_iterator_free(it); }
};

std::string four_digits(int value) {
  std::string s = std::to_string(value);
  return std::string(s.size() < 4 ? 4 - s.size() : 0, '0') + s;
}

std::string iso_date(icaltimetype t) {
  return four_digits(t.year) + "-" + calendar::two_digits(t.month) + "-" + calendar::two_digits(t.day);
}

std::string clock_text(int hour, int minute) {
  const int h12 = hour % 12 == 0 ? 12 : hour % 12;
  return std::to_string(h12) + ":" + calendar::two_digits(minute) + (hour < 12 ? "AM" : "PM");
}

// The wall-clock time of a property's value, its TZID and whether it is
// in UTC, as written: libical's own reading would resolve the zone its way.
struct Written {
  icaltimetype time = icaltime_null_time();
  std::string tzid;
};

// libical reads 19950300 and 19951340 as times; no day has them.
bool is_real(icaltimetype t) {
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > icaltime_days_in_month(t.month, t.year))
    return false;
  return t.is_date ||
         (t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 && t.second <= 60);
}

std::optional<Written> written_time(icalproperty* p) {
  if (p == nullptr) return std::nullopt;
  icalvalue* value = icalproperty_get_value(p);
  if (value == nullptr) return std::nullopt;
  const icalvalue_kind kind = icalvalue_isa(value);
  Written w;
  if (kind == ICAL_DATETIME_VALUE || kind == ICAL_DATE_VALUE) {
    w.time = icalvalue_get_datetime(value);
  } else if (kind == ICAL_DATETIMEPERIOD_VALUE) {
    const icaldatetimeperiodtype dp = icalvalue_get_datetimeperiod(value);
    w.time = icaltime_is_null_time(dp.time) ? dp.period.start : dp.time;
  } else {
    return std::nullopt;
  }
  if (icaltime_is_null_time(w.time) || !icaltime_is_valid_time(w.time) || !is_real(w.time))
    return std::nullopt;
  if (!icaltime_is_utc(w.time)) {
    w.time.zone = nullptr;
    if (icalparameter* tz = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER)) {
      if (const char* id = icalparameter_get_tzid(tz)) w.tzid = id;
    }
  }
  return w;
}

int year_day(int year, int month, int day) {
  static constexpr int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return kBefore[month - 1] + day + (leap && month > 2 ? 1 : 0);
}

bool in_list(const short* list, int value, int negative_from) {
  if (list[0] == ICAL_RECURRENCE_ARRAY_MAX) return true;
  for (int i = 0; i < ICAL_RECURRENCE_ARRAY_MAX_BYTE && list[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
    if (list[i] == value || (list[i] < 0 && negative_from + 1 + list[i] == value)) return true;
  }
  return false;
}

// Whether any day from `start` to a little past the import's years passes
// the rule's day filters. libical's iterator looks for a match that never
// comes up to a limit of its own far in the future (half a second for
// FREQ=DAILY;BYMONTH=2;BYMONTHDAY=-30), so a rule no day can pass is never
// handed to it.
bool some_day_can_match(const icalrecurrencetype& rule, icaltimetype start) {
  int year = std::max(start.year, 1);
  int month = start.month;
  int day = start.day;
  // Past the years too, far enough for every weekday of every date: the
  // occurrences of a COUNT there are counted, as outside.
  const int horizon = std::max(start.year, kLastImportYear) + 28;
  const int last_year = icaltime_is_null_time(rule.until) ? horizon : std::min(rule.until.year, horizon);
  for (; year <= last_year; ++year, month = 1, day = 1) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    for (; month <= 12; ++month, day = 1) {
      if (!in_list(rule.by_month, month, 12)) continue;
      const int days =
          calendar::kMonthDays[static_cast<std::size_t>(month - 1)] + (leap && month == 2 ? 1 : 0);
      for (; day <= days; ++day) {
        if (!in_list(rule.by_month_day, day, days)) continue;
        if (!in_list(rule.by_year_day, year_day(year, month, day), leap ? 366 : 365)) continue;
        if (rule.by_day[0] != ICAL_RECURRENCE_ARRAY_MAX) {
          icaltimetype t = icaltime_null_date();
          t.year = year;
          t.month = month;
          t.day = day;
          const int weekday = icaltime_day_of_week(t);
          bool any = false;
          for (int i = 0; i < ICAL_BY_DAY_SIZE && rule.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
            any = any || static_cast<int>(icalrecurrencetype_day_day_of_week(rule.by_day[i])) == weekday;
          }
          if (!any) continue;
        }
        return true;
      }
    }
  }
  return false;
}

bool is_cancelled(icalcomponent* e) {
  icalproperty* p = icalcomponent_get_first_property(e, ICAL_STATUS_PROPERTY);
  return p != nullptr && icalproperty_get_status(p) == ICAL_STATUS_CANCELLED;
}

bool is_message_day(icalcomponent* e) {
  for (icalproperty* p = icalcomponent_get_first_property(e, ICAL_X_PROPERTY); p != nullptr;
       p = icalcomponent_get_next_property(e, ICAL_X_PROPERTY)) {
    const char* name = icalproperty_get_x_name(p);
    if (name != nullptr && std::strcmp(name, kMessagesProperty) == 0) return true;
  }
  return false;
}

std::string uid_of(icalcomponent* e) {
  const char* uid = icalcomponent_get_uid(e);
  return uid == nullptr ? std::string() : std::string(uid);
}

bool names_recurrence_id(const std::string& text) {
  for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos;) {
    ++at;
    static constexpr char kName[] = "RECURRENCE-ID";
    std::size_t i = 0;
    while (i < sizeof kName - 1 && at + i < text.size() &&
           std::toupper(static_cast<unsigned char>(text[at + i])) == kName[i]) {
      ++i;
    }
    if (i == sizeof kName - 1) return true;
  }
  return false;
}

// The lines of an event the import reads: libical parses every value it is
// given (a DTSTAMP, each ATTENDEE, an ALARM), which would be most of the
// time of an import, and none of the others changes where a line goes.
std::string lines_read(const std::string& event) {
  static constexpr std::string_view kRead[] = {"UID",           "DTSTART", "DTEND",          "DURATION",
                                               "SUMMARY",       "RRULE",   "RDATE",          "EXDATE",
                                               "RECURRENCE-ID", "STATUS",  kMessagesProperty};
  std::string out;
  out.reserve(event.size());
  int depth = 0;
  for (std::size_t at = 0; at < event.size();) {
    std::size_t end = event.find('\n', at);
    if (end == std::string::npos) end = event.size();
    const std::string_view line(event.data() + at, end - at);
    at = end + 1;
    const std::size_t name_end = line.find_first_of(":;");
    const std::string_view name = line.substr(0, name_end);
    auto is = [&name](std::string_view want) {
      if (name.size() != want.size()) return false;
      for (std::size_t i = 0; i < name.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(name[i])) != want[i]) return false;
      }
      return true;
    };
    bool keep = false;
    if (is("BEGIN")) {
      keep = depth++ == 0;
    } else if (is("END")) {
      keep = --depth == 0;
    } else if (depth == 1) {
      for (const std::string_view want : kRead) keep = keep || is(want);
    }
    if (keep) {
      out.append(line);
      out += '\n';
    }
  }
  return out;
}

Component parse_event(const std::string& text) {
  Component c(icalparser_parse_string(text.c_str()));
  if (c != nullptr && icalcomponent_isa(c.get()) != ICAL_VEVENT_COMPONENT) c.reset();
  return c;
}

class Importer {
 public:
  Importer(DayAccess& days, const NoteSink& note, ImportResult& result)
      : days_(days), note_(note), result_(result) {}

  // The first pass: zones and the occurrences overridden elsewhere.
  void gather(const Block& block) {
    if (block.kind == BlockKind::TimeZone) {
      zones_.add_definition(block.text);
      return;
    }
    if (!names_recurrence_id(block.text)) return;
    const Component e = parse_event(lines_read(block.text));
    if (e == nullptr) return;
    const std::optional<Written> id =
        written_time(icalcomponent_get_first_property(e.get(), ICAL_RECURRENCEID_PROPERTY));
    if (id) pending_overrides_.emplace_back(uid_of(e.get()), *id);
  }

  // Between the passes, with every zone of the file known.
  void settle_overrides() {
    for (const auto& [uid, id] : pending_overrides_) {
      if (const std::optional<std::string> key = moment_key(id)) overrides_[uid].insert(*key);
    }
    pending_overrides_.clear();
  }

  void event(const Block& block) {
    if (result_.stopped()) return;
    const Component e = parse_event(lines_read(block.text));
    if (e == nullptr) {
      broken(block.line, "", "libical cannot read it as an event");
      return;
    }
    if (is_message_day(e.get())) {
      ++result_.counts.message_days;
      return;
    }
    if (is_cancelled(e.get())) {
      ++result_.counts.cancelled;
      return;
    }
    const std::string summary_utf8 = summary_of(e.get());
    const std::optional<Written> start =
        written_time(icalcomponent_get_first_property(e.get(), ICAL_DTSTART_PROPERTY));
    if (!start) {
      broken(block.line, summary_utf8, "it has no usable DTSTART");
      return;
    }
    if (!start->tzid.empty() && !zones_.system_knows(start->tzid) && !moment_key(*start)) {
      ++result_.counts.broken;
      emit({ImportNote::Kind::Broken, "", "", "", summary_utf8, block.line,
            "its time zone \"" + named(start->tzid, 100) +
                "\" is neither in the system's time-zone data nor in the file"});
      return;
    }
    Event ev{appointment_line(summary_utf8),
             named(summary_utf8, kNamedSummaryBytes),
             span_days(e.get(), start->time),
             block.line,
             "",
             0,
             ""};
    own_place(uid_of(e.get()), ev);
    ev.summary_cp437 = std::string(trimmed(calendar::appointment_text(ev.line)));
    icalproperty* rule = icalcomponent_get_first_property(e.get(), ICAL_RRULE_PROPERTY);
    const bool is_override = icalcomponent_get_first_property(e.get(), ICAL_RECURRENCEID_PROPERTY) != nullptr;
    const bool has_rdate = icalcomponent_get_first_property(e.get(), ICAL_RDATE_PROPERTY) != nullptr;
    const long before = accounted();
    if (is_override || (rule == nullptr && !has_rdate)) {
      add_outside(occurrence(*start, ev).outside);
    } else {
      repeated(e.get(), rule, *start, ev);
    }
    // An event that gave no occurrence at all counts once as outside.
    if (accounted() == before && !result_.stopped()) add_outside(1);
  }

  // The budget of the repeated events of a file of `bytes` bytes.
  void set_budget(long bytes) {
    bytes = std::max(0L, bytes);
    budget_ = {kFileOccurrences + kOccurrencesPerByte * bytes, kFileSteps + kStepsPerByte * bytes,
               kFileSubDailySteps + kSubDailyStepsPerByte * bytes};
  }

  // Stores the days still in memory.
  void flush() {
    for (CachedDay& day : cache_) {
      if (!result_.stopped() && day.dirty) store(day);
    }
    cache_.clear();
  }

 private:
  // What the repeated events of the file may still take (the constants at
  // the top).
  struct Budget {
    long occurrences = kFileOccurrences;
    long steps = kFileSteps;
    long sub_daily_steps = kFileSubDailySteps;
  };

  struct Event {
    std::string line;
    std::string summary;
    int span = 1;  // days an all-day event covers
    long file_line = 0;
    // Our own export names the day and line in the UID ("19930505-34@kivo"):
    // on that day, the event goes back to that line when it is blank.
    std::string own_key;
    int own_line = 0;
    std::string summary_cp437;  // the line's text after "A- ", trimmed
  };

  static void own_place(const std::string& uid, Event& ev) {
    // YYYYMMDD-NN@kivo
    if (uid.size() != 16 || uid.compare(8, 1, "-") != 0 || uid.compare(11, 5, "@kivo") != 0) return;
    for (const std::size_t i : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10}) {
      if (uid[i] < '0' || uid[i] > '9') return;
    }
    ev.own_key =
        day_key_of(std::stoi(uid.substr(0, 4)), std::stoi(uid.substr(4, 2)), std::stoi(uid.substr(6, 2)));
    ev.own_line = std::stoi(uid.substr(9, 2));
  }

  struct CachedDay {
    std::string key;
    std::string text;
    bool dirty = false;
    unsigned long used = 0;
    // What the day held before this import, for the look whether an event
    // is there already: each appointment line, trimmed, and its text.
    std::set<std::string, std::less<>> held;
    std::set<std::string, std::less<>> held_summaries;
  };

  static std::string summary_of(icalcomponent* e) {
    const char* summary = icalcomponent_get_summary(e);
    return summary == nullptr ? std::string() : std::string(summary);
  }

  // The days an all-day event covers: from DTSTART to DTEND (which it does
  // not include), or for its DURATION; one day when it gives neither.
  static int span_days(icalcomponent* e, icaltimetype start) {
    if (!start.is_date) return 1;
    int days = 1;
    if (const std::optional<Written> end =
            written_time(icalcomponent_get_first_property(e, ICAL_DTEND_PROPERTY))) {
      icaltimetype a = start;
      icaltimetype b = end->time;
      a.is_date = b.is_date = 1;
      days = static_cast<int>((icaltime_as_timet(b) - icaltime_as_timet(a)) / 86400);
    } else if (icalproperty* d = icalcomponent_get_first_property(e, ICAL_DURATION_PROPERTY)) {
      const icaldurationtype duration = icalproperty_get_duration(d);
      days = static_cast<int>(icaldurationtype_as_int(duration) / 86400);
    }
    return std::clamp(days, 1, kMaxSpanDays);
  }

  void emit(const ImportNote& note) {
    if (note_) note_(note);
  }

  void broken(long line, const std::string& summary, const std::string& why) {
    ++result_.counts.broken;
    emit({ImportNote::Kind::Broken, "", "", "", summary, line, why});
  }

  // The local wall clock of a written time: UTC and zoned times are moved
  // to the local zone, floating times and dates stay as written.
  std::optional<icaltimetype> local_of(const Written& w) {
    if (w.time.is_date) return w.time;
    if (icaltime_is_utc(w.time)) return TimeZones::local_wall(icaltime_as_timet(w.time));
    if (w.tzid.empty()) return w.time;
    const std::optional<std::time_t> moment = zones_.moment(w.time, w.tzid);
    if (!moment) return std::nullopt;
    return TimeZones::local_wall(*moment);
  }

  // What identifies an occurrence across the file: its moment, or for a
  // floating time or a date, the time as written.
  std::optional<std::string> moment_key(const Written& w) {
    if (w.time.is_date) return "D" + std::string(icaltime_as_ical_string(w.time));
    if (icaltime_is_utc(w.time)) return "Z" + std::to_string(icaltime_as_timet(w.time));
    if (w.tzid.empty()) return "F" + std::string(icaltime_as_ical_string(w.time));
    const std::optional<std::time_t> moment = zones_.moment(w.time, w.tzid);
    if (!moment) return std::nullopt;
    return "Z" + std::to_string(*moment);
  }

  CachedDay* day(const std::string& key) {
    ++clock_;
    for (CachedDay& d : cache_) {
      if (d.key == key) {
        d.used = clock_;
        return &d;
      }
    }
    if (cache_.size() >= kCachedDays) {
      auto oldest = std::min_element(cache_.begin(), cache_.end(),
                                     [](const CachedDay& a, const CachedDay& b) { return a.used < b.used; });
      if (oldest->dirty && !store(*oldest)) return nullptr;
      cache_.erase(oldest);
    }
    CachedDay d;
    d.key = key;
    d.used = clock_;
    if (!days_.load(key, d.text)) {
      result_.unreadable_key = key;
      return nullptr;
    }
    d.text.resize(calendar::kDayTextLength, ' ');
    const auto mine = added_.find(key);
    const int lines = is_blank(d.text) ? 0 : calendar::kLinesPerDay;
    for (int n = 1; n <= lines; ++n) {
      if (mine != added_.end() && mine->second[static_cast<std::size_t>(n - 1)]) continue;
      const std::string_view raw = calendar::day_line(d.text, n);
      // An event's line is an appointment ("A- "), so only an appointment
      // line can be the same; looked up first, a line the day holds many
      // times is copied once.
      if (!calendar::is_appointment_line(raw)) continue;
      const std::string_view line = trimmed(raw);
      if (d.held.find(line) == d.held.end()) d.held.emplace(line);
      const std::string_view summary = trimmed(calendar::appointment_text(line));
      if (d.held_summaries.find(summary) == d.held_summaries.end()) d.held_summaries.emplace(summary);
    }
    cache_.push_back(std::move(d));
    return &cache_.back();
  }

  bool store(CachedDay& d) {
    if (!days_.store(d.key, d.text)) {
      result_.store_failed = true;
      return false;
    }
    d.dirty = false;
    return true;
  }

  // A COUNT may be near the largest int: the number stops there.
  void add_outside(long n) {
    result_.counts.outside = static_cast<int>(
        std::min(static_cast<long>(std::numeric_limits<int>::max()), result_.counts.outside + n));
  }

  // What the report holds so far, one number per event or occurrence.
  long accounted() const {
    const ImportCounts& c = result_.counts;
    return static_cast<long>(c.added) + c.moved + c.not_placed + c.already_there + c.outside + c.broken;
  }

  // The days of one occurrence placed (or found there, or not placed) and
  // the ones outside the years, which the caller counts or not.
  struct Landing {
    int inside = 0;
    int outside = 0;
  };

  // Places one occurrence (every day of an all-day one).
  Landing occurrence(const Written& w, const Event& ev) {
    Landing landing;
    const std::optional<icaltimetype> local = local_of(w);
    if (!local) {
      landing.outside = 1;
      return landing;
    }
    icaltimetype here = *local;
    for (int i = 0; i < ev.span && !result_.stopped(); ++i) {
      if (i > 0) icaltime_adjust(&here, 1, 0, 0, 0);
      ++(place(here, ev) ? landing.inside : landing.outside);
    }
    return landing;
  }

  bool place(icaltimetype here, const Event& ev) {
    const std::string key = day_key_of(here.year, here.month, here.day);
    if (key.empty()) return false;
    CachedDay* d = day(key);
    if (d == nullptr) return true;
    std::bitset<calendar::kLinesPerDay>& mine = added_[key];
    const int first = here.is_date ? 1 : calendar::first_line_of_half_hour(here.hour, here.minute);
    const std::string asked = here.is_date ? "all day" : clock_text(here.hour, here.minute);
    int from = first;
    if (key == ev.own_key && (ev.own_line == first || ev.own_line == first + 1) &&
        trimmed(calendar::day_line(d->text, ev.own_line)).empty()) {
      from = ev.own_line;
    }
    int at = 0;
    const std::string_view wanted = trimmed(ev.line);
    const bool there = d->held.count(wanted) > 0 || d->held_summaries.count(ev.summary_cp437) > 0;
    switch (there ? Placement::AlreadyThere : insert_line(d->text, from, ev.line, at)) {
      case Placement::Added: {
        d->dirty = true;
        mine.set(static_cast<std::size_t>(at - 1));
        if (at <= first + 1) {
          ++result_.counts.added;
          break;
        }
        ++result_.counts.moved;
        const calendar::HalfHour given = calendar::line_half_hour(at);
        emit({ImportNote::Kind::Moved, iso_date(here), asked, clock_text(given.hour, given.minute),
              ev.summary, ev.file_line, ""});
        break;
      }
      case Placement::AlreadyThere: ++result_.counts.already_there; break;
      case Placement::NoRoom:
        ++result_.counts.not_placed;
        emit({ImportNote::Kind::NotPlaced, iso_date(here), asked, "", ev.summary, ev.file_line, ""});
        break;
    }
    return true;
  }

  std::vector<Written> times_of(icalcomponent* e, icalproperty_kind kind) {
    std::vector<Written> times;
    for (icalproperty* p = icalcomponent_get_first_property(e, kind); p != nullptr;
         p = icalcomponent_get_next_property(e, kind)) {
      if (std::optional<Written> w = written_time(p)) times.push_back(*w);
    }
    return times;
  }

  // Expands a repeated event. The occurrences of a rule with a COUNT, or
  // an UNTIL within the years, are counted one by one, from its start, also
  // those outside the years; a rule open past 2089 has no end to count to,
  // so it counts once as outside, and is named, for all of those.
  void repeated(icalcomponent* e, icalproperty* rule, const Written& start, const Event& ev) {
    std::set<std::string> skipped;
    for (const Written& w : times_of(e, ICAL_EXDATE_PROPERTY)) {
      if (const std::optional<std::string> key = moment_key(w)) skipped.insert(*key);
    }
    if (const auto it = overrides_.find(uid_of(e)); it != overrides_.end()) {
      skipped.insert(it->second.begin(), it->second.end());
    }
    // An EXDATE of a date leaves out that day's occurrence of a timed event.
    auto left_out = [&](const Written& w) {
      if (skipped.empty()) return false;
      const std::optional<std::string> key = moment_key(w);
      if (key && skipped.count(*key) > 0) return true;
      icaltimetype date = w.time;
      date.is_date = 1;
      date.hour = date.minute = date.second = 0;
      return skipped.count("D" + std::string(icaltime_as_ical_string(date))) > 0;
    };

    long results = 0;
    bool inside = false;
    // What cut the expansion short, when anything did, and the last
    // occurrence it took.
    enum class Cut { None, Rule, File } cut = Cut::None;
    icaltimetype last = start.time;
    // Whether one more occurrence in the years may be taken.
    auto room = [&] {
      if (results >= kMaxOccurrences || budget_.occurrences <= 0) {
        cut = results >= kMaxOccurrences ? Cut::Rule : Cut::File;
        return false;
      }
      return true;
    };
    auto land = [&](const Written& w, bool count_outside) {
      const Landing landing = occurrence(w, ev);
      inside = inside || landing.inside > 0;
      if (count_outside) add_outside(landing.outside);
    };
    if (rule != nullptr) {
      const icalrecurrencetype recur = icalproperty_get_rrule(rule);
      std::unique_ptr<icalrecur_iterator, RecurFree> it;
      // A rule no day can pass gives no occurrence at all.
      if (recur.freq != ICAL_NO_RECURRENCE && some_day_can_match(recur, start.time)) {
        it.reset(icalrecur_iterator_new(recur, start.time));
      }
      if (it != nullptr) {
        const bool open =
            recur.count == 0 && (icaltime_is_null_time(recur.until) || recur.until.year > kLastImportYear);
        // An open rule goes straight to the years the calendar holds.
        icaltimetype from = icaltime_null_time();
        if (open && start.time.year < kFirstImportYear) {
          from = start.time;
          from.year = kFirstImportYear;
          from.month = 1;
          from.day = 1;
        }
        enum class End { Ended, PastYears, Capped } end = End::Ended;
        long given = 0;  // by the rule, for its COUNT
        long before_years = 0;
        // One occurrence of the rule; false to stop.
        auto take = [&](icaltimetype t) {
          if (t.year > kLastImportYear + 1) {
            end = End::PastYears;
            return false;
          }
          if (!room()) {
            end = End::Capped;
            return false;
          }
          if (t.year < kFirstImportYear - 1 && ++before_years > kMaxCountedBefore) {
            end = End::Capped;
            cut = Cut::Rule;
            return false;
          }
          ++given;
          last = t;
          t.zone = nullptr;
          const Written w{t, start.tzid};
          if (left_out(w)) return true;
          if (t.year < kFirstImportYear - 1) {
            if (!open) add_outside(1);
            return true;
          }
          ++results;
          --budget_.occurrences;
          land(w, !open);
          return !result_.stopped();
        };
        if (is_sub_daily(recur)) {
          // libical's iterator would step through every second, minute or
          // hour between matches, without bound (ics_recur.h).
          long steps = 0;
          const long allowed = std::min(kMaxSubDailySteps, budget_.sub_daily_steps);
          const ExpandEnd how =
              expand_sub_daily(recur, start.time, from, kLastImportYear + 1, allowed, steps, take);
          budget_.sub_daily_steps -= std::min(steps, allowed);
          if (how == ExpandEnd::OutOfSteps) {
            end = End::Capped;
            cut = allowed < kMaxSubDailySteps ? Cut::File : Cut::Rule;
          }
          if (how == ExpandEnd::PastYears) end = End::PastYears;
        } else {
          if (!icaltime_is_null_time(from)) icalrecur_iterator_set_start(it.get(), from);
          long steps = 0;
          for (icaltimetype t = icalrecur_iterator_next(it.get()); !icaltime_is_null_time(t);
               t = icalrecur_iterator_next(it.get())) {
            if (++steps > kMaxSteps || --budget_.steps < 0) {
              end = End::Capped;
              cut = steps > kMaxSteps ? Cut::Rule : Cut::File;
              break;
            }
            if (!take(t)) break;
          }
        }
        if (result_.stopped()) return;
        // A rule cut short is named below, with the RDATEs.
        if (end == End::PastYears && !open) {
          add_outside(std::max(0L, static_cast<long>(recur.count) - given));
        } else if (end == End::PastYears && inside) {
          add_outside(1);
          emit({ImportNote::Kind::PartlyOutside, "", "", "", ev.summary, ev.file_line,
                icaltime_is_null_time(recur.until) ? "it repeats without end"
                                                   : "it repeats until " + iso_date(recur.until)});
        }
      } else if (recur.freq == ICAL_NO_RECURRENCE && !left_out(start)) {
        land(start, true);  // a rule libical cannot read: the start alone
      }
    } else if (!left_out(start)) {
      land(start, true);  // RDATE only: the start is one of them
    }
    for (Written w : times_of(e, ICAL_RDATE_PROPERTY)) {
      if (result_.stopped() || !room()) break;
      if (w.tzid.empty() && !w.time.is_date && !icaltime_is_utc(w.time)) w.tzid = start.tzid;
      if (left_out(w)) continue;
      ++results;
      --budget_.occurrences;
      if (cut == Cut::None) last = w.time;
      land(w, true);
    }
    if (result_.stopped() || cut == Cut::None) return;
    ++result_.counts.broken;
    const std::string after = "; what comes after " + iso_date(last) + " is left out";
    emit({ImportNote::Kind::Broken, "", "", "", ev.summary, ev.file_line,
          cut == Cut::Rule ? "its rule repeats more often than the import expands" + after
                           : "the repeated events of the file give more occurrences than the import expands "
                             "for one file" +
                                 after});
  }

  DayAccess& days_;
  const NoteSink& note_;
  Budget budget_;
  ImportResult& result_;
  TimeZones zones_;
  std::vector<std::pair<std::string, Written>> pending_overrides_;
  std::map<std::string, std::set<std::string>> overrides_;  // UID -> occurrences given elsewhere
  std::vector<CachedDay> cache_;
  unsigned long clock_ = 0;
  // The lines this import added to each day it touched: they do not count
  // as the day's own when a later event asks whether its text is there.
  std::map<std::string, std::bitset<calendar::kLinesPerDay>> added_;
};

}  // namespace

std::string note_text(const ImportNote& note) {
  const std::string summary = note.summary.empty() ? "(no summary)" : named(note.summary, kNamedSummaryBytes);
  const std::string why = named(note.why, 1000);
  switch (note.kind) {
    case ImportNote::Kind::Moved:
      return "moved: " + note.date + " " + note.asked + " to " + note.given +
             " (its half hour is full): " + summary;
    case ImportNote::Kind::NotPlaced:
      return "not placed: " + note.date + " " + note.asked +
             " (no blank line left on the day from then on): " + summary;
    case ImportNote::Kind::PartlyOutside:
      return "partly outside: the event of line " + std::to_string(note.line) +
             (note.summary.empty() ? "" : " (" + summary + ")") + ": " + why + "; its occurrences outside " +
             std::to_string(kFirstImportYear) + "-" + std::to_string(kLastImportYear) +
             " are left out, counted once as outside";
    case ImportNote::Kind::Broken:
      return "broken: the event of line " + std::to_string(note.line) +
             (note.summary.empty() ? "" : " (" + summary + ")") + ": " + why;
  }
  return {};
}

std::string appointment_line(std::string_view utf8_summary) {
  std::string summary(utf8_summary);
  // Line breaks and tabs of a summary would be "?"s in a line of the day.
  for (char& c : summary) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return calendar::appointment_line_of(trim_spaces(text::cp437_from_utf8(summary, '?')));
}

Placement place_line(std::string& day_text, std::string_view before, int first, std::string_view line,
                     int* at) {
  const std::string_view wanted = trimmed(line);
  const std::string_view wanted_summary = trimmed(calendar::appointment_text(wanted));
  for (int n = 1; n <= calendar::kLinesPerDay; ++n) {
    const std::string_view held = trimmed(calendar::day_line(before, n));
    if (held.empty()) continue;
    // The same appointment, however its line is spaced, is there already.
    if (held == wanted || (calendar::is_appointment_line(held) &&
                           trimmed(calendar::appointment_text(held)) == wanted_summary)) {
      return Placement::AlreadyThere;
    }
  }
  int placed = 0;
  const Placement placement = insert_line(day_text, first, line, placed);
  if (at != nullptr) *at = placed;
  return placement;
}

ImportResult import_ics(std::FILE* in, DayAccess& days, const NoteSink& note) {
  ImportResult result;
  Importer importer(days, note, result);
  const long origin = std::ftell(in);
  ScanHandlers first;
  first.block = [&](const Block& b) { importer.gather(b); };
  first.broken = [](long, const std::string&) {};
  const ScanEnd gathered = scan_ics(in, first);
  const long read_to = std::ftell(in);
  if (!gathered.any_calendar) {
    result.error = gathered.complete ? "it holds no iCalendar data" : gathered.incomplete;
    return result;
  }
  if (std::fseek(in, origin < 0 ? 0 : origin, SEEK_SET) != 0) {
    result.error = "it cannot be read a second time";
    return result;
  }
  importer.settle_overrides();
  importer.set_budget(read_to - (origin < 0 ? 0 : origin));
  ScanHandlers second;
  second.block = [&](const Block& b) {
    if (b.kind == BlockKind::Event) importer.event(b);
  };
  second.broken = [&](long line, const std::string& why) {
    ++result.counts.broken;
    if (note) note({ImportNote::Kind::Broken, "", "", "", "", line, why});
  };
  const ScanEnd end = scan_ics(in, second);
  importer.flush();
  result.parsed = true;
  result.complete = end.complete;
  result.incomplete = end.incomplete;
  return result;
}

ImportResult import_ics(std::string_view ics_text, DayAccess& days, const NoteSink& note) {
  // fmemopen refuses a buffer of no bytes.
  static char nothing[1] = {'\n'};
  std::string copy(ics_text);
  std::FILE* in = copy.empty() ? fmemopen(nothing, 1, "r") : fmemopen(copy.data(), copy.size(), "r");
  if (in == nullptr) {
    ImportResult result;
    result.error = std::strerror(errno);
    return result;
  }
  ImportResult result = import_ics(in, days, note);
  std::fclose(in);
  return result;
}

}  // namespace kivo::exchange
