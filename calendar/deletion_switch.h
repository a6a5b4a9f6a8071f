// Finishing the deletion of a year: after the calendar has written
// "KIVONEW.DAT" and the marker "KIVONAME" holding "JUST DELETED", the
// start procedure keeps the old calendar as "KIVO.BAK", puts the new file
// in the place of "KIVO.DAT" and removes the marker.
//
// The steps are ordered so that "KIVO.DAT" is at every instant either the
// old or the new calendar, and a start after an interrupted switch
// finishes it:
//   settle     open and close the old file, so that a store a crash broke
//              off is rolled back into it and not played into the new one
//   unstale    remove an earlier "KIVO.BAK" (and a half-made copy of it)
//   keep old   "KIVO.BAK" := a hard link to "KIVO.DAT" (or a copy made
//              under a temporary name, where the file system has no links)
//   sync       the directory
//   put new    rename "KIVONEW.DAT" to "KIVO.DAT": atomic
//   sync       the directory
//   unmark     remove the marker
//   sync       the directory
// A marker whose "KIVONEW.DAT" is gone means the rename happened: only the
// marker is left to remove. A marker beside "KIVONEW.DAT" means "KIVO.DAT"
// is still the old file, and the switch starts again from the top.
#pragma once

#include <functional>
#include <string>

#include "folder/data_folder.h"

namespace kivo::calendar {

inline constexpr const char* kMarkerFileName = folder::kMarkerFileName;
inline constexpr const char* kMarkerText = "JUST DELETED";
inline constexpr std::size_t kMarkerRecordLength = 1288;
inline constexpr const char* kOldCalendarFileName = folder::kOldCalendarFileName;

enum class SwitchStep {
  SettleOld,
  RemoveStaleBackup,
  KeepOldAsBackup,
  SyncAfterBackup,
  PutNewInPlace,
  SyncAfterRename,
  RemoveMarker,
  SyncAfterMarker,
};
inline constexpr int kSwitchStepCount = 8;

// What a test makes of a step before it runs: let it run, stop the switch
// there (as a crash would), or make its system call fail. A failed
// KeepOldAsBackup stands for a file system without hard links, so the old
// file is copied instead.
enum class StepAction { Run, Stop, Fail };
using SwitchHook = std::function<StepAction(SwitchStep)>;

enum class SwitchResult {
  NoMarker,        // nothing to finish
  Switched,        // the new calendar is in place, the old one is KIVO.BAK
  MarkerCleared,   // the switch had been made already; the marker is gone
  NewFileInvalid,  // KIVONEW.DAT is not a calendar file: nothing was touched
  Failed,          // a step failed; KIVO.DAT is the old or the new file
  Stopped,         // the hook stopped the switch
};

struct SwitchReport {
  SwitchResult result = SwitchResult::NoMarker;
  std::string detail;  // the failing step and its error, for the user
};

// Finishes a deletion in `dir`, if one is pending.
SwitchReport finish_deletion(const std::string& dir, const SwitchHook& hook = {});

// Whether a switch waits in `dir` for the next start: the marker says
// "JUST DELETED" beside a KIVONEW.DAT that is a calendar file. Only reads.
bool deletion_waits(const std::string& dir);

// Whether the calendar at `path` is a symbolic link. Its year is not
// deleted then, and a switch pending beside it is not made: the switch
// renames in the folder of the link, so the new calendar would become a
// plain local file and the link would be set aside as KIVO.BAK, leaving the
// disk it points to.
bool calendar_is_linked(const std::string& path);

// Whether the marker file at `path` holds the line "JUST DELETED".
bool marker_says_just_deleted(const std::string& path);

}  // namespace kivo::calendar
