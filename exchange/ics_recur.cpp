// Rules of seconds, minutes and hours, walked day by day; see ics_recur.h.
#include "exchange/ics_recur.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <numeric>
#include <vector>

namespace kivo::exchange {

namespace {

using Seconds = long long;
constexpr Seconds kDay = 86400;

Seconds floor_div(Seconds a, Seconds b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }
Seconds floor_mod(Seconds a, Seconds b) { return a - floor_div(a, b) * b; }

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
Seconds days_from_civil(int year, int month, int day) {
  const Seconds y = year - (month <= 2 ? 1 : 0);
  const Seconds era = floor_div(y, 400);
  const Seconds yoe = y - era * 400;
  const Seconds doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const Seconds doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Civil {
  int year = 0;
  int month = 0;
  int day = 0;
};

Civil civil_from_days(Seconds z) {
  z += 719468;
  const Seconds era = floor_div(z, 146097);
  const Seconds doe = z - era * 146097;
  const Seconds yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const Seconds doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const Seconds mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0)), month, day};
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int month_length(int year, int month) {
  static constexpr int kLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kLength[month - 1] + (month == 2 && is_leap(year) ? 1 : 0);
}

// The values of one of the rule's BY lists.
template <std::size_t N>
std::vector<int> values(const short (&list)[N]) {
  std::vector<int> out;
  for (std::size_t i = 0; i < N && list[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) out.push_back(list[i]);
  return out;
}

// A BY list of a part of the time as a table of the values it allows; all
// of them when the rule has no such list.
template <std::size_t N>
std::vector<char> allowed(const short (&list)[N], int size) {
  const std::vector<int> given = values(list);
  std::vector<char> ok(static_cast<std::size_t>(size), given.empty() ? 1 : 0);
  for (const int v : given) {
    if (v >= 0 && v < size) ok[static_cast<std::size_t>(v)] = 1;
  }
  return ok;
}

// The values of a BY list of a part of the time that expands a period, or
// the rule's start's own value when it has none; sorted, within 0..59.
template <std::size_t N>
std::vector<int> expanded(const short (&list)[N], int own) {
  std::vector<int> out;
  for (const int v : values(list)) {
    if (v >= 0 && v < 60) out.push_back(v);
  }
  if (values(list).empty()) out.push_back(own);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// BYMONTH, BYMONTHDAY, BYYEARDAY and BYDAY, which limit the days.
class DayFilter {
 public:
  explicit DayFilter(const icalrecurrencetype& rule)
      : month_days_(values(rule.by_month_day)), year_days_(values(rule.by_year_day)) {
    const std::vector<int> months = values(rule.by_month);
    months_.fill(months.empty());
    for (const int m : months) {
      const int month = icalrecurrencetype_month_month(static_cast<short>(m));
      if (!icalrecurrencetype_month_is_leap(static_cast<short>(m)) && month >= 1 && month <= 12)
        months_[static_cast<std::size_t>(month)] = true;
    }
    const std::vector<int> days = values(rule.by_day);
    weekdays_.fill(days.empty());
    // A BYDAY with a number ("1MO") belongs to monthly and yearly rules;
    // in a rule of a day or less it matches no day, as libical reads it.
    for (const int d : days) {
      if (icalrecurrencetype_day_position(static_cast<short>(d)) == 0)
        weekdays_[static_cast<std::size_t>(icalrecurrencetype_day_day_of_week(static_cast<short>(d)))] = true;
    }
  }

  // `weekday` 1 (Sunday) to 7, as libical counts them.
  bool passes(const Civil& c, int weekday) const {
    if (!months_[static_cast<std::size_t>(c.month)] || !weekdays_[static_cast<std::size_t>(weekday)])
      return false;
    if (!month_days_.empty()) {
      const int length = month_length(c.year, c.month);
      if (std::none_of(month_days_.begin(), month_days_.end(),
                       [&](int v) { return v == c.day || (v < 0 && length + 1 + v == c.day); }))
        return false;
    }
    if (!year_days_.empty()) {
      const int length = is_leap(c.year) ? 366 : 365;
      const int day =
          static_cast<int>(days_from_civil(c.year, c.month, c.day) - days_from_civil(c.year, 1, 1)) + 1;
      if (std::none_of(year_days_.begin(), year_days_.end(),
                       [&](int v) { return v == day || (v < 0 && length + 1 + v == day); }))
        return false;
    }
    return true;
  }

 private:
  std::array<bool, 13> months_{};
  std::array<bool, 8> weekdays_{};
  std::vector<int> month_days_;
  std::vector<int> year_days_;
};

Seconds wall_seconds(const icaltimetype& t) {
  const Seconds time = t.is_date ? 0 : t.hour * 3600 + t.minute * 60 + t.second;
  return days_from_civil(t.year, t.month, t.day) * kDay + time;
}

icaltimetype time_of(Seconds wall, bool date) {
  const Civil c = civil_from_days(floor_div(wall, kDay));
  icaltimetype t = date ? icaltime_null_date() : icaltime_null_time();
  t.year = c.year;
  t.month = c.month;
  t.day = c.day;
  if (!date) {
    const Seconds time = floor_mod(wall, kDay);
    t.hour = static_cast<int>(time / 3600);
    t.minute = static_cast<int>(time / 60 % 60);
    t.second = static_cast<int>(time % 60);
  }
  return t;
}

}  // namespace

bool is_sub_daily(const icalrecurrencetype& rule) {
  return rule.freq == ICAL_SECONDLY_RECURRENCE || rule.freq == ICAL_MINUTELY_RECURRENCE ||
         rule.freq == ICAL_HOURLY_RECURRENCE;
}

ExpandEnd expand_sub_daily(const icalrecurrencetype& rule, icaltimetype start, icaltimetype from,
                           int last_year, long max_steps, long& steps,
                           const std::function<bool(icaltimetype)>& each) {
  steps = 0;
  // BYWEEKNO belongs to yearly rules only.
  if (!is_sub_daily(rule) || rule.interval < 1 || !values(rule.by_week_no).empty()) return ExpandEnd::Ended;
  const Seconds unit = rule.freq == ICAL_HOURLY_RECURRENCE     ? 3600
                       : rule.freq == ICAL_MINUTELY_RECURRENCE ? 60
                                                               : 1;
  const Seconds step = unit * rule.interval;
  const bool dates = start.is_date != 0;
  const int own_minute = dates ? 0 : start.minute;
  const int own_second = dates ? 0 : start.second;
  const Seconds first = wall_seconds(start);
  // The periods (an hour, a minute or a second) of the rule begin at this
  // one and every INTERVAL of them after it.
  const Seconds origin = first - floor_mod(first, unit);

  // Where in its period each occurrence falls: BYMINUTE and BYSECOND expand
  // an hour, BYSECOND a minute; BYSETPOS picks from them.
  std::vector<Seconds> offsets;
  if (rule.freq == ICAL_HOURLY_RECURRENCE) {
    for (const int m : expanded(rule.by_minute, own_minute)) {
      for (const int s : expanded(rule.by_second, own_second)) offsets.push_back(m * 60 + s);
    }
  } else if (rule.freq == ICAL_MINUTELY_RECURRENCE) {
    for (const int s : expanded(rule.by_second, own_second)) offsets.push_back(s);
  } else {
    offsets.push_back(0);
  }
  if (const std::vector<int> positions = values(rule.by_set_pos); !positions.empty()) {
    std::vector<Seconds> picked;
    const int size = static_cast<int>(offsets.size());
    for (const int p : positions) {
      const int at = p > 0 ? p - 1 : size + p;
      if (p != 0 && at >= 0 && at < size) picked.push_back(offsets[static_cast<std::size_t>(at)]);
    }
    std::sort(picked.begin(), picked.end());
    picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
    offsets = picked;
  }

  // The periods of a day BYHOUR, BYMINUTE and BYSECOND let through, as
  // far as the grid can reach them at all: every period of the grid lies
  // the same distance from midnight modulo gcd(INTERVAL, one day).
  const std::vector<char> hours = allowed(rule.by_hour, 24);
  const std::vector<char> minutes = allowed(rule.by_minute, 60);
  const std::vector<char> seconds = allowed(rule.by_second, 60);
  const Seconds reach = std::gcd(step, kDay);
  const Seconds phase = floor_mod(origin, reach);
  std::vector<char> open(static_cast<std::size_t>(kDay / unit), 0);
  std::vector<Seconds> open_times;
  for (Seconds time = 0; time < kDay; time += unit) {
    bool ok = hours[static_cast<std::size_t>(time / 3600)] != 0;
    if (rule.freq != ICAL_HOURLY_RECURRENCE)
      ok = ok && minutes[static_cast<std::size_t>(time / 60 % 60)] != 0;
    if (rule.freq == ICAL_SECONDLY_RECURRENCE) ok = ok && seconds[static_cast<std::size_t>(time % 60)] != 0;
    open[static_cast<std::size_t>(time / unit)] = ok ? 1 : 0;
    if (ok && floor_mod(time, reach) == phase) open_times.push_back(time);
  }
  if (offsets.empty() || open_times.empty()) return ExpandEnd::Ended;

  const bool has_until = !icaltime_is_null_time(rule.until);
  const Seconds until =
      has_until
          ? days_from_civil(rule.until.year, rule.until.month, rule.until.day) * kDay +
                (rule.until.is_date ? kDay - 1
                                    : rule.until.hour * 3600 + rule.until.minute * 60 + rule.until.second)
          : 0;
  const Seconds last_day = days_from_civil(last_year, 12, 31);
  Seconds end_day = last_day;
  bool until_ends = false;
  if (has_until && floor_div(until, kDay) <= last_day) {
    end_day = floor_div(until, kDay);
    until_ends = true;
  }
  Seconds day = floor_div(first, kDay);
  if (!icaltime_is_null_time(from) && rule.count == 0)
    day = std::max(day, floor_div(wall_seconds(from), kDay));

  const DayFilter filter(rule);
  long given = 0;
  Seconds last_date = floor_div(first, kDay) - 1;
  enum class Next { Go, Ended, Stopped };
  // The occurrences of the period that begins at `begin`.
  auto period = [&](Seconds begin) {
    for (const Seconds offset : offsets) {
      const Seconds at = begin + offset;
      if (at < first) continue;
      if (has_until && at > until) return Next::Ended;
      ++given;
      // A date stands once on its day however often the rule gives it.
      if (!dates || floor_div(at, kDay) != last_date) {
        last_date = floor_div(at, kDay);
        if (!each(time_of(at, dates))) return Next::Stopped;
      }
      if (rule.count > 0 && given >= rule.count) return Next::Ended;
    }
    return Next::Go;
  };
  auto finish = [](Next next) { return next == Next::Ended ? ExpandEnd::Ended : ExpandEnd::Stopped; };

  for (; day <= end_day; ++day) {
    if (++steps > max_steps) return ExpandEnd::OutOfSteps;
    const Civil c = civil_from_days(day);
    if (!filter.passes(c, static_cast<int>(floor_mod(day + 4, 7)) + 1)) continue;
    const Seconds midnight = day * kDay;
    const Seconds low = std::max(midnight, origin);
    const Seconds grid_first = origin + (floor_div(low - origin - 1, step) + 1) * step;
    if (grid_first >= midnight + kDay) continue;
    const Seconds on_grid = (midnight + kDay - 1 - grid_first) / step + 1;
    if (on_grid <= static_cast<Seconds>(open_times.size())) {
      for (Seconds begin = grid_first; begin < midnight + kDay; begin += step) {
        if (++steps > max_steps) return ExpandEnd::OutOfSteps;
        if (open[static_cast<std::size_t>((begin - midnight) / unit)] == 0) continue;
        if (const Next next = period(begin); next != Next::Go) return finish(next);
      }
    } else {
      for (const Seconds time : open_times) {
        if (++steps > max_steps) return ExpandEnd::OutOfSteps;
        const Seconds begin = midnight + time;
        if (begin < origin || floor_mod(begin - origin, step) != 0) continue;
        if (const Next next = period(begin); next != Next::Go) return finish(next);
      }
    }
  }
  return until_ends ? ExpandEnd::Ended : ExpandEnd::PastYears;
}

}  // namespace kivo::exchange
