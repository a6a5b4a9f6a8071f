// kivo-agenda: what is on, from the shell.
//
// Prints the appointments of today (the clock's date as kivo takes it), of
// another day or of a span of days. Opens the calendar of the data folder for
// reading only and takes no lock, so it works while kivo runs there.
#include "cli/tool.h"
#include "exchange/tools.h"

int main(int argc, char** argv) {
  return kivo::cli::run(kivo::cli::tool("kivo-agenda"), argc, argv, kivo::exchange::agenda_tool);
}
