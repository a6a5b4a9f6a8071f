// The calendar file "KIVO.DAT" (internally MASDSK) and its day records.
//
// One record per day: its key and its day text (calendar/day_lines.h). A
// day without a record and a day whose record holds only spaces read the
// same.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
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

// A day as the file holds it.
struct StoredDay {
  std::string text = std::string(kDayTextLength, ' ');  // all spaces for a day without a record
  bool on_file = false;                                 // it has a record
};

// Why a store failed, and whether the day has a record after it.
struct StoreFailure {
  store::FileStatus status;
  bool on_file = false;
};
using Stored = base::Result<bool, StoreFailure>;

// Whether the day has a record after a store, done or failed.
inline bool on_file_after(const Stored& stored) { return stored.ok() ? *stored : stored.cause().on_file; }

class CalendarFile {
 public:
  explicit CalendarFile(std::string path = kCalendarFileName);

  store::FileStatus open() { return file_.open(store::OpenMode::Update); }
  // For the tools that only read the calendar, also while kivo runs.
  store::FileStatus open_for_reading() { return file_.open(store::OpenMode::Input); }
  store::FileStatus close() { return file_.close(); }
  bool is_open() const { return file_.is_open(); }
  store::KeyedFile& keyed() { return file_; }

  // The day `key` (YYMMDD). A day without a record is a day of spaces; a
  // record that is there but cannot be read (a read error, or the wrong
  // length) is a failure, never taken for an empty day.
  base::Result<StoredDay, store::FileStatus> read_day(std::string_view key);

  // Rewrites the record when `on_file`, writes it otherwise, then finds it
  // again by the same key, so that it counts as on file from now on: gives
  // whether it is, or the status of the failed write or rewrite with the
  // same.
  Stored store(std::string_view key, std::string_view text, bool on_file);

  // Calls `visit` with each whole record from `from_key` on, in key order,
  // until it returns false or the file ends. Returns the status that ended
  // the scan: class '1' at the end, '2' when nothing is at or after the key.
  store::FileStatus scan(std::string_view from_key,
                         const std::function<bool(const std::string& record)>& visit);

 private:
  store::KeyedFile file_;
};

}  // namespace kivo::calendar
