// Events of an iCalendar file into day texts, with libical's parser and
// recurrence iterator; see ics_import.h.
#include "exchange/ics_import.h"

#include <libical/ical.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

#include "calendar/calendar_file.h"
#include "calendar/dates.h"
#include "calendar/day_lines.h"
#include "exchange/day_entries.h"
#include "exchange/ics_export.h"
#include "text/cp437.h"

namespace kivo::exchange {

namespace {

constexpr int kFirstYear = 1990;
constexpr int kLastYear = 1999;
// A rule such as FREQ=MINUTELY over ten years would otherwise run for
// millions of steps; no day holds more than 96 lines anyway.
constexpr int kMaxOccurrences = 200000;

struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

struct RecurFree {
  void operator()(icalrecur_iterator* it) const { icalrecur_iterator_free(it); }
};

// The wall-clock time of `t` here: times in UTC or in a named zone are
// moved to the local zone, floating times and dates stay as written.
icaltimetype local_wall(icaltimetype t) {
  if (t.is_date || t.zone == nullptr) return t;
  const std::time_t seconds = icaltime_as_timet_with_zone(t, t.zone);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  icaltimetype out = icaltime_null_time();
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  return out;
}

bool same_instant(icaltimetype a, icaltimetype b) {
  if (a.zone != nullptr && b.zone != nullptr && a.zone != b.zone) {
    return icaltime_as_timet_with_zone(a, a.zone) == icaltime_as_timet_with_zone(b, b.zone);
  }
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

bool in_decade(icaltimetype t) { return t.year >= kFirstYear && t.year <= kLastYear; }

std::string key_of(icaltimetype t) {
  return calendar::two_digits(t.year - 1900) + calendar::two_digits(t.month) + calendar::two_digits(t.day);
}

// The first line of the half hour that `t` starts in; a date starts at 12AM.
int first_line_of(icaltimetype t) {
  return t.is_date ? 1 : calendar::first_line_of_half_hour(t.hour, t.minute);
}

std::string summary_of(icalcomponent* event) {
  const char* summary = icalcomponent_get_summary(event);
  return summary == nullptr ? std::string() : std::string(summary);
}

std::vector<icaltimetype> times_of(icalcomponent* event, icalproperty_kind kind) {
  std::vector<icaltimetype> times;
  for (icalproperty* p = icalcomponent_get_first_property(event, kind); p != nullptr;
       p = icalcomponent_get_next_property(event, kind)) {
    times.push_back(kind == ICAL_EXDATE_PROPERTY ? icalproperty_get_exdate(p)
                                                 : icalproperty_get_rdate(p).time);
  }
  return times;
}

bool listed(const std::vector<icaltimetype>& times, icaltimetype t) {
  for (const icaltimetype& other : times) {
    if (same_instant(other, t)) return true;
  }
  return false;
}

class Importer {
 public:
  Importer(const DayLoader& load, ImportResult& result) : load_(load), result_(result) {}

  void collect_overrides(icalcomponent* calendar) {
    for (icalcomponent* e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); e != nullptr;
         e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
      if (icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY) == nullptr) continue;
      const char* uid = icalcomponent_get_uid(e);
      overrides_.emplace_back(uid == nullptr ? "" : uid, icalcomponent_get_recurrenceid(e));
    }
  }

  void event(icalcomponent* e) {
    if (is_message_day(e)) {
      ++result_.counts.message_days;
      return;
    }
    if (icalcomponent_get_first_property(e, ICAL_DTSTART_PROPERTY) == nullptr) {
      ++result_.counts.no_start;
      return;
    }
    const icaltimetype start = icalcomponent_get_dtstart(e);
    if (icaltime_is_null_time(start) || !icaltime_is_valid_time(start)) {
      ++result_.counts.no_start;
      return;
    }
    const std::string summary = appointment_line(summary_of(e));
    icalproperty* rule = icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY);
    const bool is_override = icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY) != nullptr;
    if (rule == nullptr || is_override) {
      if (!occurrence(start, summary)) ++result_.counts.outside_decade;
      return;
    }
    if (!repeated(e, rule, start, summary)) ++result_.counts.outside_decade;
  }

 private:
  static bool is_message_day(icalcomponent* e) {
    for (icalproperty* p = icalcomponent_get_first_property(e, ICAL_X_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(e, ICAL_X_PROPERTY)) {
      const char* name = icalproperty_get_x_name(p);
      if (name != nullptr && std::string(name) == kMessagesProperty) return true;
    }
    return false;
  }

  // Places one occurrence; false when it falls outside the decade.
  bool occurrence(icaltimetype start, const std::string& line) {
    const icaltimetype here = local_wall(start);
    if (!in_decade(here)) return false;
    const std::string key = key_of(here);
    auto before = before_.find(key);
    if (before == before_.end()) before = before_.emplace(key, load_(key)).first;
    auto it = result_.changed.find(key);
    std::string text = it != result_.changed.end() ? it->second : before->second;
    switch (place_line(text, before->second, first_line_of(here), line)) {
      case Placement::Added:
        ++result_.counts.added;
        result_.changed[key] = std::move(text);
        break;
      case Placement::AlreadyThere: ++result_.counts.already_there; break;
      case Placement::NoRoom: ++result_.counts.no_room; break;
    }
    return true;
  }

  bool overridden(icalcomponent* e, icaltimetype t) const {
    const char* uid = icalcomponent_get_uid(e);
    const std::string id = uid == nullptr ? "" : uid;
    for (const auto& [other, when] : overrides_) {
      if (other == id && same_instant(when, t)) return true;
    }
    return false;
  }

  bool repeated(icalcomponent* e, icalproperty* rule, icaltimetype start, const std::string& line) {
    const std::vector<icaltimetype> excluded = times_of(e, ICAL_EXDATE_PROPERTY);
    std::vector<icaltimetype> extra = times_of(e, ICAL_RDATE_PROPERTY);
    std::unique_ptr<icalrecur_iterator, RecurFree> it(
        icalrecur_iterator_new(icalproperty_get_rrule(rule), start));
    if (it == nullptr) return occurrence(start, line);
    // Skip straight to the decade when the rule allows it (a COUNT rule must
    // be counted from its start).
    if (start.year < kFirstYear) {
      icaltimetype from = start;
      from.year = kFirstYear;
      from.month = 1;
      from.day = 1;
      icalrecur_iterator_set_start(it.get(), from);
    }
    bool any = false;
    int steps = 0;
    for (icaltimetype t = icalrecur_iterator_next(it.get());
         !icaltime_is_null_time(t) && steps < kMaxOccurrences;
         t = icalrecur_iterator_next(it.get()), ++steps) {
      t.zone = start.zone;
      if (t.year > kLastYear + 1) break;
      if (listed(excluded, t) || overridden(e, t)) continue;
      any = occurrence(t, line) || any;
    }
    for (icaltimetype t : extra) {
      if (icaltime_is_null_time(t) || listed(excluded, t)) continue;
      if (t.zone == nullptr && !t.is_date) t.zone = start.zone;
      any = occurrence(t, line) || any;
    }
    return any;
  }

  const DayLoader& load_;
  ImportResult& result_;
  std::vector<std::pair<std::string, icaltimetype>> overrides_;
  std::map<std::string, std::string> before_;  // day texts as the import found them
};

void import_calendar(icalcomponent* calendar, Importer& importer) {
  importer.collect_overrides(calendar);
  for (icalcomponent* e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); e != nullptr;
       e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
    importer.event(e);
  }
}

}  // namespace

std::string appointment_line(std::string_view utf8_summary) {
  std::string summary(utf8_summary);
  // Line breaks and tabs of a summary would be "?"s in a line of the day.
  for (char& c : summary) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  std::string line = "A- " + trim_spaces(text::cp437_from_utf8(summary, '?'));
  if (line.size() > static_cast<std::size_t>(calendar::kLineWidth)) {
    line.resize(static_cast<std::size_t>(calendar::kLineWidth));
  }
  return line;
}

Placement place_line(std::string& day_text, std::string_view before, int first, std::string_view line) {
  const std::string wanted = trim_spaces(line);
  const std::string wanted_summary = appointment_summary(wanted);
  for (int n = 1; n <= calendar::kLinesPerDay; ++n) {
    const std::string held = trim_spaces(calendar::day_line(before, n));
    if (held.empty()) continue;
    // The same appointment, however its line is spaced, is there already.
    if (held == wanted ||
        (calendar::is_appointment_line(held) && appointment_summary(held) == wanted_summary)) {
      return Placement::AlreadyThere;
    }
  }
  for (int n = std::max(first, 1); n <= calendar::kLinesPerDay; ++n) {
    if (trim_spaces(calendar::day_line(day_text, n)).empty()) {
      calendar::set_day_line(day_text, n, line);
      return Placement::Added;
    }
  }
  return Placement::NoRoom;
}

ImportResult import_ics(std::string_view ics_text, const DayLoader& load) {
  ImportResult result;
  const std::string text(ics_text);
  Component root(icalparser_parse_string(text.c_str()));
  if (root == nullptr) {
    result.error = "it holds no iCalendar data";
    return result;
  }
  Importer importer(load, result);
  const icalcomponent_kind kind = icalcomponent_isa(root.get());
  if (kind == ICAL_VCALENDAR_COMPONENT) {
    import_calendar(root.get(), importer);
  } else if (kind == ICAL_XROOT_COMPONENT) {
    bool any = false;
    for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT);
         c != nullptr; c = icalcomponent_get_next_component(root.get(), ICAL_VCALENDAR_COMPONENT)) {
      import_calendar(c, importer);
      any = true;
    }
    if (!any) {
      result.error = "it holds no VCALENDAR";
      return result;
    }
  } else {
    result.error = "it holds no VCALENDAR";
    return result;
  }
  result.parsed = true;
  return result;
}

}  // namespace kivo::exchange
