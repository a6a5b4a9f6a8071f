// daymend: checks and repairs the calendar file KIVO.DAT in the data
// folder; see repair/repair.h.
#include "cli/tool.h"
#include "repair/repair.h"

int main(int argc, char** argv) {
  return kivo::cli::run(kivo::cli::tool("daymend"), argc, argv, kivo::repair::daymend);
}
