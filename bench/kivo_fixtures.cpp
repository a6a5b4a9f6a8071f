// kivo-fixtures DIR [empty]: writes the benchmark data files into DIR, a
// full decade with 2,000 phone entries, or both files empty.
#include <cstdio>
#include <exception>
#include <string>

#include "bench/fixtures.h"

int main(int argc, char** argv) {
  if (argc < 2 || (argc == 3 && std::string(argv[2]) != "empty") || argc > 3) {
    std::fprintf(stderr, "usage: kivo-fixtures DIR [empty]\n");
    return 2;
  }
  try {
    if (argc == 3) {
      kivo::bench::write_empty(argv[1]);
    } else {
      kivo::bench::write_decade(argv[1]);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kivo-fixtures: %s\n", error.what());
    return 1;
  }
  return 0;
}
