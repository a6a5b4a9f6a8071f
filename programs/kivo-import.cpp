// kivo-import: the events of an iCalendar file into the calendar.
//
// Works on the data folder, while no other Kivo program has it. All
// the days it changes are stored in one change of the calendar file: when
// anything fails, none of them is. Exit status 3: stored, but events were
// left out or the file was incomplete (the report names them).
#include "cli/tool.h"
#include "exchange/tools.h"

int main(int argc, char** argv) {
  return kivo::cli::run(kivo::cli::tool("kivo-import"), argc, argv, kivo::exchange::import_tool);
}
