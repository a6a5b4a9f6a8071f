// The entries of a day record as the command-line tools see them: each
// non-blank line with its line number, an appointment or a message, and the
// text an appointment carries after its tag, trimmed.
//
// The tools read the calendar file through CalendarFile and never change how
// a day is held; what a line means is calendar/day_lines.h's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "calendar/calendar_file.h"

namespace kivo::exchange {

struct DayEntry {
  int line = 0;      // 1..96
  std::string text;  // the 40 stored characters, code page 437
  bool appointment = false;
};

struct Day {
  std::string key;   // YYMMDD
  std::string text;  // 3840 characters
};

// The non-blank lines of a day text, first line first.
std::vector<DayEntry> day_entries(std::string_view day_text);

// The text after the appointment tag of a line (calendar::appointment_text),
// without the spaces at both ends.
std::string appointment_summary(std::string_view line);

std::string trim_spaces(std::string_view text);

// Every day record of the file in key order, whole; or the status of the
// read that broke off.
base::Result<std::vector<Day>, store::FileStatus> read_all_days(calendar::CalendarFile& file);

}  // namespace kivo::exchange
