// The occurrences of one repeated event as the import expands them
// (ics_recurrence.h: its RRULE, RDATEs and EXDATEs, the components that
// override an occurrence under a RECURRENCE-ID, the zones with their
// history), for a caller that keeps the event whole and must name each
// occurrence: the sync, which shows each as a line and writes an edit of
// one as an override or an EXDATE of the same event.
//
// An occurrence is named by its RECURRENCE-ID: the start the series gives
// it, on DTSTART's clock and in DTSTART's form (a date, a floating time, a
// UTC time or a time of DTSTART's TZID), so that an override written with
// it, or an EXDATE, names the same occurrence for every program. An
// override's own RECURRENCE-ID, written in another form (UTC beside a
// zoned DTSTART), is read on that clock to the same name.
//
// The text is one calendar object: the events of one UID, a series and
// its overrides (or overrides alone, as an invitation to one occurrence
// holds). Times are given on the local wall clock, as the import places
// them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/local_time.h"

namespace kivo::exchange {

struct Occurrence {
  std::string recurrence_id;  // as above: "20270104T100000", "20270104T090000Z", "20270104"
  int component = 0;          // the VEVENT of the file that gives it, 0 the first
  bool overridden = false;    // given by a component of its own
  WallTime start;             // on the local wall clock
  std::optional<WallTime> end;
  int days = 1;  // the days an all-day occurrence covers
  bool cancelled = false;
};

struct SeriesExpansion {
  std::string why_not;  // "" when expanded; else why it cannot be, in words ("has no start that can be read")
  std::vector<Occurrence> occurrences;  // in the order of their local starts
};

// The occurrences of the event in `text` that start from the year before
// `first_year` to the year after `last_year`; a rule without end stops
// there. The work is bounded: a rule that gives more than an expansion
// takes is refused whole (why_not), never given in part.
SeriesExpansion expand_series(std::string_view text, LocalTimes& times, int first_year, int last_year);

// For each VEVENT of `text`, in the order they stand: the RECURRENCE-ID
// it overrides, named as above, or "" for the series itself.
std::vector<std::string> recurrence_ids(std::string_view text, LocalTimes& times);

}  // namespace kivo::exchange
