// kivo-export: the calendar as iCalendar, the phone directory as vCard.
//
// Reads the data files of the data folder only, so it may run while kivo is
// open.
#include "cli/tool.h"
#include "exchange/tools.h"

int main(int argc, char** argv) {
  return kivo::cli::run(kivo::cli::tool("kivo-export"), argc, argv, kivo::exchange::export_tool);
}
