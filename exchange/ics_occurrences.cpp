// The occurrences of one repeated event, by the import's expansion; see
// ics_occurrences.h.
#include "exchange/ics_occurrences.h"

#include <libical/ical.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <utility>

#include "exchange/ics_recurrence.h"
#include "exchange/time_zones.h"

namespace kivo::exchange {

namespace {

// What the expansion of one file may take: room for a daily series over
// decades, and a bound on a rule of minutes over years.
constexpr long kOccurrences = 100000;
constexpr long kSteps = 250000;
constexpr long kSubDailySteps = 5000000;
// An all-day occurrence of a longer span stands on its first year of days.
constexpr int kMaxSpanDays = 366;

WallTime wall_of(icaltimetype t, bool date) {
  if (date) return {t.year, t.month, t.day, 0, 0, 0, true};
  return {t.year, t.month, t.day, t.hour, t.minute, t.second, false};
}

// A time in the form its kind writes it.
std::string text_of(const EventTime& t) {
  char out[64];
  const icaltimetype& w = t.wall;
  if (t.kind == TimeKind::Date) {
    std::snprintf(out, sizeof out, "%04d%02d%02d", w.year, w.month, w.day);
  } else {
    std::snprintf(out, sizeof out, "%04d%02d%02dT%02d%02d%02d%s", w.year, w.month, w.day, w.hour, w.minute,
                  w.second, t.kind == TimeKind::Utc ? "Z" : "");
  }
  return out;
}

// The local wall clock of a time: UTC and zoned times moved to the local
// zone, floating times and dates as written (as the import places them).
WallTime local_of(const EventTime& t, TimeZones& zones) {
  switch (t.kind) {
    case TimeKind::Date: return wall_of(t.wall, true);
    case TimeKind::Floating: return wall_of(t.wall, false);
    case TimeKind::Utc: return wall_of(TimeZones::local_wall(icaltime_as_timet(t.wall)), false);
    case TimeKind::Zoned: break;
  }
  const std::optional<std::time_t> moment = zones.moment(t.wall, t.tzid);
  return wall_of(moment ? TimeZones::local_wall(*moment) : t.wall, false);
}

std::vector<icalcomponent*> events_of(icalcomponent* top) {
  std::vector<icalcomponent*> events;
  if (icalcomponent_isa(top) == ICAL_VEVENT_COMPONENT) {
    events.push_back(top);
    return events;
  }
  for (icalcomponent* c = icalcomponent_get_first_component(top, ICAL_VEVENT_COMPONENT); c != nullptr;
       c = icalcomponent_get_next_component(top, ICAL_VEVENT_COMPONENT)) {
    events.push_back(c);
  }
  return events;
}

bool cancelled(icalcomponent* e) {
  icalproperty* p = icalcomponent_get_first_property(e, ICAL_STATUS_PROPERTY);
  return p != nullptr && icalproperty_get_status(p) == ICAL_STATUS_CANCELLED;
}

// How long an event of start `start` lasts, on its clock: seconds, or
// days for one of dates; nothing when it says nothing of it.
struct Length {
  std::optional<long> seconds;
  int days = 1;
};

Length length_of(icalcomponent* e, const EventTime& start, const EventClock& clock) {
  Length length;
  const std::optional<EventTime> end = written_time(icalcomponent_get_first_property(e, ICAL_DTEND_PROPERTY));
  if (end) {
    // Both on the event's clock: their difference is that of the walls.
    const icaltimetype a = clock.dates() ? start.wall : clock.read(start);
    const icaltimetype b = clock.read(*end);
    const long seconds = static_cast<long>(icaltime_as_timet(b) - icaltime_as_timet(a));
    if (seconds >= 0) length.seconds = seconds;
  } else if (icalproperty* d = icalcomponent_get_first_property(e, ICAL_DURATION_PROPERTY)) {
    const long seconds = icaldurationtype_as_int(icalproperty_get_duration(d));
    if (seconds >= 0) length.seconds = seconds;
  }
  if (clock.dates() && length.seconds) {
    length.days = std::clamp(static_cast<int>(*length.seconds / 86400), 1, kMaxSpanDays);
  }
  return length;
}

// One occurrence that starts at `at` (in DTSTART's form) and lasts
// `length`.
Occurrence occurrence_at(const EventTime& at, const Length& length, const EventClock& clock,
                         TimeZones& zones) {
  Occurrence o;
  o.start = local_of(at, zones);
  o.days = clock.dates() ? length.days : 1;
  if (length.seconds) {
    EventTime end = at;
    if (clock.dates()) {
      icaltime_adjust(&end.wall, o.days, 0, 0, 0);
    } else {
      icaltime_adjust(&end.wall, 0, 0, 0, static_cast<int>(std::min(*length.seconds, 366L * 86400)));
    }
    o.end = local_of(end, zones);
  }
  return o;
}

// An override's RECURRENCE-ID on the series' clock, in its form.
std::string named_on(const EventClock& clock, const EventTime& id) {
  const icaltimetype t = clock.read(id);
  EventTime named = clock.written(t);
  if (clock.dates()) {
    named.wall.is_date = 1;
    named.kind = TimeKind::Date;
  }
  return text_of(named);
}

struct Parsed {
  Component top;
  std::vector<icalcomponent*> events;
  int series = -1;  // the event without RECURRENCE-ID
  std::optional<EventTime> series_start;
  std::string why_not;
};

Parsed parse(std::string_view text, TimeZones& zones) {
  Parsed p;
  const std::string copy(text);
  p.top.reset(icalparser_parse_string(copy.c_str()));
  if (p.top == nullptr) {
    p.why_not = "cannot be read as a calendar";
    return p;
  }
  for (icalcomponent* z = icalcomponent_get_first_component(p.top.get(), ICAL_VTIMEZONE_COMPONENT);
       z != nullptr; z = icalcomponent_get_next_component(p.top.get(), ICAL_VTIMEZONE_COMPONENT)) {
    zones.add_definition(icalcomponent_as_ical_string(z));
  }
  p.events = events_of(p.top.get());
  for (std::size_t i = 0; i < p.events.size(); ++i) {
    if (icalcomponent_get_first_property(p.events[i], ICAL_RECURRENCEID_PROPERTY) != nullptr) continue;
    if (p.series >= 0) {
      p.why_not = "holds two events that are not occurrences of one";
      return p;
    }
    p.series = static_cast<int>(i);
    p.series_start = written_time(icalcomponent_get_first_property(p.events[i], ICAL_DTSTART_PROPERTY));
    if (!p.series_start) {
      p.why_not = "has no start that can be read";
      return p;
    }
  }
  return p;
}

}  // namespace

std::vector<std::string> recurrence_ids(std::string_view text, LocalTimes& times) {
  TimeZones& zones = times.zones();
  const Parsed p = parse(text, zones);
  std::vector<std::string> ids;
  for (icalcomponent* e : p.events) {
    const std::optional<EventTime> id =
        written_time(icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY));
    if (!id) {
      ids.emplace_back();
    } else if (p.series_start) {
      ids.push_back(named_on(EventClock(*p.series_start, zones), *id));
    } else {
      ids.push_back(text_of(*id));
    }
  }
  return ids;
}

SeriesExpansion expand_series(std::string_view text, LocalTimes& times, int first_year, int last_year) {
  SeriesExpansion out;
  TimeZones& zones = times.zones();
  Parsed p = parse(text, zones);
  if (!p.why_not.empty()) {
    out.why_not = p.why_not;
    return out;
  }
  if (p.events.empty()) {
    out.why_not = "holds no event";
    return out;
  }
  // The overrides: each an occurrence of its own, and left out of the rule.
  Overrides skip;
  for (std::size_t i = 0; i < p.events.size(); ++i) {
    icalcomponent* e = p.events[i];
    const std::optional<EventTime> id =
        written_time(icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY));
    if (!id) continue;
    const std::optional<EventTime> start =
        written_time(icalcomponent_get_first_property(e, ICAL_DTSTART_PROPERTY));
    if (!start) {
      out.why_not = "has an occurrence with no start that can be read";
      return out;
    }
    skip.push_back(*id);
    const EventClock own(*start, zones);
    Occurrence o = occurrence_at(own.written(start->wall), length_of(e, *start, own), own, zones);
    o.recurrence_id = p.series_start ? named_on(EventClock(*p.series_start, zones), *id) : text_of(*id);
    o.component = static_cast<int>(i);
    o.overridden = true;
    o.cancelled = cancelled(e);
    if (o.start.year >= first_year - 1 && o.start.year <= last_year + 1)
      out.occurrences.push_back(std::move(o));
  }
  if (p.series >= 0) {
    icalcomponent* e = p.events[static_cast<std::size_t>(p.series)];
    const EventClock clock(*p.series_start, zones);
    const Length length = length_of(e, *p.series_start, clock);
    const bool all_cancelled = cancelled(e);
    ExpansionBudget budget{kOccurrences, kSteps, kSubDailySteps};
    const ExpansionYears years{first_year, last_year, last_year};
    const Expansion x =
        expand_event(e, *p.series_start, skip, zones, years, budget, [&](const EventTime& at) {
          Occurrence o = occurrence_at(at, length, clock, zones);
          o.recurrence_id = text_of(at);
          o.component = p.series;
          o.cancelled = all_cancelled;
          out.occurrences.push_back(std::move(o));
          return true;
        });
    if (x.cut != Expansion::Cut::None) {
      out.occurrences.clear();
      out.why_not = "repeats more often than the sync expands";
      return out;
    }
  }
  std::stable_sort(
      out.occurrences.begin(), out.occurrences.end(),
      [](const Occurrence& a, const Occurrence& b) { return wall_text(a.start) < wall_text(b.start); });
  return out;
}

}  // namespace kivo::exchange
