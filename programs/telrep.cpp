// telrep: checks and repairs the directory file KIVOPH.DAT in the data
// folder; see repair/repair.h.
#include "cli/tool.h"
#include "repair/repair.h"

int main(int argc, char** argv) {
  return kivo::cli::run(kivo::cli::tool("telrep"), argc, argv, kivo::repair::telrep);
}
