// A SQLite VFS for tests that makes chosen calls fail: the N-th write, sync
// or truncate of any file SQLite opens while it is installed, as a disk
// that fails once would, and reads that a test picks by file and offset, as
// a bad spot on the disk would. Every other call goes to the real VFS.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

namespace kivo::testing {

class FailingVfs {
 public:
  enum class Op { Write, Sync, Truncate };

  // Installs itself as SQLite's default VFS; files opened from now on go
  // through it. Nothing fails until fail_at() says so.
  FailingVfs();
  // Puts the real VFS back; every file opened through it must be closed.
  ~FailingVfs();
  FailingVfs(const FailingVfs&) = delete;
  FailingVfs& operator=(const FailingVfs&) = delete;

  // The n-th call (from 1, counted from now) of `op` fails with an I/O error.
  void fail_at(Op op, int n);
  // Calls of `op` since the last fail_at (or since installation).
  int calls(Op op) const;
  // Whether the chosen call has come and failed.
  bool failed() const;
  // From now on, reads for which `when(file name, offset)` holds fail with an
  // I/O error; an empty function lets every read through again.
  using ReadFailure = std::function<bool(std::string_view file, long long offset)>;
  void fail_reads(ReadFailure when);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace kivo::testing
