// kivo: the calendar's main program.
//
// Runs the calendar on the real terminal with the system clock, on the data
// folder. Ends with status 0 wherever a screen was shown; 1 without a usable
// terminal or after a failure no screen showed, 2 for a usage error.
#include <cstdio>
#include <exception>
#include <memory>

#include "calendar/screens/session.h"
#include "cli/tool.h"
#include "phone/phone_file.h"
#include "term/curses/curses_terminal.h"

namespace {

int calendar(kivo::cli::Call& call) {
  std::unique_ptr<kivo::term::CursesTerminal> terminal;
  try {
    terminal = std::make_unique<kivo::term::CursesTerminal>();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kivo: cannot use this terminal: %s\n", error.what());
    return kivo::cli::kFailed;
  }
  kivo::calendar::SystemClock clock;
  kivo::calendar::Session session(*terminal, clock, call.path(kivo::calendar::kCalendarFileName));
  session.phone_path = call.path(kivo::phone::kPhoneFileName);
  try {
    kivo::calendar::run_program(session);
  } catch (const std::exception& error) {
    terminal->finish(false);
    // No screen showed this failure: only the status and the line say it.
    std::fprintf(stderr, "kivo: %s\n", error.what());
    return kivo::cli::kFailed;
  }
  terminal->finish(session.keep_screen_at_end);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return kivo::cli::run(kivo::cli::tool("kivo"), argc, argv, calendar); }
