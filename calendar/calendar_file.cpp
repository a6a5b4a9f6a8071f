// The calendar file's day records: finding, storing and scanning them by
// their YYMMDD key, and the 40-character lines of a day text; see
// calendar_file.h.
#include "calendar/calendar_file.h"

#include <algorithm>

namespace kivo::calendar {

namespace {

std::string padded_key(std::string_view key) {
  std::string out(key.substr(0, std::min(key.size(), kDayKeyLength)));
  out.resize(kDayKeyLength, ' ');
  return out;
}

bool valid_line(int n) { return n >= 1 && n <= kLinesPerDay; }

std::size_t line_offset(int n) {
  return static_cast<std::size_t>(kLineWidth) * static_cast<std::size_t>(n - 1);
}

}  // namespace

std::string_view day_line(std::string_view text, int n) {
  if (!valid_line(n)) return {};
  const std::size_t offset = line_offset(n);
  if (offset >= text.size()) return {};
  return text.substr(offset, static_cast<std::size_t>(kLineWidth));
}

void set_day_line(std::string& text, int n, std::string_view line) {
  if (!valid_line(n)) return;
  if (text.size() < kDayTextLength) text.resize(kDayTextLength, ' ');
  std::string cell(line.substr(0, std::min(line.size(), static_cast<std::size_t>(kLineWidth))));
  cell.resize(static_cast<std::size_t>(kLineWidth), ' ');
  text.replace(line_offset(n), cell.size(), cell);
}

CalendarFile::CalendarFile(std::string path) : file_(std::move(path), kDayRecordLength, kDayKeyLength) {}

// Any failure of the start or the read counts as no record: the day shows
// blank rather than stopping the program.
bool CalendarFile::find(std::string_view key, std::string& text) {
  text.assign(kDayTextLength, ' ');
  if (!file_.start_equal(padded_key(key)).ok()) return false;
  std::string record;
  if (!file_.read_next(record).ok()) return false;
  if (record.size() > kDayKeyLength) {
    text = record.substr(kDayKeyLength, kDayTextLength);
    text.resize(kDayTextLength, ' ');
  }
  return true;
}

platform::FileStatus CalendarFile::store(std::string_view key, std::string_view text, bool& found) {
  std::string record = padded_key(key);
  record.append(text.substr(0, std::min(text.size(), kDayTextLength)));
  record.resize(kDayRecordLength, ' ');
  const platform::FileStatus status = found ? file_.rewrite(record) : file_.write(record);
  std::string stored;
  found = find(key, stored);
  return status;
}

platform::FileStatus CalendarFile::scan(std::string_view from_key,
                                        const std::function<bool(const std::string& record)>& visit) {
  platform::FileStatus status = file_.start_not_less(padded_key(from_key));
  if (!status.ok()) return status;
  std::string record;
  while ((status = file_.read_next(record)).ok()) {
    if (!visit(record)) break;
  }
  return status;
}

}  // namespace kivo::calendar
