// Reading an item of the vdir and writing Kivo's edits into it; see item.h.
#include "sync/item.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <vector>

#include "calendar/day.h"
#include "calendar/day_lines.h"
#include "exchange/day_entries.h"
#include "exchange/ics_import.h"
#include "exchange/ics_occurrences.h"
#include "sync/ical_text.h"

namespace kivo::sync {

namespace {

using exchange::WallTime;

// The minutes of an iCalendar DURATION ("PT1H30M", "P1D", "-PT15M").
std::optional<long> duration_minutes(std::string_view value) {
  long sign = 1;
  if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
    if (value.front() == '-') sign = -1;
    value.remove_prefix(1);
  }
  if (value.empty() || value.front() != 'P') return std::nullopt;
  value.remove_prefix(1);
  // Each unit letter closes the number before it and adds it to the sum: "P1DT2H" adds 1440 and
  // then 120, which gives 1560.
  long minutes = 0;
  long seconds = 0;
  long n = 0;
  bool digits = false;
  for (const char c : value) {
    if (c >= '0' && c <= '9') {
      n = n * 10 + (c - '0');
      digits = true;
      // The check after each digit keeps n at 100,000,000 or less before it is next multiplied by
      // ten, so a long run of digits is refused before it can overflow.
      if (n > 100'000'000) return std::nullopt;
      continue;
    }
    if (c == 'T') continue;
    if (!digits) return std::nullopt;
    switch (c) {
      case 'W': minutes += n * 7 * 24 * 60; break;
      case 'D': minutes += n * 24 * 60; break;
      case 'H': minutes += n * 60; break;
      case 'M': minutes += n; break;
      case 'S': seconds += n; break;
      default: return std::nullopt;
    }
    n = 0;
    digits = false;
  }
  // A number left without its unit, as in "PT15", makes the whole value unreadable.
  if (digits) return std::nullopt;
  // Seconds count only as full minutes, and the sign comes last: "PT90S" is 1 and "-PT90S" is -1.
  return sign * (minutes + seconds / 60);
}

// Walks the content lines, knowing which component each stands in.
struct Walker {
  // The upper-cased names of the open components, outermost first; on a property of an event it
  // holds the calendar and VEVENT, so its size is 2.
  std::vector<std::string> stack;
  int events = 0;  // the VEVENTs begun so far

  // Before a line is looked at: BEGIN and END move the stack.
  void step(const ContentLine& line) {
    if (line.name == "BEGIN") {
      const std::string what = upper_ascii(line.value);
      // The size is tested before the push, so only a VEVENT directly inside the outermost
      // component is counted.
      if (what == "VEVENT" && stack.size() == 1) ++events;
      stack.push_back(what);
    } else if (line.name == "END" && !stack.empty()) {
      stack.pop_back();
    }
  }
  // Whether the line is a property of an event itself (not of its
  // alarms); the event is the `events`th.
  bool in_any_event(const ContentLine& line) const {
    // step has already run for this line. After BEGIN:VEVENT, or the END of an alarm, the stack
    // looks just as it does for a property, which is why both names must be ruled out here.
    return stack.size() == 2 && stack.back() == "VEVENT" && line.name != "BEGIN" && line.name != "END";
  }
};

// The properties of one event Kivo reads.
struct EventLines {
  // The first line of each name counts; read_item leaves a field alone once it is filled.
  std::optional<ContentLine> uid, summary, start, end, duration, status;
  bool repeats = false;  // RRULE, RDATE or RECURRENCE-ID
};

// The VEVENTs of the file, each [first, end) of its lines: BEGIN:VEVENT
// to END:VEVENT.
using Range = std::pair<std::size_t, std::size_t>;
std::vector<Range> event_ranges(const std::vector<ContentLine>& lines) {
  std::vector<Range> ranges;
  Walker walk;
  std::size_t begun = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ContentLine& line = lines[i];
    // Both tests must come before walk.step, which moves the stack: a BEGIN is seen from outside
    // the event (size 1), its END from inside (size 2). The ranges come out in file order without
    // overlap, as with_events needs them.
    const bool begins = line.name == "BEGIN" && walk.stack.size() == 1 && upper_ascii(line.value) == "VEVENT";
    const bool ends = line.name == "END" && walk.stack.size() == 2 && walk.stack.back() == "VEVENT";
    walk.step(line);
    if (begins) begun = i;
    if (ends) ranges.emplace_back(begun, i + 1);
  }
  return ranges;
}

// Keeps the file's VTIMEZONEs, so that a time of such a zone is read by
// them.
void read_zones(const std::vector<ContentLine>& lines, exchange::LocalTimes& times) {
  // This has to run before a time of the file is read through `times`, because a TZID may name a
  // zone that only the file itself defines. The raw lines are gathered, nested parts included,
  // until the stack has left VTIMEZONE.
  Walker walk;
  std::string zone;
  for (const ContentLine& line : lines) {
    walk.step(line);
    if (walk.stack.size() >= 2 && walk.stack.front() == "VCALENDAR" && walk.stack[1] == "VTIMEZONE") {
      zone += line.raw;
    } else if (!zone.empty()) {
      zone += line.raw;  // its END line
      times.add_zone_definition(zone);
      zone.clear();
    }
  }
}

// A written date or date-time ("20270104", "20270104T100000",
// "20270104T090000Z") as a wall clock, and whether it is UTC.
std::optional<std::pair<WallTime, bool>> written_wall(std::string_view value) {
  // Gives -1 for anything but digits. It does not check the length, so the size of value must be
  // tested before each call.
  const auto digits = [&value](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (value[i] < '0' || value[i] > '9') return -1;
      v = v * 10 + (value[i] - '0');
    }
    return v;
  };
  if (value.size() == 8) {
    const int y = digits(0, 4), m = digits(4, 2), d = digits(6, 2);
    if (y < 0 || m < 1 || d < 1) return std::nullopt;
    return std::pair(WallTime{y, m, d, 0, 0, 0, true}, false);
  }
  // The size is tested first on both lines, so that value[15] and value[8] are read only where
  // they exist: 15 characters are a plain date-time, 16 with a final Z are UTC.
  const bool utc = value.size() == 16 && value[15] == 'Z';
  if ((value.size() != 15 && !utc) || value[8] != 'T') return std::nullopt;
  const int y = digits(0, 4), m = digits(4, 2), d = digits(6, 2), h = digits(9, 2), mi = digits(11, 2),
            se = digits(13, 2);
  if (y < 0 || m < 1 || d < 1 || h < 0 || mi < 0 || se < 0) return std::nullopt;
  return std::pair(WallTime{y, m, d, h, mi, se, false}, utc);
}

// A written value moved by `minutes` on its own clock, in its own form.
std::string shifted_value(const std::string& value, long minutes) {
  const auto w = written_wall(value);
  // A value that cannot be read goes back as it was written.
  if (!w) return value;
  return exchange::written_value(exchange::shifted(w->first, minutes), w->second);
}

constexpr long kDayMinutes = 24L * 60;

std::string duration_text(long minutes, bool date) {
  // An all-day span is written in whole days, 2880 minutes as "P2D"; a timed one in minutes, 90 as
  // "PT90M".
  if (date) return "P" + std::to_string(minutes / kDayMinutes) + "D";
  return "PT" + std::to_string(minutes) + "M";
}

// The event (BEGIN:VEVENT to END:VEVENT) as Kivo's edit has it.
std::vector<ContentLine> edited_event(const std::vector<ContentLine>& event, const Edit& edit,
                                      exchange::LocalTimes& times) {
  // Kivo's times are on the local clock, while the line may be written in another zone or in UTC.
  // The line is therefore read as local time first; if it already shows the target, or cannot be
  // read, it is kept as written. Otherwise value_at writes the moved time from the line's old
  // value and TZID.
  const auto moved = [&times](const ContentLine& line, const WallTime& target) {
    const std::string tzid = param_value(line.params, "TZID");
    const std::optional<WallTime> now = times.local(line.value, tzid);
    if (!now || exchange::wall_text(*now) == exchange::wall_text(target)) return line;
    const WallTime there = exchange::shifted(*now, exchange::minutes_between(*now, target));
    return make_line(line.name, line.params, times.value_at(there, line.value, tzid));
  };
  // A first pass over the event, because a DURATION may stand before the DTEND or DTSTART on which
  // its treatment depends.
  bool has_end = false;
  std::optional<WallTime> start_now;
  int depth = 0;
  for (const ContentLine& line : event) {
    if (line.name == "BEGIN") ++depth;
    if (line.name == "END") --depth;
    // The slice begins with BEGIN:VEVENT, so depth 1 is the event itself and anything deeper
    // belongs to an alarm or another nested part.
    if (depth != 1 || line.name == "BEGIN") continue;
    if (line.name == "DTEND") has_end = true;
    if (line.name == "DTSTART" && !start_now)
      start_now = times.local(line.value, param_value(line.params, "TZID"));
  }
  bool summary_done = false;
  std::vector<ContentLine> out;
  out.reserve(event.size() + 1);
  depth = 0;
  for (const ContentLine& line : event) {
    // Judged before depth moves for this line. A line at depth 1 that is no property is thus the
    // BEGIN of a nested part or END:VEVENT, and a missing SUMMARY goes in before whichever comes
    // first.
    const bool property = depth == 1 && line.name != "BEGIN" && line.name != "END";
    // The event had no SUMMARY: it gets one after its properties.
    if (depth == 1 && !property && edit.summary && !summary_done) {
      out.push_back(make_line("SUMMARY", "", escaped(*edit.summary)));
      summary_done = true;
    }
    if (line.name == "BEGIN") ++depth;
    if (line.name == "END") --depth;
    if (property) {
      if (line.name == "SUMMARY" && edit.summary) {
        if (summary_done) continue;  // a second SUMMARY would say otherwise
        // Its LANGUAGE or ALTREP may no longer be true of the new text.
        out.push_back(make_line("SUMMARY", "", escaped(*edit.summary)));
        summary_done = true;
        continue;
      }
      if (line.name == "DTSTART" && edit.start) {
        // moved keeps the line's parameters, so the event stays in the zone and form the server
        // gave it.
        out.push_back(moved(line, *edit.start));
        continue;
      }
      if (line.name == "DTEND" && edit.end) {
        out.push_back(moved(line, *edit.end));
        continue;
      }
      if (line.name == "DURATION" && edit.end && !has_end) {
        // An event of a DURATION keeps it unless its end moves apart from
        // its start (an all-day event shortened).
        const std::optional<WallTime> start = edit.start ? edit.start : start_now;
        if (start) {
          // With a start of 10:00 and a new end of 11:30 this is 90, so "PT1H" becomes "PT90M". An
          // end at or before the start gives no usable length, and the line falls through to be
          // kept.
          const long minutes = exchange::minutes_between(*start, *edit.end);
          if (minutes > 0) {
            // Compared as minutes and not as text, so "PT1H30M" stays as written when the length
            // is still 90. A DURATION that cannot be read equals no number and is replaced.
            const bool same = duration_minutes(line.value) == minutes;
            out.push_back(same ? line
                               : make_line("DURATION", line.params, duration_text(minutes, start->date)));
            continue;
          }
        }
      }
      // The cancellation is taken back by dropping the line; a STATUS with another value stays.
      if (line.name == "STATUS" && edit.uncancel && upper_ascii(line.value) == "CANCELLED") continue;
    }
    out.push_back(line);
  }
  return out;
}

bool is_rule_line(const ContentLine& line) {
  // The properties that tie an event to a series. The depth is not looked at here; override_of
  // tests it itself, and as_copy passes only the lines of one event.
  return line.name == "RRULE" || line.name == "RDATE" || line.name == "EXDATE" || line.name == "EXRULE" ||
         line.name == "RECURRENCE-ID";
}

// An override of occurrence `occurrence` made from the series' event:
// everything of it, at the occurrence's start, without its rule.
std::optional<std::vector<ContentLine>> override_of(const std::vector<ContentLine>& series,
                                                    const std::string& occurrence) {
  // DTSTART is looked for ahead of the copying, since a DTEND may stand before it and can be moved
  // only once the distance is known.
  const ContentLine* start = nullptr;
  int depth = 0;
  for (const ContentLine& line : series) {
    if (line.name == "BEGIN") ++depth;
    if (line.name == "END") --depth;
    if (depth == 1 && line.name == "DTSTART" && start == nullptr) start = &line;
  }
  if (start == nullptr) return std::nullopt;
  const auto from = written_wall(start->value);
  const auto to = written_wall(occurrence);
  if (!from || !to) return std::nullopt;
  // From 20270104T100000 to the occurrence 20270118T100000 this is 14 * 1440 = 20160 minutes,
  // which takes a DTEND of 20270104T110000 to 20270118T110000. A DURATION needs no such move and
  // is copied with the rest.
  const long delta = exchange::minutes_between(from->first, to->first);
  std::vector<ContentLine> out;
  depth = 0;
  for (const ContentLine& line : series) {
    const bool property = depth == 1 && line.name != "BEGIN" && line.name != "END";
    if (line.name == "BEGIN") ++depth;
    if (line.name == "END") --depth;
    if (property && is_rule_line(line)) continue;
    if (property && line.name == "DTSTART") {
      // Both lines take the parameters of the series' DTSTART, so `occurrence` must be written in
      // that same form. The UID is copied further down like other lines, which keeps the override
      // with its series.
      out.push_back(make_line("DTSTART", line.params, occurrence));
      out.push_back(make_line("RECURRENCE-ID", line.params, occurrence));
      continue;
    }
    if (property && line.name == "DTEND") {
      out.push_back(make_line("DTEND", line.params, shifted_value(line.value, delta)));
      continue;
    }
    out.push_back(line);
  }
  return out;
}

std::vector<ContentLine> slice(const std::vector<ContentLine>& lines, const Range& r) {
  return {lines.begin() + static_cast<std::ptrdiff_t>(r.first),
          lines.begin() + static_cast<std::ptrdiff_t>(r.second)};
}

// The event that shows an occurrence: its override (`index` names it),
// or one made from the series (no index); nothing when neither can be.
struct Found {
  std::optional<std::size_t> index;
  std::vector<ContentLine> event;
};
std::optional<Found> occurrence_event(const std::string& text, const std::vector<ContentLine>& lines,
                                      const std::vector<Range>& ranges, const std::string& occurrence,
                                      exchange::LocalTimes& times) {
  const std::vector<std::string> ids = exchange::recurrence_ids(text, times);
  // ids and ranges are matched by position alone. If their counts differ, an index could point at
  // the wrong event, so nothing is found.
  if (ids.size() != ranges.size()) return std::nullopt;
  // An override already in the file is preferred; making a second one would give the occurrence
  // two events.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] == occurrence) return Found{i, slice(lines, ranges[i])};
  }
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // An event without a recurrence id is taken as the series itself.
    if (!ids[i].empty()) continue;
    std::optional<std::vector<ContentLine>> made = override_of(slice(lines, ranges[i]), occurrence);
    if (!made) return std::nullopt;
    return Found{std::nullopt, std::move(*made)};
  }
  return std::nullopt;
}

// The file with its events replaced: `replace(i)` gives the lines of the
// i-th (none to take it out), and `added` goes after the last of them.
std::string with_events(const std::vector<ContentLine>& lines, const std::vector<Range>& ranges,
                        const std::function<std::optional<std::vector<ContentLine>>(std::size_t)>& replace,
                        const std::vector<ContentLine>& added = {}) {
  std::vector<ContentLine> out;
  // The end of the last event handled. What lies between there and the next event, such as time
  // zones, is copied line by line, so the ranges must be in file order.
  std::size_t at = 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const Range& r = ranges[i];
    out.insert(out.end(), lines.begin() + static_cast<std::ptrdiff_t>(at),
               lines.begin() + static_cast<std::ptrdiff_t>(r.first));
    if (std::optional<std::vector<ContentLine>> event = replace(i))
      out.insert(out.end(), event->begin(), event->end());
    at = r.second;
  }
  // The added lines go in before the rest of the file is copied, so they still stand inside the
  // calendar, ahead of its END line.
  out.insert(out.end(), added.begin(), added.end());
  out.insert(out.end(), lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end());
  return joined(out);
}

std::vector<Shown> shown_of(const EventLines& e, const std::string& occurrence, const WallTime& begins,
                            const std::optional<WallTime>& ends, int days, bool cancelled) {
  std::vector<Shown> out;
  const std::string summary = e.summary ? unescaped(e.summary->value) : std::string();
  const std::string status = e.status ? upper_ascii(e.status->value) : std::string();
  const auto key_of = [](const WallTime& w) {
    const std::optional<calendar::Day> day = calendar::Day::from_real({w.year, w.month, w.day});
    // A date that Day cannot represent gives an empty key.
    return day ? day->key() : std::string();
  };
  // An all-day event of several days becomes one Shown for each day, told apart by the day in its
  // part. With no occurrence, three days from 20270104 have the parts D20270104, D20270105 and
  // D20270106. A timed event, or one of a single day, gets one Shown without a day.
  if (begins.date && days > 1) {
    for (int i = 0; i < days; ++i) {
      const WallTime day = exchange::shifted(begins, i * kDayMinutes);
      Shown s;
      s.day = exchange::wall_text(day);
      s.occurrence = occurrence;
      s.part = part_of(occurrence, s.day);
      // Each day is mapped as an event of its own that ends on the following day, since the end of
      // an all-day event is exclusive; the end of the whole span is not used here.
      s.mapped = {summary, s.day, exchange::wall_text(exchange::shifted(day, kDayMinutes)), status};
      s.cancelled = cancelled || status == "CANCELLED";
      s.key = key_of(day);
      s.first_line = 1;
      s.line = exchange::appointment_line(summary);
      out.push_back(std::move(s));
    }
    return out;
  }
  Shown s;
  s.occurrence = occurrence;
  s.part = part_of(occurrence, "");
  s.mapped = {summary, exchange::wall_text(begins), ends ? exchange::wall_text(*ends) : std::string(),
              status};
  s.cancelled = cancelled || status == "CANCELLED";
  s.key = key_of(begins);
  s.first_line = begins.date ? 1 : calendar::first_line_of_half_hour(begins.hour, begins.minute);
  s.line = exchange::appointment_line(summary);
  out.push_back(std::move(s));
  return out;
}

}  // namespace

std::optional<WallTime> wall_of_text(std::string_view text) {
  auto number = [&text](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  // Takes a date such as "20270104" or a time to the minute such as "20270104T1000", whose seconds
  // become 0. Unlike written_wall it takes neither written seconds nor a Z. The sizes are tested
  // before number reads by position.
  if (text.size() == 8) {
    const int y = number(0, 4), m = number(4, 2), d = number(6, 2);
    if (y < 0 || m < 0 || d < 0) return std::nullopt;
    return WallTime{y, m, d, 0, 0, 0, true};
  }
  if (text.size() == 13 && text[8] == 'T') {
    const int y = number(0, 4), m = number(4, 2), d = number(6, 2), h = number(9, 2), mi = number(11, 2);
    if (y < 0 || m < 0 || d < 0 || h < 0 || mi < 0) return std::nullopt;
    return WallTime{y, m, d, h, mi, 0, false};
  }
  return std::nullopt;
}

std::string part_of(std::string_view occurrence, std::string_view day) {
  // The occurrence "20270104" and the day "20270105" give "R20270104D20270105"; with both empty
  // the part is empty too, as for a plain single event. split_part takes this apart again, so the
  // two must change together.
  std::string part;
  if (!occurrence.empty()) part += "R" + std::string(occurrence);
  if (!day.empty()) part += "D" + std::string(day);
  return part;
}

std::pair<std::string, std::string> split_part(std::string_view part) {
  std::string occurrence, day;
  if (part.starts_with("R")) {
    const std::size_t d = part.find('D');
    // The first D ends the occurrence, which works because a written date or time holds only
    // digits, T and Z. In "R20270104D20270105" the D is at 9, so the occurrence is the 8
    // characters from 1.
    occurrence = std::string(part.substr(1, d == std::string_view::npos ? std::string_view::npos : d - 1));
    if (d != std::string_view::npos) day = std::string(part.substr(d + 1));
  } else if (part.starts_with("D")) {
    day = std::string(part.substr(1));
  }
  return {occurrence, day};
}

const Shown* Item::find(std::string_view part) const {
  // The pointer leads into shown, so it holds only as long as the item lives and that vector is
  // not changed.
  for (const Shown& s : shown) {
    if (s.part == part) return &s;
  }
  return nullptr;
}

Item read_item(std::string href, std::string text, exchange::LocalTimes& times, int first_year,
               int last_year) {
  Item item;
  item.href = std::move(href);
  item.text = std::move(text);
  const std::vector<ContentLine> lines = content_lines(item.text);
  read_zones(lines, times);
  Walker walk;
  std::vector<EventLines> events;
  bool repeats = false;
  for (const ContentLine& line : lines) {
    walk.step(line);
    // step has just counted a BEGIN:VEVENT, so the new entry is there before the event's first
    // property, and events.back() is the event the walk stands in.
    if (walk.events > static_cast<int>(events.size())) events.emplace_back();
    if (!walk.in_any_event(line)) continue;
    EventLines& e = events.back();
    // One such line in any event sends the whole file through expand_series, overrides included.
    if (line.name == "RRULE" || line.name == "RDATE" || line.name == "RECURRENCE-ID") repeats = true;
    if (line.name == "UID" && !e.uid) e.uid = line;
    if (line.name == "SUMMARY" && !e.summary) e.summary = line;
    if (line.name == "DTSTART" && !e.start) e.start = line;
    if (line.name == "DTEND" && !e.end) e.end = line;
    if (line.name == "DURATION" && !e.duration) e.duration = line;
    if (line.name == "STATUS" && !e.status) e.status = line;
  }
  if (events.empty()) {
    // From here on, a file that cannot be shown returns with the reason in why_other and with
    // shown empty.
    item.why_other = "holds no event";
    return item;
  }
  if (events.front().uid) item.uid = events.front().uid->value;
  for (const EventLines& e : events) {
    // A missing UID counts as an empty one, so an event without it beside one that has it is
    // refused too.
    if ((e.uid ? e.uid->value : std::string()) != item.uid) {
      item.why_other = "holds events of two UIDs";
      return item;
    }
  }
  if (repeats) {
    const exchange::SeriesExpansion x = exchange::expand_series(item.text, times, first_year, last_year);
    if (!x.why_not.empty()) {
      item.why_other = x.why_not;
      return item;
    }
    for (const exchange::Occurrence& o : x.occurrences) {
      // component is used as an index into events, so it is checked against both ends before the
      // cast.
      if (o.component < 0 || static_cast<std::size_t>(o.component) >= events.size()) {
        item.why_other = "cannot be read as a calendar";
        // Occurrences read before this one are taken out again, so that a series is shown in full
        // or not at all.
        item.shown.clear();
        return item;
      }
      std::vector<Shown> lines_of = shown_of(events[static_cast<std::size_t>(o.component)], o.recurrence_id,
                                             o.start, o.end, o.days, o.cancelled);
      for (Shown& s : lines_of) item.shown.push_back(std::move(s));
    }
    item.kind = Item::Kind::Series;
    return item;
  }
  // Without a rule or a RECURRENCE-ID, nothing says how several events of one UID belong together.
  if (events.size() > 1) {
    item.why_other = "holds two events that are not occurrences of one";
    return item;
  }
  const EventLines& e = events.front();
  const std::optional<WallTime> begins =
      e.start ? times.local(e.start->value, param_value(e.start->params, "TZID")) : std::nullopt;
  if (!begins) {
    item.why_other = "has no start that can be read";
    return item;
  }
  std::optional<WallTime> ends;
  // DTEND goes before DURATION, which is looked at only when there is no DTEND line. With neither,
  // ends stays empty and the event still counts as one day.
  if (e.end) {
    ends = times.local(e.end->value, param_value(e.end->params, "TZID"));
  } else if (e.duration) {
    if (const std::optional<long> minutes = duration_minutes(e.duration->value))
      ends = exchange::shifted(*begins, *minutes);
  }
  int days = 1;
  if (begins->date && ends) {
    // An all-day event of a longer span stands on its first year of days,
    // as the import places it.
    constexpr long kMaxSpanDays = 366;
    // The end is exclusive: from 20270104 to 20270107 is 4320 / 1440 = 3 days. An end equal to the
    // start gives 0 and is raised to 1.
    days = static_cast<int>(
        std::clamp(exchange::minutes_between(*begins, *ends) / kDayMinutes, 1L, kMaxSpanDays));
  }
  item.kind = Item::Kind::Single;
  item.shown = shown_of(e, "", *begins, ends, days, false);
  return item;
}

std::string edited(const std::string& text, const Edit& edit, exchange::LocalTimes& times,
                   const std::string& occurrence) {
  const std::vector<ContentLine> lines = content_lines(text);
  read_zones(lines, times);
  const std::vector<Range> ranges = event_ranges(lines);
  if (ranges.empty()) return text;
  if (occurrence.empty()) {
    return with_events(lines, ranges, [&](std::size_t i) {
      // Without an occurrence the edit goes to the first event only; the others are put back as
      // they were.
      return i == 0 ? edited_event(slice(lines, ranges[i]), edit, times) : slice(lines, ranges[i]);
    });
  }
  const std::optional<Found> found = occurrence_event(text, lines, ranges, occurrence, times);
  if (!found) return text;
  const std::vector<ContentLine> event = edited_event(found->event, edit, times);
  // An index that is not set equals no i. For an override just made from the series, the existing
  // events therefore all stay, and the new one is added after them.
  return with_events(
      lines, ranges, [&](std::size_t i) { return found->index == i ? event : slice(lines, ranges[i]); },
      found->index ? std::vector<ContentLine>() : event);
}

std::string without_occurrence(const std::string& text, const std::string& occurrence,
                               exchange::LocalTimes& times) {
  const std::vector<ContentLine> lines = content_lines(text);
  read_zones(lines, times);
  const std::vector<Range> ranges = event_ranges(lines);
  const std::vector<std::string> ids = exchange::recurrence_ids(text, times);
  if (ids.size() != ranges.size()) return text;
  std::size_t left = 0;
  // Counts the events that would remain. When there are none, the empty string tells the caller
  // that nothing of the file is left.
  for (const std::string& id : ids) left += id != occurrence ? 1 : 0;
  if (left == 0) return "";
  return with_events(lines, ranges, [&](std::size_t i) -> std::optional<std::vector<ContentLine>> {
    // An override of this occurrence is dropped. Other overrides stay untouched, and the series
    // gets the EXDATE as well, or its rule would bring the occurrence back.
    if (ids[i] == occurrence) return std::nullopt;
    std::vector<ContentLine> event = slice(lines, ranges[i]);
    if (!ids[i].empty()) return event;
    // The series leaves the occurrence out by an EXDATE in DTSTART's form,
    // beside its DTSTART.
    for (std::size_t n = 1; n < event.size(); ++n) {
      if (event[n].name != "DTSTART") continue;
      event.insert(event.begin() + static_cast<std::ptrdiff_t>(n) + 1,
                   make_line("EXDATE", event[n].params, occurrence));
      break;
    }
    return event;
  });
}

std::string as_copy(const std::string& text, const std::string& uid, const std::string& copy_of,
                    exchange::LocalTimes& times, const std::string& occurrence) {
  std::vector<ContentLine> lines = content_lines(text);
  std::vector<ContentLine> event_only;
  if (!occurrence.empty()) {
    read_zones(lines, times);
    const std::vector<Range> ranges = event_ranges(lines);
    const std::optional<Found> found = occurrence_event(text, lines, ranges, occurrence, times);
    if (found) {
      for (const ContentLine& line : found->event) {
        // Without its rule lines and RECURRENCE-ID the copy is an event of its own, not part of a
        // series.
        if (!is_rule_line(line)) event_only.push_back(line);
      }
      lines = content_lines(
          with_events(lines, ranges, [&](std::size_t i) -> std::optional<std::vector<ContentLine>> {
            // The one event takes the place of the first and the others go, while the time zones
            // around them stay for its TZID. If the occurrence was not found, the whole file is
            // copied instead.
            if (i == 0) return event_only;
            return std::nullopt;
          }));
    }
  }
  Walker walk;
  bool marked = false;
  std::vector<ContentLine> out;
  for (ContentLine& line : lines) {
    walk.step(line);
    if (walk.in_any_event(line) && line.name == "UID") {
      out.push_back(make_line("UID", "", uid));
      // Each UID in the file is replaced by the same new one, so a series and its overrides stay
      // together, but the note of the original is written only once.
      if (!marked) out.push_back(make_line(kCopyOfProperty, "", copy_of));
      marked = true;
      continue;
    }
    out.push_back(std::move(line));
  }
  return joined(out);
}

std::string new_event(const std::string& uid, const std::string& summary, const WallTime& start,
                      const WallTime& end, std::time_t stamp) {
  // DTSTAMP is given in UTC, hence gmtime_r and the Z at the end of the format.
  std::tm tm{};
  gmtime_r(&stamp, &tm);
  char stamp_text[96];
  std::snprintf(stamp_text, sizeof stamp_text, "%04d%02d%02dT%02d%02d%02dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  const auto time_value = [](const WallTime& w) {
    // A date must be marked by VALUE=DATE, as date-time is the default type:
    // ";VALUE=DATE:20270104" against ":20270104T100000". The time carries no zone and no Z, so it
    // is a floating local time.
    return (w.date ? ";VALUE=DATE:" : ":") + exchange::written_value(w, false);
  };
  std::string out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Kivo//Kivo calendar//EN\r\nBEGIN:VEVENT\r\n";
  out += make_line("UID", "", uid).raw;
  out += std::string("DTSTAMP:") + stamp_text + "\r\n";
  out += "DTSTART" + time_value(start) + "\r\n";
  out += "DTEND" + time_value(end) + "\r\n";
  // Text of any length goes through make_line to be folded, and the summary is escaped first so
  // that a comma or line break in it does not break the line.
  out += make_line("SUMMARY", "", escaped(summary)).raw;
  out += "END:VEVENT\r\nEND:VCALENDAR\r\n";
  return out;
}

}  // namespace kivo::sync
