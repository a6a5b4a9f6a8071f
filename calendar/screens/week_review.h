// The week review: the week grid of 24 hours by 7 days and the list of the
// week's appointments.
//
// A build reads the seven day records of the week once, marks each hour
// cell that holds a message or an appointment line and collects the
// appointment lines into the week appointment table; showing the grid and
// the list afterwards never reads the file again.
#pragma once

#include "calendar/screens/session.h"

namespace kivo::calendar {

inline constexpr int kGridLines = 25;
inline constexpr int kHourRows = 24;
inline constexpr int kDaysInWeek = 7;
inline constexpr int kListRowsPerPage = 19;

// Where the two legend marks stand in the grid image; the scan copies the
// markers from here, so the cells and the legend always agree.
inline constexpr int kMessageLegendLine = 4;
inline constexpr int kAppointmentLegendLine = 5;
inline constexpr int kLegendCol = 64;
inline constexpr int kArrowsLine = 8;

// The columns of the two marker positions of day column d (1 Sunday .. 7).
constexpr int appointment_col(int d) { return 9 + 7 * (d - 1); }
constexpr int message_col(int d) { return 10 + 7 * (d - 1); }

// Sets up the grid image once per run, the legend marks included.
void prepare_week_grid(WeekView& week);

}  // namespace kivo::calendar
