// The week review: the week grid of 24 hours by 7 days and the list of the
// week's appointments.
#pragma once

#include "calendar/session.h"

namespace kivo::calendar {

// Sets up the grid image once per run, the legend marks included.
void prepare_week_grid(WeekView& week);

}  // namespace kivo::calendar
