// The limit of the exchange rows: libical alone on the file the export
// writes. It reads the file, parses it into components (what any import
// with libical must do at least) and serialises them back to text (what
// any export with libical must do at least), and prints the time of each
// and the peak memory after each as one JSON object.
//   kivo-ical-limit FILE.ics
#include <libical/ical.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

long peak_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: kivo-ical-limit FILE.ics\n", stderr);
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  icalcomponent* root = icalparser_parse_string(text.c_str());
  const double parse_s = seconds_since(start);
  const long parse_kb = peak_kb();
  if (root == nullptr) {
    std::fputs("kivo-ical-limit: no calendar in the file\n", stderr);
    return 1;
  }
  const int events = icalcomponent_count_components(root, ICAL_VEVENT_COMPONENT);

  start = std::chrono::steady_clock::now();
  char* out = icalcomponent_as_ical_string_r(root);
  std::FILE* sink = std::fopen("/dev/null", "wb");
  if (sink != nullptr && out != nullptr) std::fputs(out, sink);
  if (sink != nullptr) std::fclose(sink);
  const double serialise_s = seconds_since(start);
  icalmemory_free_buffer(out);
  icalcomponent_free(root);
  std::printf(
      "{\"events\": %d, \"parse_s\": %.4f, \"parse_peak_kb\": %ld, \"serialise_s\": %.4f, \"peak_kb\": %ld}\n",
      events, parse_s, parse_kb, serialise_s, peak_kb());
  return 0;
}
