// The calendar file's day records: finding, storing and scanning them by
// their YYMMDD key; see calendar_file.h.
#include "calendar/calendar_file.h"

#include <algorithm>

#include "text/fixed_text.h"

namespace kivo::calendar {

CalendarFile::CalendarFile(std::string path) : file_(std::move(path), kDayRecordLength, kDayKeyLength) {}

DayRead CalendarFile::read_day(std::string_view key, std::string& text) {
  text.assign(kDayTextLength, ' ');
  const store::FileStatus start = file_.start_equal(text::fit(key, kDayKeyLength));
  if (start.key_condition()) return DayRead::Absent;
  if (!start.ok()) return DayRead::Unreadable;
  const base::Result<std::string, store::FileStatus> record = file_.read_next();
  if (!record.ok() || record->size() != kDayRecordLength) return DayRead::Unreadable;
  text.assign(*record, kDayKeyLength, kDayTextLength);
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
