// Any bytes as the days of the calendar, written as an iCalendar file: the
// file has CRLF lines of at most 75 octets of UTF-8 with no control byte,
// libical reads it without an error, our own strict reader reads every
// content line and escape, each appointment line is one half-hour event
// and each day's messages one all-day event (when asked), every SUMMARY and
// DESCRIPTION is the code page 437 text of the stored bytes (without the
// blanks it shows at both ends), and importing the file into an empty
// calendar gives back each appointment on its own line as "A- " and its
// summary, the message events known for ours and left out.
//
// The input: a byte of flags (bit 0: export the messages), two bytes that
// pick the first day's key among the real dates of 1990-2089 and a few
// keys that are no date, then the 3840 bytes of each day (two at most,
// the second on the next key; the last one is filled up with spaces).
#include <libical/ical.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "calendar/day_lines.h"
#include "exchange/ics_export.h"
#include "exchange/ics_import.h"
#include "tests/fuzz/export_checks.h"

using namespace kivo;
using fuzz::check;

namespace {

constexpr std::size_t kDayBytes = 3840;
constexpr std::size_t kLineBytes = 40;
constexpr std::size_t kMaxDays = 2;
constexpr std::time_t kStamp = 1798000000;

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;
constexpr sys_days kFirstDate = sys_days(std::chrono::year(1990) / 1 / 1);
constexpr int kRealDates = (sys_days(std::chrono::year(2090) / 1 / 1) - kFirstDate).count();
// Keys that look like dates but are none; the export must leave them out.
constexpr const char* kNoDates[] = {"930229", "910431", "921301", "000000", "9A0101"};
constexpr int kKeys = kRealDates + static_cast<int>(std::size(kNoDates));

struct Key {
  std::string key;  // YYMMDD
  bool real = false;
  year_month_day date{};
};

Key key_of(int index) {
  index %= kKeys;
  if (index >= kRealDates) return {kNoDates[index - kRealDates], false, {}};
  const year_month_day ymd(kFirstDate + days(index));
  char text[16];
  std::snprintf(text, sizeof text, "%02d%02u%02u", static_cast<int>(ymd.year()) % 100,
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return {text, true, ymd};
}

std::string date_text(year_month_day d) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02u%02u", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
  return text;
}

// "YYYYMMDDTHHMMSS" of `minutes` after the start of `d`.
std::string time_text(year_month_day d, int minutes) {
  const year_month_day day(sys_days(d) + days(minutes / (24 * 60)));
  char text[24];
  std::snprintf(text, sizeof text, "T%02d%02d00", minutes % (24 * 60) / 60, minutes % 60);
  return date_text(day) + text;
}

struct Event {
  std::string start, end, summary, description;
  bool messages = false;
  auto tie() const { return std::tie(start, end, summary, description, messages); }
  bool operator<(const Event& o) const { return tie() < o.tie(); }
  bool operator==(const Event& o) const { return tie() == o.tie(); }
};

struct Expected {
  std::vector<Event> events;
  int appointments = 0;
  int message_days = 0;
  // Appointments the import finds there already: the second line of a half
  // hour with the same text as the first is the same appointment.
  int already_there = 0;
  std::vector<std::string> bad_keys;
  std::map<std::string, std::string> imported;  // key -> day text after an import
};

// The lines of a day, four to an hour (two to a half hour): an
// appointment holds "A-" somewhere, and says what follows its first "A-".
void expect_day(const Key& key, std::string_view text, bool with_messages, Expected& want) {
  if (!key.real) {
    want.bad_keys.push_back(key.key);
    return;
  }
  std::string imported(kDayBytes, ' ');
  bool any = false;
  std::vector<std::string> messages;
  std::map<int, std::string> first_of_half;  // half hour -> its first line as imported
  for (int n = 0; n < 96; ++n) {
    const std::string_view line = text.substr(static_cast<std::size_t>(n) * kLineBytes, kLineBytes);
    if (line.find_first_not_of(' ') == std::string_view::npos) continue;
    const std::size_t tag = line.find("A-");
    if (tag == std::string_view::npos) {
      // A line that shows blank (NULs and spaces) carries no message.
      if (!fuzz::shown(line).empty()) messages.push_back(fuzz::shown(line));
      continue;
    }
    const std::string_view summary = line.substr(tag + 2);
    const int half = n / 2;  // lines 1-2 are 12:00AM, 3-4 12:30AM, ...
    want.events.push_back({time_text(key.date, half * 30), time_text(key.date, half * 30 + 30),
                           fuzz::shown(summary), "", false});
    ++want.appointments;
    // Back in the calendar it is "A- " and the summary, on its own line
    // (its UID names it). NUL shows as a space, so it comes back as one.
    std::string back(summary);
    std::replace(back.begin(), back.end(), '\0', ' ');
    back = "A- " + std::string(fuzz::without_spaces(back));
    back.resize(kLineBytes, ' ');
    if (const auto first = first_of_half.find(half); first != first_of_half.end() && first->second == back) {
      ++want.already_there;
      continue;
    }
    first_of_half.emplace(half, back);
    imported.replace(static_cast<std::size_t>(n) * kLineBytes, kLineBytes, back);
    any = true;
  }
  if (with_messages && !messages.empty()) {
    std::string all;
    for (const std::string& m : messages) all += (all.empty() ? "" : "\n") + m;
    want.events.push_back({date_text(key.date), date_text(year_month_day(sys_days(key.date) + days(1))),
                           messages[0], all, true});
    ++want.message_days;
  }
  if (any) want.imported[key.key] = imported;
}

// The events as libical reads them, after checking it found no error.
std::vector<Event> libical_events(const std::string& ics) {
  icalcomponent* root = icalparser_parse_string(ics.c_str());
  check(root != nullptr);
  check(icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT);
  check(icalcomponent_get_first_property(root, ICAL_XLICERROR_PROPERTY) == nullptr);
  std::vector<Event> events;
  for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_ANY_COMPONENT); c != nullptr;
       c = icalcomponent_get_next_component(root, ICAL_ANY_COMPONENT)) {
    check(icalcomponent_isa(c) == ICAL_VEVENT_COMPONENT);
    check(icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT) == nullptr);
    // The one error allowed: libical takes the empty SUMMARY of a blank
    // appointment for no value and leaves it out (see ics_export.h).
    int errors = 0;
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(c, ICAL_XLICERROR_PROPERTY)) {
      check(std::string_view(icalproperty_get_xlicerror(p)).starts_with("No value for SUMMARY property"));
      ++errors;
    }
    check(errors == 0 || (errors == 1 && icalcomponent_get_summary(c) == nullptr));
    Event e;
    const icaltimetype start = icalcomponent_get_dtstart(c);
    const icaltimetype end = icalcomponent_get_dtend(c);
    check(!icaltime_is_utc(start) && icaltime_get_tzid(start) == nullptr);
    e.start = icaltime_as_ical_string(start);
    e.end = icaltime_as_ical_string(end);
    if (const char* summary = icalcomponent_get_summary(c)) e.summary = summary;
    if (const char* d = icalcomponent_get_description(c)) e.description = d;
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_X_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(c, ICAL_X_PROPERTY)) {
      e.messages = e.messages || std::string(icalproperty_get_x_name(p)) == exchange::kMessagesProperty;
    }
    check(e.messages == (icaltime_is_date(start) != 0));
    events.push_back(std::move(e));
  }
  icalcomponent_free(root);
  return events;
}

// The events as our own reader finds them: BEGIN and END nest, a calendar
// holds only events, an event has one UID, DTSTAMP, DTSTART, DTEND and
// SUMMARY, and the text values are escaped as they must be.
std::vector<Event> strict_events(const std::string& ics) {
  const std::vector<fuzz::ContentLine> lines = fuzz::content_lines(ics);
  check(lines.size() >= 4);
  check(lines.front().name == "BEGIN" && lines.front().value == "VCALENDAR");
  check(lines.back().name == "END" && lines.back().value == "VCALENDAR");
  std::vector<Event> events;
  std::vector<std::string> uids;
  bool in_event = false;
  std::map<std::string, int> seen;
  Event e;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const fuzz::ContentLine& l = lines[i];
    if (!in_event) {
      if (l.name == "BEGIN") {
        check(l.value == "VEVENT");
        in_event = true;
        seen.clear();
        e = Event{};
      } else {
        check(l.name == "VERSION" || l.name == "PRODID");
      }
      continue;
    }
    ++seen[l.name];
    if (l.name == "END") {
      check(l.value == "VEVENT");
      for (const char* name : {"UID", "DTSTAMP", "DTSTART", "DTEND", "SUMMARY"}) check(seen[name] == 1);
      check(seen["DESCRIPTION"] <= 1 && seen.size() <= 8);
      events.push_back(e);
      in_event = false;
    } else if (l.name == "UID") {
      uids.push_back(l.value);
    } else if (l.name == "DTSTART" || l.name == "DTEND") {
      const bool date = !l.params.empty();
      check(!date || (l.params.size() == 1 && l.params[0].first == "VALUE" && l.params[0].second == "DATE"));
      (l.name == "DTSTART" ? e.start : e.end) = l.value;
    } else if (l.name == "SUMMARY") {
      e.summary = fuzz::unescape_text(l.value);
    } else if (l.name == "DESCRIPTION") {
      e.description = fuzz::unescape_text(l.value);
    } else if (l.name == exchange::kMessagesProperty) {
      e.messages = true;
    } else {
      check(l.name == "DTSTAMP");
    }
  }
  check(!in_event);
  std::sort(uids.begin(), uids.end());
  check(std::adjacent_find(uids.begin(), uids.end()) == uids.end());
  return events;
}

struct Days : exchange::DayAccess {
  std::map<std::string, std::string> stored;
  base::Result<calendar::StoredDay, store::FileStatus> load(const std::string& key) override {
    const auto it = stored.find(key);
    if (it == stored.end()) return calendar::StoredDay{std::string(kDayBytes, ' '), false};
    return calendar::StoredDay{it->second, true};
  }
  base::Result<bool, store::FileStatus> store(const std::string& key, const std::string& text,
                                              bool) override {
    stored[key] = text;
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const bool with_messages = (data[0] & 1) != 0;
  const int first_key = data[1] << 8 | data[2];
  const std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  const std::size_t count = std::clamp<std::size_t>((rest.size() + kDayBytes - 1) / kDayBytes, 1, kMaxDays);
  std::vector<exchange::Day> day_list;
  Expected want;
  for (std::size_t d = 0; d < count; ++d) {
    const Key key = key_of(first_key + static_cast<int>(d));
    std::string text(rest.substr(std::min(rest.size(), d * kDayBytes), kDayBytes));
    text.resize(kDayBytes, ' ');
    expect_day(key, text, with_messages, want);
    day_list.push_back({key.key, std::move(text)});
  }

  const exchange::IcsExport out = exchange::ics_from_days(day_list, with_messages, kStamp);
  check(out.events == want.appointments && out.message_days == want.message_days);
  check(out.bad_keys == want.bad_keys);
  std::sort(want.events.begin(), want.events.end());

  std::vector<Event> strict = strict_events(out.text);
  std::sort(strict.begin(), strict.end());
  check(strict == want.events);
  std::vector<Event> read = libical_events(out.text);
  std::sort(read.begin(), read.end());
  check(read == want.events);

  // Back in: every appointment on its own line, but for a second line of a
  // half hour that repeats the first, which is the same appointment; the
  // message events known for ours and left out.
  Days calendar;
  const exchange::ImportResult back = exchange::import_ics(out.text, calendar);
  check(back.parsed && back.complete && !back.stopped());
  const exchange::ImportCounts& c = back.counts;
  check(c.added == want.appointments - want.already_there && c.message_days == want.message_days);
  check(c.already_there == want.already_there);
  check(c.moved == 0 && c.not_placed == 0 && c.cancelled == 0 && c.outside == 0 && c.broken == 0);
  check(calendar.stored == want.imported);
  return 0;
}
