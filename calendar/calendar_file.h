// The calendar file "KIVO.DAT" (internally MASDSK) and its day records.
//
// One record per day: its key and its day text (calendar/day_lines.h). A
// day without a record and a day whose record holds only spaces read the
// same.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "calendar/day_lines.h"
#include "folder/data_folder.h"
#include "store/keyed_file.h"

namespace kivo::calendar {

inline constexpr std::size_t kDayRecordLength = kDayKeyLength + kDayTextLength;
inline constexpr const char* kCalendarFileName = folder::kCalendarFileName;
inline constexpr const char* kNewCalendarFileName = folder::kNewCalendarFileName;
// The day as this unit lays it out is the record the data folder names.
static_assert(kDayRecordLength == folder::kCalendarLayout.record_length);
static_assert(kDayKeyLength == folder::kCalendarLayout.key_length);
static_assert(kDayTextLength == static_cast<std::size_t>(kLinesPerDay) * kLineWidth);

// What a look at one day found: its record, no record, or a record that is
// there but could not be read (a read error, or the wrong length).
enum class DayRead { Found, Absent, Unreadable };

class CalendarFile {
 public:
  explicit CalendarFile(std::string path = kCalendarFileName);

  store::FileStatus open() { return file_.open(store::OpenMode::Update); }
  // For the tools that only read the calendar, also while kivo runs.
  store::FileStatus open_for_reading() { return file_.open(store::OpenMode::Input); }
  store::FileStatus close() { return file_.close(); }
  bool is_open() const { return file_.is_open(); }
  store::KeyedFile& keyed() { return file_; }

  // The day text of `key` (YYMMDD) into `text`: all spaces when there is no
  // record. Returns whether a record was found.
  bool find(std::string_view key, std::string& text) { return read_day(key, text) == DayRead::Found; }
  // The same, telling a day without a record from one whose record could
  // not be read; `text` is all spaces unless the record was found.
  DayRead read_day(std::string_view key, std::string& text);

  // Rewrites the record when `found`, writes it otherwise, then finds it
  // again so that `found` says whether it is in the file now. Returns the
  // status of the write or rewrite.
  store::FileStatus store(std::string_view key, std::string_view text, bool& found);

  // Calls `visit` with each whole record from `from_key` on, in key order,
  // until it returns false or the file ends. Returns the status that ended
  // the scan: class '1' at the end, '2' when nothing is at or after the key.
  store::FileStatus scan(std::string_view from_key,
                         const std::function<bool(const std::string& record)>& visit);

 private:
  store::KeyedFile file_;
};

}  // namespace kivo::calendar
