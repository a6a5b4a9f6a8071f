// Any bytes read as an iCalendar file by the import: it never crashes or
// spins, every day it stores is a whole day under a real key of 1990-2089
// holding only lines it found or "A- " lines it added, and a second import
// of the same bytes adds nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "calendar/day_lines.h"
#include "exchange/ics_import.h"

using namespace kivo;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct Days : exchange::DayAccess {
  std::map<std::string, std::string> stored;
  bool load(const std::string& key, std::string& text) override {
    const auto it = stored.find(key);
    text = it == stored.end() ? std::string(calendar::kDayTextLength, ' ') : it->second;
    return true;
  }
  bool store(const std::string& key, const std::string& text) override {
    check(calendar::check_real_date(key).ok());
    check(text.size() == calendar::kDayTextLength);
    for (int n = 1; n <= calendar::kLinesPerDay; ++n) {
      const std::string_view line = calendar::day_line(text, n);
      check(line.find_first_not_of(' ') == std::string_view::npos || line.substr(0, 3) == "A- ");
    }
    stored[key] = text;
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Days days;
  const exchange::ImportResult first = exchange::import_ics(text, days);
  check(!first.stopped());
  const exchange::ImportCounts& c = first.counts;
  check(c.added >= 0 && c.moved >= 0 && c.not_placed >= 0 && c.already_there >= 0 && c.cancelled >= 0 &&
        c.outside >= 0 && c.broken >= 0);
  if (!first.parsed) check(days.stored.empty());
  const exchange::ImportResult second = exchange::import_ics(text, days);
  check(second.counts.added == 0 && second.counts.moved == 0);
  return 0;
}
