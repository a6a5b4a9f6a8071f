// Events of an iCalendar file into the days of the calendar, with libical's
// parser on one event at a time; the expansion of repeated events is
// ics_recurrence.h's, the placing of a line ics_import_place.h's. See
// ics_import.h.
#include "exchange/ics_import.h"

#include <libical/ical.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "calendar/calendar_file.h"
#include "calendar/day.h"
#include "calendar/day_lines.h"
#include "exchange/day_entries.h"
#include "exchange/ics_export.h"
#include "exchange/ics_import_place.h"
#include "exchange/ics_recurrence.h"
#include "exchange/ics_scan.h"
#include "exchange/time_zones.h"

namespace kivo::exchange {

namespace {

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

// A time as the file wrote it, for a note.
std::string written_text(const EventTime& t) {
  if (t.kind == TimeKind::Date) return iso_date(t.wall);
  std::string text = iso_date(t.wall) + " " + clock_text(t.wall.hour, t.wall.minute);
  if (t.kind == TimeKind::Utc) text += " UTC";
  if (t.kind == TimeKind::Zoned) text += " " + named(t.tzid, 100);
  return text;
}

int count_of(icalcomponent* e, icalproperty_kind kind) {
  int n = 0;
  for (icalproperty* p = icalcomponent_get_first_property(e, kind); p != nullptr;
       p = icalcomponent_get_next_property(e, kind)) {
    ++n;
  }
  return n;
}

// Whether the event's rule has no end (no COUNT and no UNTIL), and
// whether it has none within the years (no COUNT, and no UNTIL or one
// after them): the occurrences outside the years of such a rule are not
// counted one by one.
std::pair<bool, bool> rule_is_open(icalcomponent* e) {
  icalproperty* p = icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY);
  if (p == nullptr) return {false, false};
  const icalrecurrencetype rule = icalproperty_get_rrule(p);
  if (rule.freq == ICAL_NO_RECURRENCE || rule.count != 0) return {false, false};
  const bool endless = icaltime_is_null_time(rule.until);
  return {endless, endless || rule.until.year > kLastImportYear};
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
  Importer(DayAccess& days, const NoteSink& note, const ImportOptions& options, ImportResult& result)
      : days_(days), note_(note), options_(options), result_(result) {}

  // The first pass: zones and the occurrences overridden elsewhere.
  void gather(const Block& block) {
    if (block.kind == BlockKind::TimeZone) {
      zones_.add_definition(block.text);
      return;
    }
    if (!names_recurrence_id(block.text)) return;
    const Component e = parse_event(lines_read(block.text));
    if (e == nullptr) return;
    if (std::optional<EventTime> id =
            written_time(icalcomponent_get_first_property(e.get(), ICAL_RECURRENCEID_PROPERTY))) {
      overrides_[uid_of(e.get())].push_back(std::move(*id));
    }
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
    const std::optional<EventTime> start =
        written_time(icalcomponent_get_first_property(e.get(), ICAL_DTSTART_PROPERTY));
    if (!start) {
      broken(block.line, summary_utf8, "it has no usable DTSTART");
      return;
    }
    const auto [endless, open] = rule_is_open(e.get());
    Event ev{appointment_line(summary_utf8),
             named(summary_utf8, kNamedSummaryBytes),
             1,
             block.line,
             "",
             0,
             endless,
             open};
    ev.span = span_days(e.get(), *start, ev);
    own_place(uid_of(e.get()), ev);
    if (summary_is_cut(summary_utf8)) ++result_.counts.summaries_cut;
    if (const int starts = count_of(e.get(), ICAL_DTSTART_PROPERTY); starts > 1) {
      choice(ev, "it has " + std::to_string(starts) + " DTSTARTs; the first, " + written_text(*start) +
                     ", is taken");
    }
    if (start->kind == TimeKind::Zoned && !zones_.knows(start->tzid)) {
      ++result_.counts.unknown_zones;
      emit({ImportNote::Kind::UnknownZone, "", "", "", ev.summary, ev.file_line, start->tzid});
    }
    const bool is_override = icalcomponent_get_first_property(e.get(), ICAL_RECURRENCEID_PROPERTY) != nullptr;
    const bool repeats = icalcomponent_get_first_property(e.get(), ICAL_RRULE_PROPERTY) != nullptr ||
                         icalcomponent_get_first_property(e.get(), ICAL_RDATE_PROPERTY) != nullptr;
    const long before = accounted();
    if (is_override || !repeats) {
      count(occurrence(EventClock(*start, zones_).written(start->wall), ev));
    } else {
      repeated(e.get(), *start, ev);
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
  struct Event {
    std::string line;
    std::string summary;
    int span = 1;  // days an all-day event covers
    long file_line = 0;
    // Our own export names the day and line in the UID ("19930505-34@kivo"):
    // on that day, the event goes back to that line when it is blank.
    std::string own_key;
    int own_line = 0;
    bool endless = false;  // its rule has no COUNT and no UNTIL
    bool open = false;     // nor an UNTIL within the years
  };

  static void own_place(const std::string& uid, Event& ev) {
    const std::optional<OwnPlace> place = own_place_of(uid);
    if (!place) return;
    ev.own_key = place->day.key();
    ev.own_line = place->line;
  }

  struct CachedDay {
    std::string key;
    std::string text;
    bool on_file = false;  // it has a record in the calendar: a store rewrites it
    bool dirty = false;
    unsigned long used = 0;
  };

  static std::string summary_of(icalcomponent* e) {
    const char* summary = icalcomponent_get_summary(e);
    return summary == nullptr ? std::string() : std::string(summary);
  }

  void choice(const Event& ev, const std::string& why) {
    emit({ImportNote::Kind::Chosen, "", "", "", ev.summary, ev.file_line, why});
  }

  // The days an all-day event covers: from DTSTART to DTEND (which it does
  // not include), or for its DURATION; one day when it gives neither. Of
  // two DTENDs the first counts, and a DTEND before DTSTART gives the
  // start alone; each is named.
  int span_days(icalcomponent* e, const EventTime& start, const Event& ev) {
    const int ends = count_of(e, ICAL_DTEND_PROPERTY);
    const std::optional<EventTime> end =
        written_time(icalcomponent_get_first_property(e, ICAL_DTEND_PROPERTY));
    if (ends > 1 && end) {
      choice(ev,
             "it has " + std::to_string(ends) + " DTENDs; the first, " + written_text(*end) + ", is taken");
    }
    if (end) {
      const EventClock clock(start, zones_);
      if (icaltime_compare(clock.read(*end), clock.dates() ? start.wall : clock.read(start)) < 0) {
        choice(ev, "its DTEND, " + written_text(*end) + ", is before its DTSTART, " + written_text(start) +
                       "; it stands at its start alone");
        return 1;
      }
    }
    if (start.kind != TimeKind::Date) return 1;
    int days = 1;
    if (end) {
      icaltimetype a = start.wall;
      icaltimetype b = end->wall;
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

  // The local wall clock of an occurrence: UTC and zoned times are moved
  // to the local zone, floating times and dates stay as written.
  icaltimetype local_of(const EventTime& w) {
    switch (w.kind) {
      case TimeKind::Date:
      case TimeKind::Floating: return w.wall;
      case TimeKind::Utc: return TimeZones::local_wall(icaltime_as_timet(w.wall));
      case TimeKind::Zoned: break;
    }
    const std::optional<std::time_t> moment = zones_.moment(w.wall, w.tzid);
    return moment ? TimeZones::local_wall(*moment) : w.wall;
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
    base::Result<calendar::StoredDay, store::FileStatus> read = days_.load(key);
    if (!read.ok()) {
      result_.unreadable_key = key;
      return nullptr;
    }
    d.text = std::move(read->text);
    d.on_file = read->on_file;
    d.text.resize(calendar::kDayTextLength, ' ');
    cache_.push_back(std::move(d));
    return &cache_.back();
  }

  bool store(CachedDay& d) {
    const base::Result<bool, store::FileStatus> stored = days_.store(d.key, d.text, d.on_file);
    if (!stored.ok()) {
      result_.store_failed = true;
      return false;
    }
    d.on_file = *stored;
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
    return static_cast<long>(c.added) + c.moved + c.not_placed + c.already_there + c.outside + c.broken +
           c.beyond_horizon + c.before_first_year;
  }

  // What became of the days of one occurrence.
  struct Landing {
    int inside = 0;   // placed, found there, or not placed
    int outside = 0;  // outside 1990-2089
    int before = 0;   // before the first year asked for
    int beyond = 0;   // after the horizon, of an event without end
  };

  void count(const Landing& landing) {
    add_outside(landing.outside);
    result_.counts.before_first_year += landing.before;
  }

  // Places one occurrence (every day of an all-day one).
  Landing occurrence(const EventTime& w, const Event& ev) {
    Landing landing;
    icaltimetype here = local_of(w);
    for (int i = 0; i < ev.span && !result_.stopped(); ++i) {
      if (i > 0) icaltime_adjust(&here, 1, 0, 0, 0);
      if (ev.endless && here.year > options_.horizon) {
        ++landing.beyond;
      } else if (here.year < kFirstImportYear || here.year > kLastImportYear) {
        ++landing.outside;
      } else if (here.year < options_.first_year) {
        ++landing.before;
      } else {
        place(here, ev);
        ++landing.inside;
      }
    }
    return landing;
  }

  void place(icaltimetype here, const Event& ev) {
    const std::optional<calendar::Day> on = calendar::Day::from_real({here.year, here.month, here.day});
    const std::string key = on ? on->key() : std::string();
    CachedDay* d = day(key);
    if (d == nullptr) return;
    const int first = here.is_date ? 1 : calendar::first_line_of_half_hour(here.hour, here.minute);
    const std::string asked = here.is_date ? "all day" : clock_text(here.hour, here.minute);
    const Placed placed = place_appointment(d->text, first, ev.line, key == ev.own_key ? ev.own_line : 0);
    switch (placed.placement) {
      case Placement::Added:
        d->dirty = true;
        ++result_.counts.added;
        break;
      case Placement::Moved: {
        d->dirty = true;
        ++result_.counts.moved;
        const calendar::HalfHour given = calendar::line_half_hour(placed.line);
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
  }

  // Expands a repeated event. The occurrences of a rule with a COUNT, or
  // an UNTIL within the years, are counted one by one, from its start, also
  // those outside the years; a rule with an UNTIL past 2089 has no end to
  // count to, so it counts once as outside, and is named, for all of
  // those; a rule without end stops at the horizon, and is named.
  void repeated(icalcomponent* e, const EventTime& start, const Event& ev) {
    static const Overrides kNone;
    const auto it = overrides_.find(uid_of(e));
    const Overrides& skip = it == overrides_.end() ? kNone : it->second;
    bool inside = false;
    bool beyond = false;
    const ExpansionYears years{kFirstImportYear, kLastImportYear, options_.horizon};
    const Expansion x = expand_event(e, start, skip, zones_, years, budget_, [&](const EventTime& w) {
      const Landing landing = occurrence(w, ev);
      inside = inside || landing.inside > 0;
      beyond = beyond || landing.beyond > 0;
      count({landing.inside, ev.open ? 0 : landing.outside, landing.before, 0});
      return !result_.stopped() && !(ev.endless && landing.beyond > 0);
    });
    if (result_.stopped()) return;
    add_outside(x.before + x.after);
    if (x.runs_past && inside) {
      add_outside(1);
      icalproperty* rule = icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY);
      emit({ImportNote::Kind::PartlyOutside, "", "", "", ev.summary, ev.file_line,
            "it repeats until " + iso_date(icalproperty_get_rrule(rule).until)});
    }
    if (x.past_horizon || beyond) {
      ++result_.counts.beyond_horizon;
      ImportNote note{ImportNote::Kind::Horizon, "", "", "", ev.summary, ev.file_line, ""};
      note.year = options_.horizon;
      emit(note);
    }
    if (x.cut == Expansion::Cut::None) return;
    ++result_.counts.broken;
    const std::string after = "; what comes after " + iso_date(x.last_taken) + " is left out";
    emit({ImportNote::Kind::Broken, "", "", "", ev.summary, ev.file_line,
          x.cut == Expansion::Cut::Rule ? "its rule repeats more often than the import expands" + after
                                        : "the repeated events of the file give more occurrences than the "
                                          "import expands for one file" +
                                              after});
  }

  DayAccess& days_;
  const NoteSink& note_;
  const ImportOptions options_;
  ExpansionBudget budget_{kFileOccurrences, kFileSteps, kFileSubDailySteps};
  ImportResult& result_;
  TimeZones zones_;
  std::map<std::string, Overrides> overrides_;  // UID -> occurrences given elsewhere
  std::vector<CachedDay> cache_;
  unsigned long clock_ = 0;
};

}  // namespace

int default_horizon(int this_year) { return std::clamp(this_year + 2, kFirstImportYear, kLastImportYear); }

ImportResult import_ics(std::FILE* in, DayAccess& days, const NoteSink& note, const ImportOptions& options) {
  ImportResult result;
  Importer importer(days, note, options, result);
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

ImportResult import_ics(std::string_view ics_text, DayAccess& days, const NoteSink& note,
                        const ImportOptions& options) {
  // fmemopen refuses a buffer of no bytes.
  static char nothing[1] = {'\n'};
  std::string copy(ics_text);
  std::FILE* in = copy.empty() ? fmemopen(nothing, 1, "r") : fmemopen(copy.data(), copy.size(), "r");
  if (in == nullptr) {
    ImportResult result;
    result.error = std::strerror(errno);
    return result;
  }
  ImportResult result = import_ics(in, days, note, options);
  std::fclose(in);
  return result;
}

}  // namespace kivo::exchange
