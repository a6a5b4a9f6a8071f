// The occurrences of one event of an iCalendar file: its DTSTART, the
// starts its RRULE and RDATEs give, less its EXDATEs and the occurrences
// other components of the file give again under a RECURRENCE-ID.
//
// Every time is kept in the form it was written in (a date, a floating
// time, a UTC time or a time of a TZID) until the caller places it. The
// rule is expanded on DTSTART's own clock: the wall clock of its zone, of
// UTC, or the floating clock as written, as RFC 5545 defines a recurrence.
// A value of another type is first read on that clock, as DTSTART's type
// says: a UNTIL, EXDATE or RDATE in UTC or in another zone is the same
// instant on the clock of a zoned or UTC DTSTART (through the zone data);
// beside a floating DTSTART, which has no instant, every time is read as
// written, and a floating time beside a zoned one as a time of its zone;
// a date matches every time of its day (an EXDATE, a UNTIL, which then
// includes the whole day) or stands at DTSTART's time of day (an RDATE);
// a time beside a DTSTART that is a date stands for its date as written.
// The DTSTART is always the first occurrence, whether the rule gives it or
// not, and a start given twice (by the rule and an RDATE) is one
// occurrence.
//
// The work is bounded: a rule of seconds, minutes or hours is walked by
// ics_recur.h; any rule stops after a number of occurrences and of steps
// of libical's iterator, of its own and of the whole file (a Budget).
// A rule with no end stops at a horizon year the caller gives.
#pragma once

#include <libical/ical.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "exchange/time_zones.h"

namespace kivo::exchange {

// A component of libical's that frees itself.
struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

enum class TimeKind { Date, Floating, Utc, Zoned };

// A date or date-time as the file wrote it.
struct EventTime {
  icaltimetype wall = icaltime_null_time();  // the date, or the clock as written; `zone` unset
  TimeKind kind = TimeKind::Floating;
  std::string tzid;  // of a Zoned time
};

// The first value of a date or date-time property (a PERIOD gives its
// start); nullopt when there is none or it names no real day and time.
std::optional<EventTime> written_time(icalproperty* p);
// Every value of every property `kind` of the component (EXDATE, RDATE).
std::vector<EventTime> written_times(icalcomponent* e, icalproperty_kind kind);

// Whether a written time is a real date and time of day.
bool is_real(icaltimetype t);

// DTSTART's clock, on which the values of an event are compared.
class EventClock {
 public:
  // `zones` must outlive the clock. A TZID that neither the system nor
  // the file knows is read as a floating time (the caller names it).
  EventClock(const EventTime& start, TimeZones& zones);

  bool dates() const { return kind_ == TimeKind::Date; }
  // `value` as a time of this clock: a date stays a date (on a clock of
  // dates, every value becomes its date); a time of a zone no one knows is
  // read as written.
  icaltimetype read(const EventTime& value) const;
  // A time of this clock, in the form DTSTART has.
  EventTime written(icaltimetype wall) const;

 private:
  std::optional<std::time_t> moment_of(const EventTime& value) const;

  TimeKind kind_;
  std::string tzid_;
  TimeZones& zones_;
};

// The occurrences left out of an event by other components of the file:
// their RECURRENCE-IDs as written, for each UID.
using Overrides = std::vector<EventTime>;

// What the occurrences of all repeated events of one file may take
// together, and the limits of one rule.
struct ExpansionBudget {
  long occurrences = 0;
  long steps = 0;
  long sub_daily_steps = 0;
};

struct ExpansionYears {
  int first = 1990;    // occurrences from the year before on are given
  int last = 2089;     // and to the year after
  int horizon = 2089;  // the last year a rule without end is expanded to
};

struct Expansion {
  long before = 0;  // occurrences of a rule with an end before `first` - 1, counted only
  long after = 0;   // of a COUNT past `last` + 1, counted only
  // A rule with an UNTIL past `last` + 1 and no COUNT: its occurrences
  // there are not counted.
  bool runs_past = false;
  // A rule without end, stopped after the horizon.
  bool endless = false;
  bool past_horizon = false;
  enum class Cut { None, Rule, File } cut = Cut::None;
  icaltimetype last_taken = icaltime_null_time();  // when cut: the last occurrence given
};

// Gives `each` the occurrences of the event `e` (DTSTART `start`) in the
// years above, each in DTSTART's form, until it returns false. `skip`
// holds the RECURRENCE-IDs of the event given elsewhere in the file.
Expansion expand_event(icalcomponent* e, const EventTime& start, const Overrides& skip, TimeZones& zones,
                       const ExpansionYears& years, ExpansionBudget& budget,
                       const std::function<bool(const EventTime&)>& each);

}  // namespace kivo::exchange
