// Running the built programs through the shell, for the tests of whole
// programs: where the build put them, a path quoted for the shell, and a
// command line's standard output and exit status.
#pragma once

#include <sys/wait.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kivo::testing {

// A program of the build: in KIVO_BIN_DIR, which the test runner sets, or
// in bin/ of the current folder.
inline std::string bin(std::string_view program) {
  const char* dir = std::getenv("KIVO_BIN_DIR");
  return std::string(dir != nullptr ? dir : "bin") + "/" + std::string(program);
}

// `s` in single quotes, for the paths of a test's temporary folders (which
// hold none).
inline std::string shell_quoted(const std::string& s) { return "'" + s + "'"; }

struct ShellOutcome {
  int status = -1;  // the exit status; -1 when the shell did not run or was killed
  std::string out;  // standard output, and whatever `line` sends there
};

// Runs `line` with /bin/sh and reads its standard output to the end.
inline ShellOutcome run_shell(const std::string& line) {
  ShellOutcome outcome;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) outcome.out.append(buffer, n);
  const int status = ::pclose(pipe);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

}  // namespace kivo::testing
