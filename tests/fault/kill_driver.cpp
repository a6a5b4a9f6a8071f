// The child the kill test stops: runs one scenario on a data folder and
// appends a line to CONFIRMED as the screen confirms each change, so that
// the test knows, after a kill, which changes the user was told are done.
//
//   kill_driver SCENARIO DIR CONFIRMED
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/fault/kill_scenarios.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: kill_driver SCENARIO DIR CONFIRMED\n");
    return 2;
  }
  const int log = ::open(argv[3], O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (log < 0) return 2;
  const auto confirmed = [log](int n) {
    const std::string line = std::to_string(n) + "\n";
    // A kill may land here too: the change is then done but unconfirmed.
    if (::write(log, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::_Exit(5);
  };
  const bool ran = kivo::fault::run_scenario(kivo::fault::kill_scenario(argv[1]), argv[2], confirmed);
  ::close(log);
  return ran ? 0 : 3;
}
