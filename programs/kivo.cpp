// kivo: the calendar's main program.
//
// Runs the calendar on the real terminal with the system clock, on the data
// folder. Ends with status 0 wherever a screen was shown; 1 without a usable
// terminal or after a failure no screen showed, 2 for a usage error.
#include "base/result.h"
#include "calendar/screens/session.h"
#include "cli/tool.h"
#include "term/curses/full_screen.h"

namespace {

int calendar(kivo::cli::Call& call) {
  const kivo::base::Result<> ran = kivo::term::run_full_screen([&call](kivo::term::Terminal& terminal) {
    return kivo::calendar::run_calendar(terminal, call.folder());
  });
  // A failure that no screen showed: only the status and the line say it.
  return ran ? kivo::cli::kDone : call.fail(ran.reason());
}

}  // namespace

int main(int argc, char** argv) { return kivo::cli::run(kivo::cli::tool("kivo"), argc, argv, calendar); }
