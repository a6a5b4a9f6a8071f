// The occurrences of a rule that repeats more often than daily (FREQ=
// SECONDLY, MINUTELY or HOURLY), expanded here rather than by libical.
//
// libical's iterator steps through every second, minute or hour between two
// matches and has no bound on those steps: FREQ=MINUTELY;BYMONTH=2;
// BYMONTHDAY=29 walks four years of minutes from one match to the next, and
// a rule such as FREQ=MINUTELY;BYDAY=1MO never returns. It also differs from
// RFC 5545 for these rules (it restarts the count of an INTERVAL at each new
// BYHOUR hour and ignores BYSETPOS). This expansion follows RFC 5545 and
// costs a bounded amount of work for any rule: it walks the days, looks at
// the times of a day only on days the BYMONTH, BYMONTHDAY, BYYEARDAY and
// BYDAY parts allow, and on such a day looks only at the periods on the
// rule's grid (DTSTART plus a whole number of INTERVALs) or only at the
// times BYHOUR, BYMINUTE and BYSECOND allow, whichever is fewer. Every day
// and every period it looks at is one step, and the caller caps the steps.
//
// Times are wall-clock times as written (the TZID is the caller's): UNTIL
// is compared as written, as libical does for the other rules.
#pragma once

#include <libical/ical.h>

#include <functional>

namespace kivo::exchange {

// Whether the rule is one this expansion is for.
bool is_sub_daily(const icalrecurrencetype& rule);

enum class ExpandEnd {
  Ended,      // the rule has no occurrence after the last one given (COUNT, UNTIL, or none at all)
  PastYears,  // it goes on after the last day of `last_year`
  Stopped,    // `each` said so
  OutOfSteps  // `max_steps` were taken
};

// Gives `each` the occurrences of `rule` from `start` on, in time order,
// until `each` returns false, the rule ends, or its days pass the end of
// `last_year`. When `from` is a time (not null), the days before its day are
// passed over without a step; a rule with a COUNT must be counted from its
// start and ignores it. `steps` gets the steps taken. A DTSTART that is a
// date gives dates, at most one a day.
ExpandEnd expand_sub_daily(const icalrecurrencetype& rule, icaltimetype start, icaltimetype from,
                           int last_year, long max_steps, long& steps,
                           const std::function<bool(icaltimetype)>& each);

}  // namespace kivo::exchange
