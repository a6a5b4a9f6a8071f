// kivo: the calendar's main program.
//
// Runs the calendar on the real terminal with the system clock, in the
// current directory, and always ends with exit status 0.
#include <exception>

#include "calendar/session.h"
#include "platform/curses_terminal.h"

int main() {
  kivo::platform::CursesTerminal terminal;
  kivo::calendar::SystemClock clock;
  kivo::calendar::Session session(terminal, clock);
  try {
    kivo::calendar::run_program(session);
  } catch (const std::exception&) {
    terminal.finish(false);
    return 0;
  }
  terminal.finish(session.keep_screen_at_end);
  return 0;
}
