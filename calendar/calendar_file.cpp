// The calendar file's day records: finding, storing and scanning them by
// their YYMMDD key, and the 40-character lines of a day text; see
// calendar_file.h.
#include "calendar/calendar_file.h"

#include <algorithm>

#include "calendar/dates.h"
#include "text/fixed_text.h"

namespace kivo::calendar {

namespace {

bool valid_line(int n) { return n >= 1 && n <= kLinesPerDay; }

std::size_t line_offset(int n) {
  return static_cast<std::size_t>(kLineWidth) * static_cast<std::size_t>(n - 1);
}

}  // namespace

std::string day_key_fault(std::string_view key) {
  const bool digits = key.size() == kDayKeyLength &&
                      std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) return "the key is not six digits";
  const std::string_view yy = key.substr(0, 2), mm = key.substr(2, 2), dd = key.substr(4, 2);
  const int month = two_digit_value(mm);
  if (month < 1 || month > 12) return "there is no month " + std::string(mm);
  const int day = two_digit_value(dd);
  if (day < 1 || day > days_in_month(mm, true)) {
    return "month " + std::string(mm) + " of 19" + std::string(yy) + " has no day " + std::string(dd);
  }
  return "";
}

std::string real_date_fault(std::string_view key) {
  std::string fault = day_key_fault(key);
  if (fault.empty() && key.substr(2) == "0229" && !is_leap(key.substr(0, 2))) {
    fault = "month 02 of 19" + std::string(key.substr(0, 2)) + " has no day 29";
  }
  return fault;
}

std::string_view day_line(std::string_view text, int n) {
  if (!valid_line(n)) return {};
  const std::size_t offset = line_offset(n);
  if (offset >= text.size()) return {};
  return text.substr(offset, static_cast<std::size_t>(kLineWidth));
}

void set_day_line(std::string& text, int n, std::string_view line) {
  if (!valid_line(n)) return;
  if (text.size() < kDayTextLength) text.resize(kDayTextLength, ' ');
  const auto width = static_cast<std::size_t>(kLineWidth);
  text.replace(line_offset(n), width, text::fit(line, width));
}

CalendarFile::CalendarFile(std::string path) : file_(std::move(path), kDayRecordLength, kDayKeyLength) {}

DayRead CalendarFile::read_day(std::string_view key, std::string& text) {
  text.assign(kDayTextLength, ' ');
  const store::FileStatus start = file_.start_equal(text::fit(key, kDayKeyLength));
  if (start.key_condition()) return DayRead::Absent;
  if (!start.ok()) return DayRead::Unreadable;
  if (!file_.read_next(record_).ok() || record_.size() != kDayRecordLength) return DayRead::Unreadable;
  text.assign(record_, kDayKeyLength, kDayTextLength);
  return DayRead::Found;
}

store::FileStatus CalendarFile::store(std::string_view key, std::string_view text, bool& found) {
  std::string record = text::fit(key, kDayKeyLength);
  record.append(text.substr(0, std::min(text.size(), kDayTextLength)));
  record.resize(kDayRecordLength, ' ');
  const store::FileStatus status = found ? file_.rewrite(record) : file_.write(record);
  std::string stored;
  found = find(key, stored);
  return status;
}

store::FileStatus CalendarFile::scan(std::string_view from_key,
                                     const std::function<bool(const std::string& record)>& visit) {
  return file_.scan(from_key, visit);
}

}  // namespace kivo::calendar
