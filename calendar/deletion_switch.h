// Finishing the deletion of a year: after the calendar has written
// "KIVONEW.DAT" and the marker "KIVONAME" holding "JUST DELETED", the
// start procedure puts the new file in the place of "KIVO.DAT", keeps the
// old calendar as "KIVO.BAK" and removes the marker.
//
// The switch is the storage's replacement of a file (store/replace_file.h),
// so "KIVO.DAT" is at every instant either the old or the new calendar, and
// a start after an interrupted switch finishes it. Its steps:
//   settle       open and close the old file, so that a store a crash broke
//                off is rolled back into it and not played into the new one
//   remove kept  an earlier "KIVO.BAK" (and a half-made copy of it) goes
//   keep old     "KIVO.BAK" := a hard link to "KIVO.DAT" (or a copy made
//                under a temporary name, where the file system has no links)
//   sync         the directory
//   side files   what is left beside the settled old file goes with it
//   put fresh    rename "KIVONEW.DAT" to "KIVO.DAT": atomic
//   sync         the directory
//   finish       remove the marker
//   sync         the directory
// A marker whose "KIVONEW.DAT" is gone means the rename happened: only the
// marker is left to remove. A marker beside "KIVONEW.DAT" means "KIVO.DAT"
// is still the old file, and the switch starts again from the top.
#pragma once

#include <string>

#include "folder/data_folder.h"
#include "store/replace_file.h"

namespace kivo::calendar {

inline constexpr const char* kMarkerFileName = folder::kMarkerFileName;
inline constexpr const char* kMarkerText = "JUST DELETED";
inline constexpr std::size_t kMarkerRecordLength = 1288;
inline constexpr const char* kOldCalendarFileName = folder::kOldCalendarFileName;

enum class SwitchResult {
  NoMarker,        // nothing to finish
  Switched,        // the new calendar is in place, the old one is KIVO.BAK
  MarkerCleared,   // the switch had been made already; the marker is gone
  NewFileInvalid,  // KIVONEW.DAT is not a calendar file: nothing was touched
  Failed,          // a step failed; KIVO.DAT is the old or the new file
  Stopped,         // the hook stopped the switch (its step's words are the detail)
};

struct SwitchReport {
  SwitchResult result = SwitchResult::NoMarker;
  std::string detail;  // the failing step and its error, for the user
};

// Finishes a deletion in `dir`, if one is pending.
// A test's `hook` sees each step of the replacement before it runs.
SwitchReport finish_deletion(const std::string& dir, const store::ReplaceHook& hook = {});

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
