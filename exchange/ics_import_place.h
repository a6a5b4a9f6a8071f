// Where an imported appointment goes on its day, and when the day holds it
// already: the one rule the import uses, and the sync will.
//
// An appointment asks for a half hour, the two lines that begin at
// `first`; an all-day one asks for 12AM. It goes into the first blank line
// of its half hour, or, when both are taken, into the first blank line
// after them on that day (it is then moved); with none left, it is not
// placed.
//
// Two appointments are the same when they fall on the same day and half
// hour with the same text, trimmed, however the line is spaced after its
// tag. A line the rule put further down the day because its half hour was
// full counts as in that half hour: the day holds the appointment when
// its half hour does, or when its half hour is full and the lines after it,
// up to the first blank one, do. So a second import of a file adds
// nothing, and a second "Meeting" at another half hour of the day is new.
#pragma once

#include <string>
#include <string_view>

namespace kivo::exchange {

enum class Placement { Added, Moved, AlreadyThere, NoRoom };

struct Placed {
  Placement placement = Placement::NoRoom;
  int line = 0;  // where it went or stands, 1..96; 0 when not placed
};

// The line of `day_text` that holds the same appointment as `line` asking
// for the half hour that begins at line `first`, or 0.
int same_appointment_line(std::string_view day_text, int first, std::string_view line);

// Puts `line` into `day_text` by the rule above, unless the day holds the
// same appointment. `own_line`, when not 0, is the line it came from (our
// own export names it): it goes back there when that line is blank and
// one of its half hour's.
Placed place_appointment(std::string& day_text, int first, std::string_view line, int own_line = 0);

}  // namespace kivo::exchange
