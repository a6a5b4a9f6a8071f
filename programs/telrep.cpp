// telrep: checks and repairs the directory file KIVOPH.DAT in the data
// folder; see repair/repair.h.
#include <iostream>

#include "repair/repair.h"

int main(int argc, char** argv) {
  return kivo::repair::run_tool(kivo::repair::phone_kind(), argc, argv, std::cout, std::cerr);
}
