// The three-way merge of KIVO.DAT's appointment lines and the vdir's items
// against Kivo's base: what changed on each side since the last sync, and
// what each side must be given so that both hold the same appointments,
// each once, with nothing lost.
//
// Kivo's side, item by item of the base:
// - the line at the place the base gives holds the base's text: unchanged;
//   other appointment text there: an edit (the same UID);
// - nothing there (blank, or a message): the line vanished. A vanished
//   line and a line new since the base with the same text are a move,
//   paired nearest in date, the same day first; its start moves by the
//   days and half hours from the base's line to the new one, never from
//   the event's own start. Any other vanished line is a delete, any other
//   new line an add (two in one half hour are two items).
// The server's side: a line of an item (the event, an occurrence, a day)
// whose Mapped differs from the base's changed; one no longer in the vdir
// was deleted; a cancelled one, or one that no longer shows in the window,
// is gone from the calendar but stays on the server. The lines of a
// repeated event the server changed as a whole (a new time for all) are
// the same lines under their new RECURRENCE-IDs: a line the base names
// under an occurrence the series no longer has is paired with a new
// occurrence of the same series, nearest in date within a week, the same
// day first, and moved with it.
//
// What Kivo writes of a line of a repeated event: an edit of its text or
// a move makes an override of that occurrence in the same item, a cleared
// line an EXDATE; the series is never rewritten. An all-day event over
// several days is a 12AM line on each day: its text edited on any day is
// its SUMMARY, and the other days' lines follow; its first or last day
// cleared shortens it by that day, a middle day cleared comes back with a
// note (an event cannot be cut in two), every day cleared deletes it.
//
// The outcome: a change on one side only wins; the same change on both is
// no change; different changes on both keep both (the Kivo line keeps its
// item, the server's version becomes a second item and line, a conflict
// copy with a UID made from its content, so that a run again after a crash
// makes the same copy); a delete on one side and a change on the other
// brings the item back; deleted on one side and unchanged on the other,
// it goes on both. An item new in the vdir and a line new in Kivo that are
// the same appointment by the import's rule (same day, half hour and
// trimmed text) are one item, on every run: a first sync with data on
// both sides, or a run after a crash between KIVO.DAT's commit and the
// base's, doubles nothing. An item from the server goes where the import
// puts it (its half hour, else the day's next blank line); a day with no
// blank line keeps it in the base as not placed, to be tried again.
//
// Only the window's years are compared: an item or a line outside it is
// left as it is, and so is a base item there. The merge changes nothing
// itself; it says what to write, and a guard stops a run that would
// delete many items on either side.
#pragma once

#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sync/base.h"
#include "sync/vdir.h"

namespace kivo::sync {

// The real years the sync compares, first and last included.
struct Window {
  int first = 0;
  int last = 0;
  bool holds_key(const std::string& key) const;
};

// The default window for a clock in real year `this_year`: the start of
// last year to the end of the year after next, within 1990-2089.
Window default_window(int this_year);

struct MergeInput {
  const Base* base = nullptr;
  // The days of KIVO.DAT in the window that have a record: YYMMDD to text.
  const std::map<std::string, std::string>* days = nullptr;
  const std::vector<VdirFile>* vdir = nullptr;
  Window window;
  bool allow_deletes = false;
  std::time_t now = 0;  // the DTSTAMP of new events
  // A UID never used before, for an appointment new in Kivo.
  std::function<std::string()> new_uid;
};

struct Counts {
  int to_added = 0, to_changed = 0, to_deleted = 0;
  int from_added = 0, from_changed = 0, from_deleted = 0;
  int kept_both = 0;
  int not_placed = 0;
  int left_alone = 0;  // items of the vdir the calendar does not show (no event, no start, ...)
  bool operator==(const Counts&) const = default;
};

// An item whose base may advance only when, after the push, the vdir
// still holds what the merge wrote (vdirsyncer's "b wins" may have put
// the server's version there instead).
struct Pending {
  std::string id;  // of the base's line (item_id)
  std::string href;
  std::string text;                // what the merge wrote; "" when it took the file away
  std::optional<BaseItem> before;  // the base as it was, kept otherwise
};

struct MergePlan {
  std::vector<VdirFile> writes;
  std::vector<std::string> removes;
  std::map<std::string, std::string> days;  // the days of KIVO.DAT that change, whole
  Base base;                                // with every item advanced
  std::vector<Pending> pending;
  Counts counts;
  std::vector<std::string> notes;  // one a line: each conflict kept, item moved or not placed
  // Why the merge changes nothing at all: a guard on deletes, two items
  // of one UID. Each line names one thing.
  std::vector<std::string> stops;
  bool guard = false;  // the stop is the guard on deletes
  bool changes_vdir() const { return !writes.empty() || !removes.empty(); }
};

MergePlan merge(const MergeInput& input);

// More deletes than the guard lets pass: over 50, or over half the items
// of the window.
inline constexpr int kMaxDeletes = 50;
bool too_many_deletes(int deletes, int items_in_window);

// The base with the pending items whose vdir file no longer holds what was
// written put back as they were.
void settle_pending(Base& base, const std::vector<Pending>& pending,
                    const std::function<bool(const Pending&)>& still_written);

// The report's line: "to the server 3 added, 1 changed, 0 deleted; from
// the server 2 added, ...; 1 kept both; 0 not placed".
std::string counts_line(const Counts& counts);

// A UID from the content of a file, for a conflict copy.
std::string copy_uid(const std::string& text);

}  // namespace kivo::sync
