// The occurrences of one event, on DTSTART's clock; see ics_recurrence.h.
#include "exchange/ics_recurrence.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <utility>

#include "exchange/ics_recur.h"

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

struct RecurFree {
  void operator()(icalrecur_iterator* it) const { icalrecur_iterator_free(it); }
};

// What tells two times of one clock apart: a date, or a date and time.
std::string key_of(const icaltimetype& t) {
  char text[32];
  if (t.is_date) {
    std::snprintf(text, sizeof text, "D%04d%02d%02d", t.year, t.month, t.day);
  } else {
    std::snprintf(text, sizeof text, "T%04d%02d%02dT%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
  }
  return text;
}

icaltimetype date_of(icaltimetype t) {
  t.is_date = 1;
  t.hour = t.minute = t.second = 0;
  t.zone = nullptr;
  return t;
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

// Whether any day from `start` to a little past `last_year` passes the
// rule's day filters. libical's iterator looks for a match that never
// comes up to a limit of its own far in the future (half a second for
// FREQ=DAILY;BYMONTH=2;BYMONTHDAY=-30), so a rule no day can pass is never
// handed to it.
bool some_day_can_match(const icalrecurrencetype& rule, icaltimetype start, int last_year) {
  int year = std::max(start.year, 1);
  int month = start.month;
  int day = start.day;
  // Past the years too, far enough for every weekday of every date: the
  // occurrences of a COUNT there are counted, as outside.
  const int horizon = std::max(start.year, last_year) + 28;
  const int end_year = icaltime_is_null_time(rule.until) ? horizon : std::min(rule.until.year, horizon);
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (; year <= end_year; ++year, month = 1, day = 1) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    for (; month <= 12; ++month, day = 1) {
      if (!in_list(rule.by_month, month, 12)) continue;
      const int days = kMonthDays[month - 1] + (leap && month == 2 ? 1 : 0);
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

}  // namespace

// libical reads 19950300 and 19951340 as times; no day has them.
bool is_real(icaltimetype t) {
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > icaltime_days_in_month(t.month, t.year))
    return false;
  return t.is_date ||
         (t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 && t.second <= 60);
}

std::optional<EventTime> written_time(icalproperty* p) {
  if (p == nullptr) return std::nullopt;
  icalvalue* value = icalproperty_get_value(p);
  if (value == nullptr) return std::nullopt;
  const icalvalue_kind kind = icalvalue_isa(value);
  EventTime w;
  if (kind == ICAL_DATETIME_VALUE || kind == ICAL_DATE_VALUE) {
    w.wall = icalvalue_get_datetime(value);
  } else if (kind == ICAL_DATETIMEPERIOD_VALUE) {
    const icaldatetimeperiodtype dp = icalvalue_get_datetimeperiod(value);
    w.wall = icaltime_is_null_time(dp.time) ? dp.period.start : dp.time;
  } else {
    return std::nullopt;
  }
  if (icaltime_is_null_time(w.wall) || !icaltime_is_valid_time(w.wall) || !is_real(w.wall))
    return std::nullopt;
  if (w.wall.is_date) {
    w.kind = TimeKind::Date;
  } else if (icaltime_is_utc(w.wall)) {
    w.kind = TimeKind::Utc;
  } else if (icalparameter* tz = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER)) {
    const char* id = icalparameter_get_tzid(tz);
    if (id != nullptr && *id != '\0') {
      w.kind = TimeKind::Zoned;
      w.tzid = id;
    }
  }
  w.wall.zone = nullptr;
  return w;
}

std::vector<EventTime> written_times(icalcomponent* e, icalproperty_kind kind) {
  std::vector<EventTime> times;
  for (icalproperty* p = icalcomponent_get_first_property(e, kind); p != nullptr;
       p = icalcomponent_get_next_property(e, kind)) {
    if (std::optional<EventTime> w = written_time(p)) times.push_back(std::move(*w));
  }
  return times;
}

EventClock::EventClock(const EventTime& start, TimeZones& zones)
    : kind_(start.kind), tzid_(start.tzid), zones_(zones) {
  if (kind_ == TimeKind::Zoned && !zones_.knows(tzid_)) {
    kind_ = TimeKind::Floating;
    tzid_.clear();
  }
}

std::optional<std::time_t> EventClock::moment_of(const EventTime& value) const {
  if (value.kind == TimeKind::Utc) return icaltime_as_timet(value.wall);
  if (value.kind == TimeKind::Zoned) return zones_.moment(value.wall, value.tzid);
  return std::nullopt;
}

icaltimetype EventClock::read(const EventTime& value) const {
  if (kind_ == TimeKind::Date || value.kind == TimeKind::Date) return date_of(value.wall);
  // A floating DTSTART has no instant to compare with: every value of
  // the event is read as written, as a floating one.
  if (kind_ == TimeKind::Floating || value.kind == TimeKind::Floating ||
      (value.kind == kind_ && value.tzid == tzid_))
    return value.wall;
  // A zone neither the system nor the file knows: the time as written.
  const std::optional<std::time_t> moment = moment_of(value);
  if (!moment) return value.wall;
  std::optional<icaltimetype> wall;
  switch (kind_) {
    case TimeKind::Utc: wall = TimeZones::utc_wall(*moment); break;
    case TimeKind::Zoned: wall = zones_.wall_in(*moment, tzid_); break;
    case TimeKind::Floating:
    case TimeKind::Date: break;
  }
  return wall.value_or(value.wall);
}

EventTime EventClock::written(icaltimetype wall) const {
  wall.zone = nullptr;
  return {wall, kind_, tzid_};
}

Expansion expand_event(icalcomponent* e, const EventTime& start, const Overrides& skip, TimeZones& zones,
                       const ExpansionYears& years, ExpansionBudget& budget,
                       const std::function<bool(const EventTime&)>& each) {
  Expansion out;
  const EventClock clock(start, zones);
  const icaltimetype first = clock.dates() ? date_of(start.wall) : start.wall;

  // The starts left out, on DTSTART's clock; a date leaves out every time
  // of its day.
  std::set<std::string> skipped;
  std::set<std::string> skipped_days;
  auto leave_out = [&](const EventTime& value) {
    const icaltimetype t = clock.read(value);
    (t.is_date && !clock.dates() ? skipped_days : skipped).insert(key_of(t));
  };
  for (const EventTime& value : written_times(e, ICAL_EXDATE_PROPERTY)) leave_out(value);
  for (const EventTime& value : skip) leave_out(value);
  auto left_out = [&](const icaltimetype& t) {
    if (skipped.empty() && skipped_days.empty()) return false;
    return skipped.count(key_of(t)) > 0 || (!t.is_date && skipped_days.count(key_of(date_of(t))) > 0);
  };

  // The RDATEs on DTSTART's clock, each once, without DTSTART.
  std::vector<icaltimetype> rdates;
  std::set<std::string> rdate_keys;
  for (const EventTime& value : written_times(e, ICAL_RDATE_PROPERTY)) {
    icaltimetype t = clock.read(value);
    if (t.is_date && !clock.dates()) {
      t.is_date = 0;
      t.hour = first.hour;
      t.minute = first.minute;
      t.second = first.second;
    }
    const std::string key = key_of(t);
    if (key == key_of(first) || !rdate_keys.insert(key).second) continue;
    rdates.push_back(t);
  }

  long results = 0;
  bool stopped = false;
  auto room = [&] {
    if (results >= kMaxOccurrences || budget.occurrences <= 0) {
      out.cut = results >= kMaxOccurrences ? Expansion::Cut::Rule : Expansion::Cut::File;
      return false;
    }
    return true;
  };
  // One occurrence to the caller; false to stop.
  auto give = [&](const icaltimetype& t) {
    ++results;
    --budget.occurrences;
    if (out.cut == Expansion::Cut::None) out.last_taken = t;
    if (!each(clock.written(t))) stopped = true;
    return !stopped;
  };

  icalproperty* rule_property = icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY);
  icalrecurrencetype rule =
      rule_property != nullptr ? icalproperty_get_rrule(rule_property) : icalrecurrencetype_from_string("");
  if (rule_property == nullptr || rule.freq == ICAL_NO_RECURRENCE) {
    // No rule, or one libical cannot read: the start and the RDATEs.
    if (!left_out(first) && room()) give(first);
  } else {
    // UNTIL on DTSTART's clock: an instant there, a date to its end.
    if (!icaltime_is_null_time(rule.until)) {
      EventTime until{rule.until, TimeKind::Floating, ""};
      if (rule.until.is_date) {
        until.kind = TimeKind::Date;
      } else if (icaltime_is_utc(rule.until)) {
        until.kind = TimeKind::Utc;
      }
      until.wall.zone = nullptr;
      icaltimetype t = clock.read(until);
      if (t.is_date && !clock.dates()) {
        t.is_date = 0;
        t.hour = 23;
        t.minute = 59;
        t.second = 59;
      }
      t.zone = nullptr;
      rule.until = t;
    }
    out.endless = rule.count == 0 && icaltime_is_null_time(rule.until);
    // A rule with an UNTIL past the years has its occurrences there not
    // counted, so it goes straight to the years as an endless one does.
    const bool open = rule.count == 0 && (out.endless || rule.until.year > years.last);
    const int stop_after = out.endless ? std::min(years.horizon, years.last) : years.last;

    enum class End { Ended, PastYears, Capped } end = End::Ended;
    long given = 0;  // by the rule, for its COUNT
    long before_years = 0;
    const std::string first_key = key_of(first);
    auto take = [&](const icaltimetype& t, bool from_rule) {
      if (t.year > stop_after + 1) {
        end = End::PastYears;
        return false;
      }
      if (!room()) {
        end = End::Capped;
        return false;
      }
      if (t.year < years.first - 1 && ++before_years > kMaxCountedBefore) {
        end = End::Capped;
        out.cut = Expansion::Cut::Rule;
        return false;
      }
      if (from_rule) {
        ++given;
        const std::string key = key_of(t);
        // DTSTART was given first, an RDATE comes after the rule.
        if (key == first_key) return true;
        if (!rdate_keys.empty() && rdate_keys.erase(key) > 0) {
          rdates.erase(std::remove_if(rdates.begin(), rdates.end(),
                                      [&](const icaltimetype& r) { return key_of(r) == key; }),
                       rdates.end());
        }
      }
      if (out.cut == Expansion::Cut::None) out.last_taken = t;
      if (left_out(t)) return true;
      if (t.year < years.first - 1) {
        if (!open) ++out.before;
        return true;
      }
      return give(t);
    };

    // An open rule goes straight to the years asked for.
    icaltimetype from = icaltime_null_time();
    if (open && first.year < years.first) {
      from = first;
      from.year = years.first - 1;
      from.month = 12;
      from.day = 1;
    }
    std::unique_ptr<icalrecur_iterator, RecurFree> it;
    // A rule no day can pass gives its start alone.
    const bool can_match = some_day_can_match(rule, first, years.last);
    if (can_match && !is_sub_daily(rule)) it.reset(icalrecur_iterator_new(rule, first));
    if (take(first, false) && can_match) {
      if (is_sub_daily(rule)) {
        // libical's iterator would step through every second, minute or
        // hour between matches, without bound (ics_recur.h).
        long steps = 0;
        const long allowed = std::min(kMaxSubDailySteps, budget.sub_daily_steps);
        const ExpandEnd how = expand_sub_daily(rule, first, from, stop_after + 1, allowed, steps,
                                               [&](icaltimetype t) { return take(t, true); });
        budget.sub_daily_steps -= std::min(steps, allowed);
        if (how == ExpandEnd::OutOfSteps) {
          end = End::Capped;
          out.cut = allowed < kMaxSubDailySteps ? Expansion::Cut::File : Expansion::Cut::Rule;
        }
        if (how == ExpandEnd::PastYears) end = End::PastYears;
      } else if (it != nullptr) {
        if (!icaltime_is_null_time(from)) icalrecur_iterator_set_start(it.get(), from);
        long steps = 0;
        for (icaltimetype t = icalrecur_iterator_next(it.get()); !icaltime_is_null_time(t);
             t = icalrecur_iterator_next(it.get())) {
          if (++steps > kMaxSteps || --budget.steps < 0) {
            end = End::Capped;
            out.cut = steps > kMaxSteps ? Expansion::Cut::Rule : Expansion::Cut::File;
            break;
          }
          t.zone = nullptr;
          if (!take(t, true)) break;
        }
      }
    }
    if (stopped) return out;
    if (end == End::PastYears) {
      if (rule.count > 0) {
        out.after = std::max(0L, static_cast<long>(rule.count) - given);
      } else if (out.endless) {
        out.past_horizon = true;
      } else {
        out.runs_past = true;
      }
    }
  }
  for (const icaltimetype& t : rdates) {
    if (stopped || !room()) break;
    if (left_out(t)) continue;
    give(t);
  }
  return out;
}

}  // namespace kivo::exchange
