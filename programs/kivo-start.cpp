// kivo-start: the procedure that starts the calendar, with the sync's
// cycles around it once a sync has completed (sync/start_cycles.h).
//
// Holding the data folder's lock, it prepares the folder
// (calendar/start_folder.h: a year's deletion left pending is finished, the
// data files that are missing or empty are made), says on standard error
// what that did, then runs the kivo program that stands beside it. When the
// folder cannot be prepared it says why and ends with status 1 without
// starting the calendar.
//
// The lock is handed over to kivo: no other program can take the folder in
// between. While another program has the folder nothing is switched or
// made, and kivo says the folder is in use. A folder that cannot be locked
// is refused.
#include "cli/tool.h"
#include "sync/start_cycles.h"

int main(int argc, char** argv) {
  return kivo::cli::run(kivo::cli::tool("kivo-start"), argc, argv, kivo::sync::start_tool);
}
