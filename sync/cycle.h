// The sync's commands on a data folder: the set-up, and one whole cycle
// (vdirsyncer pulls, Kivo merges, vdirsyncer pushes what the merge
// changed), or a dry run of one. The calendar and the directory are set up
// each on its own (KIVOSYNC.BAS and KIVOSYNC.PHB say which), and a cycle
// syncs each that is, in one lock, one run of vdirsyncer each way and one
// report.
//
// The order of a cycle's writes is what makes a kill at any moment safe:
// the vdirs' files (each renamed into place), then KIVO.DAT's days in one
// change and KIVOPH.DAT's entries in one change, then the push, then the
// bases. The base of an item Kivo wrote to
// the vdir advances only when, after the push, the vdir still holds what
// was written, so that a version of the server's that vdirsyncer put in
// its place meets Kivo's change as a change on both sides. A kill before
// the base is written leaves lines and items new since the base that the
// next merge pairs as the same appointments.
//
// The caller holds the data folder's lock (a dry run writes nothing in the
// data folder and needs none). Every line said is for the user, without
// the program's name.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace kivo::sync {

struct Said {
  int status = 0;                // the exit status of the table (cli/tool.h)
  std::vector<std::string> out;  // the report, one line each
  std::vector<std::string> err;  // what failed or was refused
  bool quiet = false;            // a cycle that changed and named nothing
};

struct CycleOptions {
  bool dry_run = false;
  bool allow_deletes = false;   // also vdirsyncer's --force-delete
  bool restore_server = false;  // clear vdirsyncer's status, so that it uploads the vdir again
  int vdirsyncer_seconds = 600;
  std::time_t now = 0;  // the clock; 0 for the system's
  // Only the calendar or directory whose sync has completed a cycle (as
  // kivo-start runs them: a first sync can take minutes).
  bool completed_only = false;
};

Said run_cycle(const std::string& folder, const CycleOptions& options);

struct SetupOptions {
  std::string url;               // the calendar's; "" to leave it as it is
  std::string contacts_url;      // the address book's; "" to leave it as it is
  std::string user;              // "" for a server without authentication
  std::string password_command;  // run by vdirsyncer through sh -c
  int since = 0;                 // 0: the default window
  int until = 0;
  int vdirsyncer_seconds = 120;
};

Said set_up(const std::string& folder, const SetupOptions& options);

// Whether the sync is set up in `folder` and a cycle has completed there,
// for the calendar or the directory.
bool sync_completed(const std::string& folder);

}  // namespace kivo::sync
