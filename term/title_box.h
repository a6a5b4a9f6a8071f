// The title box that heads the calendar's front menu and the directory's
// menu: lines 1 to 6 from column 17, in code page 437.
#pragma once

#include <array>
#include <string>

namespace kivo::term {

// The six lines, each 32 bytes wide, to be shown from column 17.
const std::array<std::string, 6>& title_box_lines();

// The two lines of the maker's notice inside the box (30 bytes each).
inline constexpr const char* kNoticeLine1 = "  Appointments and Phones     ";
inline constexpr const char* kNoticeLine2 = "  (c) 2026 The Kivo Makers    ";

}  // namespace kivo::term
