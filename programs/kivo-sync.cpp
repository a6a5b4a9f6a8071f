// kivo-sync: two-way sync of the calendar with a CalDAV server through
// vdirsyncer. Works on the data folder, while no other Kivo program has it;
// the work is sync/sync_tool.h's.
#include "cli/tool.h"
#include "sync/sync_tool.h"

int main(int argc, char** argv) {
  return kivo::cli::run(kivo::cli::tool("kivo-sync"), argc, argv, kivo::sync::sync_tool);
}
