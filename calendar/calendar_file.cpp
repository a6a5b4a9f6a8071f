// The calendar file's day records: finding, storing and scanning them by
// their YYMMDD key; see calendar_file.h.
#include "calendar/calendar_file.h"

#include <algorithm>

#include "text/fixed_text.h"

namespace kivo::calendar {

CalendarFile::CalendarFile(std::string path) : file_(std::move(path), kDayRecordLength, kDayKeyLength) {}

base::Result<StoredDay, store::FileStatus> CalendarFile::read_day(std::string_view key) {
  StoredDay day;
  const store::FileStatus start = file_.start_equal(text::fit(key, kDayKeyLength));
  // No record under the key is a normal answer: the day goes back as its defaults, all spaces and
  // not on file.
  if (start.key_condition()) return day;
  if (!start.ok()) return base::fail(start);
  const base::Result<std::string, store::FileStatus> record = file_.read_next();
  if (!record.ok()) return base::fail(record.cause());
  // Callers such as put_back replace text at fixed offsets, so a record of another length must
  // fail here rather than yield a shorter day text.
  if (record->size() != kDayRecordLength) return base::fail(store::status::kBadRecord);
  day.text.assign(*record, kDayKeyLength, kDayTextLength);
  day.on_file = true;
  return day;
}

Stored CalendarFile::store(std::string_view key, std::string_view text, bool on_file) {
  std::string record = text::fit(key, kDayKeyLength);
  record.append(text.substr(0, std::min(text.size(), kDayTextLength)));
  // Text shorter than a day is filled with spaces, longer text was cut above, so the record has
  // its full length either way.
  record.resize(kDayRecordLength, ' ');
  const store::FileStatus status = on_file ? file_.rewrite(record) : file_.write(record);
  // Read back before the status is checked, because a failed store must also report whether the
  // day has a record; a failed read counts as none.
  const bool there = read_day(key).value_or(StoredDay{}).on_file;
  if (!status.ok()) return base::fail(StoreFailure{status, there});
  return there;
}

store::FileStatus CalendarFile::scan(std::string_view from_key,
                                     const std::function<bool(const std::string& record)>& visit) {
  // Record lengths are not checked on this path, unlike in read_day; make_backup pads or cuts each
  // record itself.
  return file_.scan(from_key, visit);
}

}  // namespace kivo::calendar
