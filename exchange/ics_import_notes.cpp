// The words of the import's report: its line of counts and the line of
// each note, and the appointment line a summary becomes; see ics_import.h.
#include <string>

#include "calendar/day_lines.h"
#include "exchange/day_entries.h"
#include "exchange/ics_import.h"
#include "text/cp437.h"

namespace kivo::exchange {

// Turns the counts and notes of an import into report text, and a summary into the line of a day.
// Summaries and reasons pass through named before they enter a note, which keeps each note on one
// line; report_line is built from numbers and fixed words alone. note_text picks the wording by
// kind and uses event_of where the event is told by its line in the file. appointment_line and
// summary_is_cut prepare a summary in the same way, one to give the line, the other to tell
// whether it was too long.
std::string named(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t at = 0;
  for (; at < text.size() && out.size() < limit; ++at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == '\t' || c == '\n' || c == '\r') {
      out += ' ';
    } else if (c < 0x20 || c == 0x7f) {
      // U+0080 to U+009F are the bytes C2 80 to C2 9F in UTF-8, so the pair is tested together and
      // becomes one "?"; C2 A0 and above pass unchanged.
      out += '?';
    } else if (c == 0xc2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[at + 1]) <= 0x9f) {
      out += '?';
      // Steps over the second byte, which would otherwise be copied on its own.
      ++at;
    } else {
      out += static_cast<char>(c);
    }
  }
  // The limit may fall inside a character, so its remaining bytes are copied too: with a limit of
  // 4, "abc€" stops after E2, and 82 AC follow here.
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80) {
    out += text[at];
    ++at;
  }
  // Text that ends just at the limit gets no dots.
  if (at < text.size()) out += "...";
  return out;
}

namespace {

std::string count_of(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string event_of(const ImportNote& note) {
  const std::string summary = named(note.summary, kNamedSummaryBytes);
  return "the event of line " + std::to_string(note.line) +
         (note.summary.empty() ? "" : " (" + summary + ")");
}

}  // namespace

std::string report_line(const ImportCounts& c, const ImportOptions& options) {
  // These seven counts are printed even at zero; those after them only when they apply.
  std::string line = std::to_string(c.added) + " added, " + std::to_string(c.moved) + " moved, " +
                     std::to_string(c.not_placed) + " not placed, " + std::to_string(c.already_there) +
                     " already there, " + std::to_string(c.cancelled) + " cancelled, " +
                     std::to_string(c.outside) + " outside " + std::to_string(kFirstImportYear) + "-" +
                     std::to_string(kLastImportYear) + ", " + std::to_string(c.broken) + " broken";
  // A later first year is named even with nothing before it, as in "0 before 1995".
  if (c.before_first_year > 0 || options.first_year > kFirstImportYear)
    line += ", " + std::to_string(c.before_first_year) + " before " + std::to_string(options.first_year);
  if (c.beyond_horizon > 0) {
    line += ", " + count_of(c.beyond_horizon, "endless event", "endless events") +
            " stopped at the horizon, " + std::to_string(options.horizon);
  }
  if (c.unknown_zones > 0)
    line += ", " + count_of(c.unknown_zones, "event", "events") + " in an unknown zone";
  if (c.summaries_cut > 0) line += ", " + count_of(c.summaries_cut, "summary", "summaries") + " cut";
  if (c.message_days > 0) {
    line += ", " + count_of(c.message_days, "day", "days") + " of messages from a Kivo export left out";
  }
  return line;
}

std::string note_text(const ImportNote& note) {
  const std::string summary = note.summary.empty() ? "(no summary)" : named(note.summary, kNamedSummaryBytes);
  const std::string why = named(note.why, 1000);
  switch (note.kind) {
    case ImportNote::Kind::Moved:
      return "moved: " + note.date + " " + note.asked + " to " + note.given +
             " (its half hour is full): " + summary;
    case ImportNote::Kind::NotPlaced:
      return "not placed: " + note.date + " " + note.asked +
             " (no blank line left on the day from then on): " + summary;
    case ImportNote::Kind::PartlyOutside:
      return "partly outside: " + event_of(note) + ": " + why + "; its occurrences outside " +
             std::to_string(kFirstImportYear) + "-" + std::to_string(kLastImportYear) +
             " are left out, counted once as outside";
    case ImportNote::Kind::Broken: return "broken: " + event_of(note) + ": " + why;
    case ImportNote::Kind::Horizon:
      // With a horizon of 2030 the advice is --since 2031, so the two imports do not overlap.
      return "after the horizon: " + event_of(note) + ": it repeats without end; its occurrences after " +
             std::to_string(note.year) + " are left out (--until YYYY goes further; --since " +
             std::to_string(note.year + 1) + " then adds only the later ones)";
    case ImportNote::Kind::UnknownZone:
      // Takes note.why afresh, as here it is a zone name and gets a shorter limit.
      return "unknown zone: " + event_of(note) + ": its time zone \"" + named(note.why, 100) +
             "\" is neither in the system's time-zone data, by any of its names, nor in the file; it stands "
             "at its time as written";
    case ImportNote::Kind::Chosen: return "chosen: " + event_of(note) + ": " + why;
  }
  // Reached only by a kind outside the enumerators.
  return {};
}

std::string appointment_line(std::string_view utf8_summary) {
  std::string summary(utf8_summary);
  // Line breaks and tabs of a summary would be "?"s in a line of the day.
  for (char& c : summary) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return calendar::appointment_line_of(trim_spaces(text::cp437_from_utf8(summary, '?')));
}

// Must prepare the summary exactly as appointment_line does, or the count of cut summaries would
// not match the lines placed.
bool summary_is_cut(std::string_view utf8_summary) {
  std::string summary(utf8_summary);
  for (char& c : summary) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  // Measured after conversion, where a character is one byte: "é" counts once, not twice. The "A-
  // " counts towards the width, and a line of just that width is not cut.
  const std::string line = "A- " + trim_spaces(text::cp437_from_utf8(summary, '?'));
  return line.size() > static_cast<std::size_t>(calendar::kLineWidth);
}

}  // namespace kivo::exchange
