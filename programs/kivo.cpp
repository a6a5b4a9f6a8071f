// kivo: the calendar's main program.
//
// Runs the calendar on the real terminal with the system clock, in the
// current directory, and always ends with exit status 0.
#include <cstdio>
#include <exception>
#include <memory>

#include "calendar/session.h"
#include "term/curses/curses_terminal.h"

int main() {
  std::unique_ptr<kivo::term::CursesTerminal> terminal;
  try {
    terminal = std::make_unique<kivo::term::CursesTerminal>();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kivo: cannot use this terminal: %s\n", error.what());
    return 0;
  }
  kivo::calendar::SystemClock clock;
  kivo::calendar::Session session(*terminal, clock);
  try {
    kivo::calendar::run_program(session);
  } catch (const std::exception& error) {
    terminal->finish(false);
    std::fprintf(stderr, "kivo: %s\n", error.what());
    return 0;
  }
  terminal->finish(session.keep_screen_at_end);
  return 0;
}
