// The calendar file "KIVO.DAT" (internally MASDSK) and its day records.
//
// One record per day: a six-digit key YYMMDD and 96 lines of 40 characters,
// four lines for each hour from 12AM to 11PM. A day without a record and a
// day whose record holds only spaces read the same.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "store/keyed_file.h"
#include "text/fixed_text.h"

namespace kivo::calendar {

inline constexpr std::size_t kDayKeyLength = 6;
inline constexpr std::size_t kDayTextLength = 3840;
inline constexpr std::size_t kDayRecordLength = kDayKeyLength + kDayTextLength;
inline constexpr int kLinesPerDay = 96;
inline constexpr int kLineWidth = 40;
// One line of a day, as the day recorder edits it and the week list shows it.
using DayLine = text::FixedText<static_cast<std::size_t>(kLineWidth)>;
inline constexpr const char* kCalendarFileName = "KIVO.DAT";
inline constexpr const char* kNewCalendarFileName = "KIVONEW.DAT";

// Why `key` is not the key of a day the program can show, or "" when it
// is: six digits YYMMDD naming a day of its month (any two year digits,
// since the clock's year may lie outside the nineties). 29 February counts
// in every year: Change the date checks the day before the year is typed,
// so the day recorder stores such days (FEBRUARY 29, 1991).
std::string day_key_fault(std::string_view key);
// The same, and the date must also exist (no 29 February of a common
// year): for what other programs read, and for dates typed on a command line.
std::string real_date_fault(std::string_view key);

// Line n (1..96) of a day text.
std::string_view day_line(std::string_view text, int n);
void set_day_line(std::string& text, int n, std::string_view line);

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
  // The last record read, kept so that its buffer serves the next read.
  std::string record_;
};

}  // namespace kivo::calendar
