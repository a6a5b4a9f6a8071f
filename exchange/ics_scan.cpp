// The line-by-line scan of an iCalendar file; see ics_scan.h.
#include "exchange/ics_scan.h"

#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

namespace kivo::exchange {

namespace {

// Turns a stream into calendar components with one pending logical line and one growing block as
// its state. LineReader cuts physical lines out of a fixed buffer, scan_ics joins folded ones, and
// its lambda "handle" runs a small state machine that is either gathering a component, skipping
// one, or between components. Finished blocks and failures leave through the two handlers during
// the scan, in file order, while the returned ScanEnd tells whether the file as a whole ended
// properly.
constexpr std::size_t kChunk = 1 << 16;

// `prefix` must be given in capitals, since only `text` is raised before comparing.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// The component name of a BEGIN: or END: line, in capitals.
std::string component_name(std::string_view line, std::size_t prefix) {
  std::string name;
  for (std::size_t i = prefix; i < line.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == ' ' || c == '\t') continue;
    name += static_cast<char>(std::toupper(c));
  }
  return name;
}

// Physical lines of at most kMaxLineBytes, without their line end.
class LineReader {
 public:
  explicit LineReader(std::FILE* in) : in_(in), buffer_(kChunk) {}

  // After TooLong the read position still stands inside the long line, so the caller must stop
  // instead of asking for another.
  enum class Got { Line, End, TooLong };

  Got next(std::string& line) {
    line.clear();
    for (;;) {
      if (pos_ == size_) {
        size_ = std::fread(buffer_.data(), 1, buffer_.size(), in_);
        pos_ = 0;
        // A last line without a line feed is still handed out once; the call after it gives End.
        if (size_ == 0) {
          if (line.empty() && !partial_) return Got::End;
          partial_ = false;
          strip_cr(line);
          return Got::Line;
        }
      }
      const char* start = buffer_.data() + pos_;
      const std::size_t left = size_ - pos_;
      const void* found = std::memchr(start, '\n', left);
      const std::size_t take =
          found ? static_cast<std::size_t>(static_cast<const char*>(found) - start) : left;
      // Checked before appending, so `line` never grows past the limit even when no line feed ever
      // comes. A carriage return counts towards it.
      if (line.size() + take > kMaxLineBytes) return Got::TooLong;
      line.append(start, take);
      if (found) {
        pos_ += take + 1;
        partial_ = false;
        // Stripped from the joined line, not the chunk, because a CR can end one chunk and its
        // line feed begin the next.
        strip_cr(line);
        return Got::Line;
      }
      pos_ = size_;
      partial_ = true;
    }
  }

 private:
  static void strip_cr(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }

  std::FILE* in_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t size_ = 0;
  bool partial_ = false;  // a line without its end read so far
};

}  // namespace

ScanEnd scan_ics(std::FILE* in, const ScanHandlers& handlers) {
  ScanEnd end;
  LineReader reader(in);
  std::string physical;
  std::string logical;
  long logical_line = 0;
  long line_number = 0;

  int open_calendars = 0;
  long calendar_line = 0;
  // The component being gathered (an event or a time zone), and the depth
  // of components inside it (VALARM).
  bool gathering = false;
  bool oversized = false;
  Block block;
  int depth = 0;
  // Components the import has no use for (VTODO, VJOURNAL): skipped whole,
  // but an event inside one is named, not lost without a word.
  int skipping = 0;
  std::string skipped;
  long skipped_line = 0;

  // Needs block.line of the component being gathered, so it must run before a new BEGIN overwrites
  // the block.
  auto cut = [&](const std::string& why) {
    handlers.broken(block.line, why);
    gathering = false;
    block.text.clear();
  };

  auto handle = [&](std::string_view line, long number) {
    const bool begin = starts_with_nocase(line, "BEGIN:");
    const bool finish = !begin && starts_with_nocase(line, "END:");
    const std::string name = begin ? component_name(line, 6) : finish ? component_name(line, 4) : "";
    if (gathering) {
      const bool another = begin && (name == "VEVENT" || name == "VTIMEZONE" || name == "VCALENDAR");
      // These lines cannot belong to the open component. After the cut, control falls through, so
      // the same line still opens the next event or closes the calendar.
      if (another || (finish && name == "VCALENDAR")) {
        cut("it has no END:" + std::string(block.kind == BlockKind::Event ? "VEVENT" : "VTIMEZONE") +
            " before line " + std::to_string(number));
      } else {
        // Once too large, the text stops growing but depth is still followed, so the scan finds
        // the component's end and resumes after it.
        if (!oversized && block.text.size() + line.size() + 1 > kMaxComponentBytes) oversized = true;
        if (!oversized) {
          block.text.append(line);
          block.text += '\n';
        }
        if (begin) ++depth;
        // With an alarm inside an event, depth runs 1, 2, 1, 0, and only the last END hands the
        // block over.
        if (finish && --depth == 0) {
          gathering = false;
          if (oversized) {
            handlers.broken(block.line,
                            "it is larger than " + std::to_string(kMaxComponentBytes >> 20) + " MiB");
          } else {
            // The handler gets a reference whose text is cleared right after, so it must copy what
            // it wants to keep.
            handlers.block(block);
          }
          block.text.clear();
        }
        return;
      }
    }
    if (skipping > 0) {
      if ((begin || finish) && name == "VCALENDAR") {
        // A calendar boundary ends the skipping even when the skipped component was never closed,
        // and is then handled below as usual.
        skipping = 0;
      } else {
        if (begin && name == "VEVENT")
          handlers.broken(number, "it stands inside the " + skipped + " of line " +
                                      std::to_string(skipped_line) + ", where the import reads no events");
        if (begin) ++skipping;
        if (finish) --skipping;
        return;
      }
    }
    if (!begin && !finish) return;
    if (name == "VCALENDAR") {
      end.any_calendar = true;
      if (begin) {
        // Only the outermost open calendar sets the line named when its END is absent.
        if (open_calendars++ == 0) calendar_line = number;
      } else if (open_calendars > 0) {
        --open_calendars;
      }
    } else if (begin && (name == "VEVENT" || name == "VTIMEZONE")) {
      end.any_calendar = end.any_calendar || name == "VEVENT";
      gathering = true;
      oversized = false;
      depth = 1;
      block.kind = name == "VEVENT" ? BlockKind::Event : BlockKind::TimeZone;
      block.line = number;
      block.text.assign(line);
      block.text += '\n';
    } else if (begin) {
      skipping = 1;
      // The name comes from the file and may be very long; 40 characters bound the message.
      skipped = name.substr(0, 40);
      skipped_line = number;
    }
  };

  for (;;) {
    const LineReader::Got got = reader.next(physical);
    if (got == LineReader::Got::TooLong) {
      ++line_number;
      end.complete = false;
      end.incomplete = "line " + std::to_string(line_number) + " is longer than " +
                       std::to_string(kMaxLineBytes >> 20) + " MiB; the file was read no further";
      break;
    }
    if (got == LineReader::Got::End) break;
    // A logical line is handled only when the next unfolded line shows it is finished.
    // "SUMMARY:Lun" followed by " ch" becomes "SUMMARY:Lunch", numbered by its first physical
    // line.
    ++line_number;
    // A line that starts with a space or a tab goes on the one before it.
    if (!physical.empty() && (physical[0] == ' ' || physical[0] == '\t') && logical_line != 0) {
      if (logical.size() + physical.size() - 1 > kMaxLineBytes) {
        end.complete = false;
        end.incomplete = "line " + std::to_string(logical_line) + " is longer than " +
                         std::to_string(kMaxLineBytes >> 20) + " MiB; the file was read no further";
        logical_line = 0;
        logical.clear();
        break;
      }
      logical.append(physical, 1, std::string::npos);
      continue;
    }
    if (logical_line != 0) handle(logical, logical_line);
    logical.swap(physical);
    logical_line = line_number;
  }
  // The last line has no successor to trigger it. After an early stop it is dropped, as its
  // continuation may be what could not be read.
  if (logical_line != 0 && end.complete) handle(logical, logical_line);
  end.lines = line_number;
  // Comes after the last line is handled, since that line may be the END that closes the
  // component. An earlier reason for stopping is kept, not overwritten.
  if (gathering) {
    cut(end.complete ? "the file ends inside it, at line " + std::to_string(line_number)
                     : "the file was read no further");
    if (end.complete) {
      end.complete = false;
      end.incomplete =
          "the file ends inside an event or time zone (line " + std::to_string(line_number) + ")";
    }
  } else if (end.complete && open_calendars > 0) {
    end.complete = false;
    end.incomplete = "the file ends without the END:VCALENDAR of the calendar begun on line " +
                     std::to_string(calendar_line);
  }
  return end;
}

}  // namespace kivo::exchange
