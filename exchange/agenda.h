// What is on: the appointment lines (and, when asked, the messages) of a
// span of days, one printed line per entry with its half-hour time.
//
// A span of one day prints its entries alone; a longer span puts the day's
// name and date before the entries of each day that has any. An empty day
// prints nothing at all.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/day.h"
#include "exchange/day_entries.h"

namespace kivo::exchange {

struct AgendaRequest {
  calendar::Day start;
  int days = 1;
  bool week = false;  // the Sunday-to-Saturday week of `start` instead
  bool messages = false;
};

// The days the request covers, in order, stepped as the screens step.
std::vector<calendar::Day> agenda_dates(const AgendaRequest& request);

// The printed lines (UTF-8, without line ends) of the days; `find` gives
// the day text of a YYMMDD key (all spaces when there is none).
std::vector<std::string> agenda_lines(const std::vector<calendar::Day>& dates, bool messages,
                                      const std::function<std::string(const std::string&)>& find);

// The line that says which week --week shows, in real dates as the days
// are: "WEEK OF SUNDAY MAY 2, 1993 TO SATURDAY MAY 8, 1993". The screens
// show a year as 19 and its two digits with the weekdays of the 1990s,
// so their week of a later year may be another one.
std::string week_heading(const std::vector<calendar::Day>& week_dates);

// The day of a date MMDDYY with a real month and day, or nothing.
std::optional<calendar::Day> agenda_date(std::string_view mmddyy);

}  // namespace kivo::exchange
