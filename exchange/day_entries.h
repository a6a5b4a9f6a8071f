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

// The year digits of a day key in real years, as other programs read
// them: 90-99 are 1990-1999, 00-89 are 2000-2089 (a calendar used with
// the clock past 1999 keeps today under the year less 2000; the screens
// still show "19" before the digits).
inline constexpr int kFirstRealYear = 1990;
inline constexpr int kLastRealYear = 2089;
int real_year(int year_digits);
// The key YYMMDD of a real date, or "" when it is none or its year is
// outside 1990-2089.
std::string day_key_of(int year, int month, int day);

// Every day record of the file in key order, whole.
store::FileStatus read_all_days(calendar::CalendarFile& file, std::vector<Day>& days);

}  // namespace kivo::exchange
