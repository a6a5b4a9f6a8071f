// Children killed on purpose; see crash_run.h.
#include "tests/support/crash_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace kivo::testing {
namespace {

// Forks children that are meant to die, either under strace at a chosen system call or by a timed
// SIGKILL, and hands back the raw wait status. The status is then read with killed or ended_well,
// and integrity looks at the database file left behind. A child that cannot start its program
// exits with 127, so it is mistaken neither for a kill nor for a good end.
[[noreturn]] void exec(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  ::_exit(127);
}

int wait_for(pid_t pid) {
  int status = 0;
  // A signal arriving in the parent interrupts waitpid without the child having ended, so the wait
  // is taken up again.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

bool have_strace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

int run_killed_at(const std::vector<std::string>& argv, const std::string& syscall, int when,
                  const std::string& output) {
  // With syscall "fsync" and when 3 the last option reads inject=fsync:signal=KILL:when=3. The -f
  // option follows forked processes too, and strace's own log goes to /dev/null so that it stays
  // out of the captured output.
  std::vector<std::string> full = {"strace",
                                   "-f",
                                   "-qq",
                                   "-o",
                                   "/dev/null",
                                   "-e",
                                   "trace=" + syscall,
                                   "-e",
                                   "inject=" + syscall + ":signal=KILL:when=" + std::to_string(when)};
  full.insert(full.end(), argv.begin(), argv.end());
  const pid_t pid = ::fork();
  if (pid == 0) {
    // LeakSanitizer cannot run under a tracer.
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    if (!output.empty()) {
      // The descriptor closes itself at exec, while its copies on 1 and 2 stay open for the
      // program.
      const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) ::_exit(127);
    }
    exec(full);
  }
  return wait_for(pid);
}

int run_killed_after(const std::vector<std::string>& argv, long micros) {
  const pid_t pid = ::fork();
  if (pid == 0) exec(argv);
  // Polled, so that a child which ends early is not waited for to the end.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    // Once waitpid has collected the child its pid may be reused, so this must return before the
    // kill below.
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    const timespec pause{0, 20'000};
    ::nanosleep(&pause, nullptr);
  }
  ::kill(pid, SIGKILL);  // harmless when it has just ended: it stays a zombie until waited for
  return wait_for(pid);
}

bool killed(int status) {
  // The second form is an exit status of 137, that is 128 + 9.
  return (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
         (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL);
}

bool ended_well(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

std::string integrity(const std::string& path) {
  sqlite3* db = nullptr;
  std::string result = "cannot open";
  // Without the create flag a missing file is an error and not a new, empty database that would
  // pass the check.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      // The text belongs to the statement, so it is copied into the string before the finalize.
      // Only the first row is kept, which is "ok" for a sound file.
      result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
  }
  // Comes after the finalize, since sqlite3_close refuses a connection with open statements; it
  // also releases the handle of a failed open.
  sqlite3_close(db);
  return result;
}

}  // namespace kivo::testing
