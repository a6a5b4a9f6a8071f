// Any bytes read as an iCalendar file by the import, into a calendar whose
// days already hold lines (some blank, some with a few lines, some full).
// On every input:
// - every day it stores is a whole day page (96 lines of 40) under the key
//   of a real date; each line is the one the day held, or a line that was
//   blank and is now an "A- " line; the lines it added are as many as the
//   events it counts as added or moved;
// - every event of the file (BEGIN:VEVENT, counted here on the unfolded
//   lines, apart from the import's scan) is counted in the report, and
//   every moved, not placed and broken one is named on a line of its own;
// - a second import of the same bytes stores nothing, and counts every
//   line the first added as already there.
// Its time and memory are bounded by the flags of ics_import.flags.
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "calendar/day_lines.h"
#include "exchange/ics_import.h"

using namespace kivo;

namespace {

// Names the property that failed, for whoever reads the crash.
void check(bool ok, const char* property) {
  if (ok) return;
  std::fprintf(stderr, "ics_import_fuzz: property failed: %s\n", property);
  std::abort();
}

const std::string kBlankLine(calendar::kLineWidth, ' ');

bool is_blank(std::string_view line) { return std::memcmp(line.data(), kBlankLine.data(), line.size()) == 0; }

// What a day held before any import: one day in three blank, the others a
// few lines (an appointment "A- One" as the corpus names many, and a
// message), the half hours from 8AM on taken, or all 96 lines taken.
const std::string& held_before(const std::string& key) {
  static const auto kinds = [] {
    std::array<std::string, 6> out;
    out.fill(std::string(calendar::kDayTextLength, ' '));
    calendar::set_day_line(out[1], 37, "A- One");
    calendar::set_day_line(out[1], 38, "Bring raincoat");
    for (int n = 33; n <= calendar::kLinesPerDay; ++n) calendar::set_day_line(out[2], n, "A- Busy");
    for (int n = 1; n <= calendar::kLinesPerDay; ++n) calendar::set_day_line(out[3], n, "Full");
    return out;
  }();
  unsigned hash = 0;
  for (const char c : key) hash = hash * 31 + static_cast<unsigned char>(c);
  return kinds[hash % kinds.size()];
}

struct Days : exchange::DayAccess {
  std::map<std::string, std::string> stored;
  long stores = 0;
  long lines_added = 0;  // over every store, against the day as it stood

  base::Result<calendar::StoredDay, store::FileStatus> load(const std::string& key) override {
    const auto it = stored.find(key);
    if (it == stored.end()) return calendar::StoredDay{held_before(key), false};
    return calendar::StoredDay{it->second, true};
  }

  base::Result<bool, store::FileStatus> store(const std::string& key, const std::string& text,
                                              bool on_file) override {
    ++stores;
    check(on_file == (stored.count(key) > 0), "a day with a record is rewritten, one without is written");
    check(calendar::check_real_date(key).ok(), "a stored day's key is a real date");
    check(text.size() == calendar::kDayTextLength, "a stored day is one whole page of 96 lines");
    const auto it = stored.find(key);
    const std::string& now = it == stored.end() ? held_before(key) : it->second;
    const std::string& original = held_before(key);
    for (int n = 1; n <= calendar::kLinesPerDay; ++n) {
      const std::string_view line = calendar::day_line(text, n);
      const std::string_view was = calendar::day_line(now, n);
      if (line == was) continue;
      // Only a line blank before any import changes, and only to an
      // appointment the import makes; once there, it stays.
      check(is_blank(calendar::day_line(original, n)) && is_blank(was), "only a blank line changes");
      check(line.substr(0, 3) == "A- " && line.find('\0') == std::string_view::npos,
            "a changed line is an appointment");
      ++lines_added;
    }
    stored[key] = text;
    return true;
  }
};

// The events of the file: unfolded lines that read BEGIN:VEVENT, in any
// case. A line ends at LF, with or without CR before it; a line that
// starts with a space or a tab goes on the one before it.
long events_in(std::string_view text) {
  long events = 0;
  std::string line;  // its first 13 bytes: enough to tell
  bool any = false;
  auto finish = [&] {
    static constexpr std::string_view kBegin = "BEGIN:VEVENT";
    bool same = line.size() == kBegin.size();
    for (std::size_t i = 0; same && i < kBegin.size(); ++i)
      same = std::toupper(static_cast<unsigned char>(line[i])) == kBegin[i];
    if (same) ++events;
  };
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view physical = text.substr(at, end - at);
    at = end + 1;
    if (!physical.empty() && physical.back() == '\r') physical.remove_suffix(1);
    if (any && !physical.empty() && (physical[0] == ' ' || physical[0] == '\t')) {
      if (line.size() < 13) line.append(physical.substr(1, 13 - line.size()));
      continue;
    }
    if (any) finish();
    line.assign(physical.substr(0, 13));
    any = true;
  }
  if (any) finish();
  return events;
}

struct Notes {
  long moved = 0, not_placed = 0, partly_outside = 0, broken = 0, horizon = 0, unknown_zone = 0;
  void take(const exchange::ImportNote& note) {
    const std::string text = exchange::note_text(note);
    // One line of the report each, with nothing a terminal would act on.
    for (std::size_t i = 0; i < text.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      check(c >= 0x20 && c != 0x7f, "a note holds no C0 control or DEL");
      check(c != 0xc2 || i + 1 == text.size() || static_cast<unsigned char>(text[i + 1]) < 0x80 ||
                static_cast<unsigned char>(text[i + 1]) > 0x9f,
            "a note holds no C1 control");
    }
    // A summary of the whole file is not repeated in full for each
    // occurrence it names.
    check(text.size() <= 2000, "a note is of bounded length");
    switch (note.kind) {
      case exchange::ImportNote::Kind::Moved: ++moved; break;
      case exchange::ImportNote::Kind::NotPlaced: ++not_placed; break;
      case exchange::ImportNote::Kind::PartlyOutside: ++partly_outside; break;
      case exchange::ImportNote::Kind::Broken: ++broken; break;
      case exchange::ImportNote::Kind::Horizon: ++horizon; break;
      case exchange::ImportNote::Kind::UnknownZone: ++unknown_zone; break;
      case exchange::ImportNote::Kind::Chosen: break;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Days days;
  Notes notes;
  const exchange::ImportResult first =
      exchange::import_ics(text, days, [&notes](const exchange::ImportNote& n) { notes.take(n); });
  check(!first.stopped(), "the import runs to its end");
  const exchange::ImportCounts& c = first.counts;
  check(c.added >= 0 && c.moved >= 0 && c.not_placed >= 0 && c.already_there >= 0 && c.cancelled >= 0 &&
            c.outside >= 0 && c.broken >= 0 && c.message_days >= 0,
        "no count is negative");
  if (!first.parsed) {
    // Refused whole, with a reason the report gives.
    check(days.stores == 0 && !first.error.empty(), "a file refused stores nothing and says why");
    return 0;
  }
  check(days.lines_added == static_cast<long>(c.added) + c.moved,
        "the lines added are the events added or moved");
  check(notes.moved == c.moved && notes.not_placed == c.not_placed && notes.broken == c.broken,
        "every moved, not placed and broken event is named");
  check(notes.partly_outside <= c.outside, "a partly outside event is counted as outside");
  check(notes.horizon == c.beyond_horizon && notes.unknown_zone == c.unknown_zones,
        "every event stopped at the horizon and every unknown zone is named");
  const long accounted = static_cast<long>(c.added) + c.moved + c.not_placed + c.already_there + c.cancelled +
                         c.outside + c.broken + c.message_days + c.beyond_horizon + c.before_first_year;
  check(accounted >= events_in(text), "every event of the file is counted");

  const long stores = days.stores;
  const exchange::ImportResult second = exchange::import_ics(text, days);
  check(second.counts.added == 0 && second.counts.moved == 0 && days.stores == stores,
        "a second import stores nothing");
  check(second.counts.already_there >= c.added + c.moved, "a second import finds every line it added there");
  return 0;
}
