// The day recorder: one day's 96 lines, 22 at a time with their times.
#pragma once

#include <string>

#include "calendar/screens/session.h"

namespace kivo::calendar {

inline constexpr int kStartPageTop = 33;  // the first line of 8AM
inline constexpr int kEntryLines = 22;

// The 14-column time label of day-text line n (1..96).
std::string time_label(int n);

// The page top that paging by `delta` lines from `top` gives, with the wrap
// to the 8:00AM page at both ends of the day.
int next_page_top(int top, int delta);

}  // namespace kivo::calendar
