// Running a child program to be killed, and looking at the files it left:
// a kill at the N-th call of one system call (strace's fault injection), a
// kill after a delay, and SQLite's own integrity check of a keyed file.
#pragma once

#include <string>
#include <vector>

namespace kivo::testing {

bool have_strace();

// Runs `argv` under strace, killed with SIGKILL at the `when`-th call of
// `syscall` in any of its processes; its standard output and error go to
// the file `output` when one is named. Returns the wait status of strace,
// which ends as its tracee ends.
int run_killed_at(const std::vector<std::string>& argv, const std::string& syscall, int when,
                  const std::string& output = {});

// Runs `argv` and sends it SIGKILL after `micros` microseconds, unless it
// has ended by then. Returns its wait status.
int run_killed_after(const std::vector<std::string>& argv, long micros);

// Whether the wait status says the child died of SIGKILL (strace passes the
// signal on as status 128 + 9).
bool killed(int status);
bool ended_well(int status);

// "ok", or SQLite's complaint. Opened for update, so that a journal left by
// a kill is rolled back first, as the program's next open would.
std::string integrity(const std::string& path);

}  // namespace kivo::testing
