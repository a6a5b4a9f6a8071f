// Reading an item of the vdir and writing Kivo's edits into it; see item.h.
#include "sync/item.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "calendar/day.h"
#include "calendar/day_lines.h"
#include "exchange/day_entries.h"
#include "exchange/ics_import.h"
#include "sync/ical_text.h"

namespace kivo::sync {

namespace {

using exchange::WallTime;

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The minutes of an iCalendar DURATION ("PT1H30M", "P1D", "-PT15M").
std::optional<long> duration_minutes(std::string_view value) {
  long sign = 1;
  if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
    if (value.front() == '-') sign = -1;
    value.remove_prefix(1);
  }
  if (value.empty() || value.front() != 'P') return std::nullopt;
  value.remove_prefix(1);
  long minutes = 0;
  long seconds = 0;
  long n = 0;
  bool digits = false;
  for (const char c : value) {
    if (c >= '0' && c <= '9') {
      n = n * 10 + (c - '0');
      digits = true;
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
  if (digits) return std::nullopt;
  return sign * (minutes + seconds / 60);
}

// Walks the content lines, knowing which component each stands in.
struct Walker {
  std::vector<std::string> stack;
  int events = 0;  // the VEVENTs begun so far

  // Before a line is looked at: BEGIN and END move the stack.
  void step(const ContentLine& line) {
    if (line.name == "BEGIN") {
      const std::string what = upper(line.value);
      if (what == "VEVENT" && stack.size() == 1) ++events;
      stack.push_back(what);
    } else if (line.name == "END" && !stack.empty()) {
      stack.pop_back();
    }
  }
  // Whether the line is a property of the first event itself (not of its
  // alarms).
  bool in_first_event(const ContentLine& line) const {
    return events == 1 && stack.size() == 2 && stack.back() == "VEVENT" && line.name != "BEGIN" &&
           line.name != "END";
  }
  bool in_any_event(const ContentLine& line) const {
    return stack.size() == 2 && stack.back() == "VEVENT" && line.name != "BEGIN" && line.name != "END";
  }
};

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

Item read_item(std::string href, std::string text, exchange::LocalTimes& times) {
  Item item;
  item.href = std::move(href);
  item.text = std::move(text);
  const std::vector<ContentLine> lines = content_lines(item.text);
  Walker walk;
  bool repeats = false;
  std::string zone;  // a VTIMEZONE being collected
  std::optional<ContentLine> summary, start, end, duration, status;
  for (const ContentLine& line : lines) {
    walk.step(line);
    if (!walk.stack.empty() && walk.stack.front() == "VCALENDAR" && walk.stack.size() >= 2 &&
        walk.stack[1] == "VTIMEZONE") {
      zone += line.raw;
    } else if (!zone.empty()) {
      zone += line.raw;  // its END line
      times.add_zone_definition(zone);
      zone.clear();
    }
    if (walk.in_any_event(line) &&
        (line.name == "RRULE" || line.name == "RDATE" || line.name == "RECURRENCE-ID")) {
      repeats = true;
    }
    if (!walk.in_first_event(line)) continue;
    if (line.name == "UID" && item.uid.empty()) item.uid = line.value;
    if (line.name == "SUMMARY" && !summary) summary = line;
    if (line.name == "DTSTART" && !start) start = line;
    if (line.name == "DTEND" && !end) end = line;
    if (line.name == "DURATION" && !duration) duration = line;
    if (line.name == "STATUS" && !status) status = line;
  }
  if (walk.events == 0) {
    item.why_other = "holds no event";
    return item;
  }
  if (walk.events > 1 || repeats) {
    item.why_other = "repeats";
    return item;
  }
  const std::optional<WallTime> begins =
      start ? times.local(start->value, param_value(start->params, "TZID")) : std::nullopt;
  if (!begins) {
    item.why_other = "has no start that can be read";
    return item;
  }
  std::optional<WallTime> ends;
  if (end) {
    ends = times.local(end->value, param_value(end->params, "TZID"));
  } else if (duration) {
    if (const std::optional<long> minutes = duration_minutes(duration->value))
      ends = exchange::shifted(*begins, *minutes);
  }
  if (begins->date) {
    constexpr long kDayMinutes = 24L * 60;
    const long days = ends ? exchange::minutes_between(*begins, *ends) / kDayMinutes : 1;
    if (days > 1) {
      item.why_other = "runs over several days";
      return item;
    }
  }
  item.kind = Item::Kind::Single;
  item.start = *begins;
  item.mapped.summary = summary ? unescaped(summary->value) : std::string();
  item.mapped.start = exchange::wall_text(*begins);
  item.mapped.end = ends ? exchange::wall_text(*ends) : std::string();
  item.mapped.status = status ? upper(status->value) : std::string();
  item.cancelled = item.mapped.status == "CANCELLED";
  if (const std::optional<calendar::Day> day =
          calendar::Day::from_real({begins->year, begins->month, begins->day}))
    item.key = day->key();
  item.first_line = begins->date ? 1 : calendar::first_line_of_half_hour(begins->hour, begins->minute);
  item.line = exchange::appointment_line(item.mapped.summary);
  return item;
}

std::string edited(const std::string& text, const Edit& edit, exchange::LocalTimes& times) {
  std::vector<ContentLine> lines = content_lines(text);
  // Its VTIMEZONEs first, so that a time of such a zone is read by them.
  read_item("", text, times);
  Walker walk;
  bool summary_done = false;
  std::vector<ContentLine> out;
  out.reserve(lines.size() + 1);
  const auto moved = [&times](const ContentLine& line, const WallTime& target) {
    const std::string tzid = param_value(line.params, "TZID");
    const std::optional<WallTime> now = times.local(line.value, tzid);
    if (!now || exchange::wall_text(*now) == exchange::wall_text(target)) return line;
    const WallTime there = exchange::shifted(*now, exchange::minutes_between(*now, target));
    return make_line(line.name, line.params, times.value_at(there, line.value, tzid));
  };
  for (ContentLine& line : lines) {
    walk.step(line);
    if (line.name == "END" && walk.events == 1 && walk.stack.size() == 1 && edit.summary && !summary_done) {
      // The event had no SUMMARY: it gets one before its end.
      out.push_back(make_line("SUMMARY", "", escaped(*edit.summary)));
      summary_done = true;
    }
    if (walk.in_first_event(line)) {
      if (line.name == "SUMMARY" && edit.summary) {
        if (summary_done) continue;  // a second SUMMARY would say otherwise
        // Its LANGUAGE or ALTREP may no longer be true of the new text.
        out.push_back(make_line("SUMMARY", "", escaped(*edit.summary)));
        summary_done = true;
        continue;
      }
      if (line.name == "DTSTART" && edit.start) {
        out.push_back(moved(line, *edit.start));
        continue;
      }
      if (line.name == "DTEND" && edit.end) {
        out.push_back(moved(line, *edit.end));
        continue;
      }
      if (line.name == "STATUS" && edit.uncancel && upper(line.value) == "CANCELLED") continue;
    }
    out.push_back(std::move(line));
  }
  return joined(out);
}

std::string as_copy(const std::string& text, const std::string& uid, const std::string& copy_of) {
  std::vector<ContentLine> lines = content_lines(text);
  Walker walk;
  bool marked = false;
  std::vector<ContentLine> out;
  for (ContentLine& line : lines) {
    walk.step(line);
    if (walk.in_any_event(line) && line.name == "UID") {
      out.push_back(make_line("UID", "", uid));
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
  std::tm tm{};
  gmtime_r(&stamp, &tm);
  char stamp_text[96];
  std::snprintf(stamp_text, sizeof stamp_text, "%04d%02d%02dT%02d%02d%02dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  const auto time_value = [](const WallTime& w) {
    char out[96];
    if (w.date) {
      std::snprintf(out, sizeof out, ";VALUE=DATE:%04d%02d%02d", w.year, w.month, w.day);
    } else {
      std::snprintf(out, sizeof out, ":%04d%02d%02dT%02d%02d%02d", w.year, w.month, w.day, w.hour, w.minute,
                    w.second);
    }
    return std::string(out);
  };
  std::string out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Kivo//Kivo calendar//EN\r\nBEGIN:VEVENT\r\n";
  out += make_line("UID", "", uid).raw;
  out += std::string("DTSTAMP:") + stamp_text + "\r\n";
  out += "DTSTART" + time_value(start) + "\r\n";
  out += "DTEND" + time_value(end) + "\r\n";
  out += make_line("SUMMARY", "", escaped(summary)).raw;
  out += "END:VEVENT\r\nEND:VCALENDAR\r\n";
  return out;
}

}  // namespace kivo::sync
