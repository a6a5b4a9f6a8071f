// kivo-start with the sync: once a kivo-sync has completed by hand in the
// data folder, a cycle runs before the calendar starts and another after it
// ends, each bounded in time (a first sync, which can take minutes, is never
// run from here).
//
// To run a cycle after the calendar, kivo-start starts kivo as its child in
// place of replacing itself with it. It keeps the folder's lock through the
// calendar and both cycles (kivo takes the lock over from it, as across an
// exec), passes the signals that end the calendar (TERM, HUP, INT, QUIT) on
// to kivo, stops once kivo has stopped on Ctrl-Z (so that the shell names
// the stopped job after the calendar has given the terminal back) and goes
// on with it at fg, and ends with kivo's status, whatever the cycles
// did. A cycle never asks for a password; one that fails is one line on
// standard error, and the calendar starts all the same. Without a completed
// sync, kivo-start replaces itself with kivo as it always did.
#pragma once

namespace kivo::cli {
class Call;
}

namespace kivo::sync {

// The seconds each run of vdirsyncer in a cycle of the start may take.
inline constexpr int kStartCycleSeconds = 45;

int start_tool(cli::Call& call);

}  // namespace kivo::sync
