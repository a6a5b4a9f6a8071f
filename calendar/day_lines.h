// A day of the calendar as its record holds it, and what its lines mean:
// the six-digit key YYMMDD and the rule for a valid one, the 96 lines of 40
// characters, four for each hour from 12AM to 11PM, the half hour and the
// time of each line, and the appointments among them.
//
// The screens, the repair and the command-line tools all read a day through
// this unit, so a rule about a day or a line changes here alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"
#include "text/fixed_text.h"

namespace kivo::calendar {

inline constexpr std::size_t kDayKeyLength = 6;
inline constexpr std::size_t kDayTextLength = 3840;
inline constexpr int kLinesPerDay = 96;
inline constexpr int kLineWidth = 40;
// One line of a day, as the day recorder edits it and the week list shows it.
using DayLine = text::FixedText<static_cast<std::size_t>(kLineWidth)>;

// Done when `key` is the key of a day the calendar can store, or why not:
// six digits YYMMDD naming a day of its month. Any two year digits count,
// 00 to 99, since the calendar works on the clock's year digits whatever
// its century. 29 February counts in every year: Change the date checks the
// day before the year is typed, so the day recorder stores such days
// (FEBRUARY 29, 1991).
base::Result<> check_day_key(std::string_view key);
// The same, and the date must also exist (no 29 February of a common
// year): for what other programs read, and for dates typed on a command line.
base::Result<> check_real_date(std::string_view key);

// Line n (1..96) of a day text; empty for a line the text does not hold.
std::string_view day_line(std::string_view text, int n);
void set_day_line(std::string& text, int n, std::string_view line);

// An appointment line holds a capital "A" directly followed by "-" anywhere
// in its 40 characters; every other line that is not blank is a message.
inline constexpr std::string_view kAppointmentTag = "A-";
bool is_appointment_line(std::string_view line);
// What an appointment line says after its first tag (the whole line when
// it has none), as it stands: the caller trims it if it wants.
std::string_view appointment_text(std::string_view line);
// The line that makes `text` an appointment, as the help screen shows it
// ("A- John Jones"): the tag, a space and the text, cut to the line width.
std::string appointment_line_of(std::string_view text);

// The half hour under which day line 1..96 stands: hour (line - 1) div 4,
// minute 30 for the last two lines of the hour.
struct HalfHour {
  int hour = 0;    // 0..23
  int minute = 0;  // 0 or 30
};
HalfHour line_half_hour(int line_number);
// The first line of the half hour that holds `hour`:`minute`.
int first_line_of_half_hour(int hour, int minute);

// The half-hour time (7 characters, " 8:30AM") of day line 1..96; spaces
// for any other line number.
inline constexpr std::size_t kLineTimeWidth = 7;
std::string line_time(int line_number);

}  // namespace kivo::calendar
