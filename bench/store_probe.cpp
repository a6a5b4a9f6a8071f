// kivo-store-probe DIR COUNT: opens DIR's calendar and stores COUNT full
// days over existing ones, as F1 in the day recorder does, then prints the
// bytes handed to write calls per store. Run under strace to count the
// sync calls of the stores (the difference from a run with COUNT 0).
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/fixtures.h"
#include "calendar/calendar_file.h"

namespace {

// Bytes this process has passed to write calls so far.
long long written_so_far() {
  std::ifstream io("/proc/self/io");
  std::string name;
  long long value = 0;
  while (io >> name >> value) {
    if (name == "wchar:") return value;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kivo-store-probe DIR COUNT\n");
    return 2;
  }
  const int count = std::stoi(argv[2]);
  kivo::calendar::CalendarFile file(std::string(argv[1]) + "/KIVO.DAT");
  if (!file.open().ok()) {
    std::fprintf(stderr, "kivo-store-probe: cannot open the calendar\n");
    return 1;
  }
  const std::string texts[] = {kivo::bench::full_day_text("930505", 2),
                               kivo::bench::full_day_text("930505", 3)};
  const long long before = written_so_far();
  for (int i = 0; i < count; ++i) {
    const kivo::calendar::Stored stored = file.store("930505", texts[i % 2], true);
    if (!stored.ok() || !*stored) {
      std::fprintf(stderr, "kivo-store-probe: store failed\n");
      return 1;
    }
  }
  const long long after = written_so_far();
  file.close();
  std::printf("bytes_written_per_store %lld\n", count > 0 ? (after - before) / count : 0);
  return 0;
}
