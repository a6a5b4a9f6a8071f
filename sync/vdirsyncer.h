// Running vdirsyncer, which does the network of the sync: HTTP, discovery,
// authentication, ETags, and its own status of what it last synced.
//
// It runs in the data folder (its configuration names the vdir and its
// status there by relative paths), with standard input closed so that it
// never waits on a question, for a bounded time. Its failures are sorted
// into the ones the user acts on differently: vdirsyncer missing (how to
// install it), a side emptied (the guard), two items of one UID on the
// server, the server away or refusing, anything else.
#pragma once

#include <string>
#include <vector>

namespace kivo::sync {

// The program run: KIVO_VDIRSYNCER when set (another vdirsyncer, or a
// stand-in for the tests), else "vdirsyncer" on the PATH.
inline constexpr const char* kVdirsyncerVariable = "KIVO_VDIRSYNCER";
std::string vdirsyncer_program();

struct VdirsyncerRun {
  enum class End { Done, Failed, Missing, TimedOut };
  End end = End::Failed;
  std::string output;  // its standard output and error together
  bool done() const { return end == End::Done; }
};

// Runs `program` with `args` in the folder `dir`, for at most `seconds`.
VdirsyncerRun run_vdirsyncer(const std::string& program, const std::vector<std::string>& args,
                             const std::string& dir, int seconds);

struct VdirsyncerFailure {
  enum class Kind { Missing, Emptied, DuplicateUid, TimedOut, Other };
  Kind kind = Kind::Other;
  std::vector<std::string> lines;  // what to say, one a line
};

// Why a run failed, in words for the user.
VdirsyncerFailure failure_of(const VdirsyncerRun& run);

}  // namespace kivo::sync
