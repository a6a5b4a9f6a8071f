// Preparing the data folder for the calendar's start, as kivo-start does it
// before it runs kivo: the switch a year's deletion left pending, then the
// data files that are missing or empty.
//
// Only what kivo never does itself is done here: kivo creates and renames
// no data file. Everything else a crash or damage can leave (a journal or a
// log of the file's own, a damaged file, side files beside a file that
// stands there) is kivo's to settle when it opens the file for update, or
// to name on its error screen, which sends the user to the repair tool. So
// the start is refused only for a cause that stops the making or the switch
// and that the words can name: the calendar would otherwise run on a file
// that was never made, or record days into one the switch sets aside.
//
// prepare_start_folder's caller holds the data folder's lock. No screen:
// the words go to the caller, which says them on standard error.
#pragma once

#include <string>
#include <vector>

#include "store/folder_lock.h"

namespace kivo::calendar {

struct StartFolder {
  bool start = false;              // whether the calendar may be started
  std::vector<std::string> lines;  // what to tell the user, in order
};

StartFolder prepare_start_folder(const std::string& folder);

// The start's own step before kivo: takes the folder's lock into `lock`
// and, holding it, prepares the folder. While another program has the
// folder nothing is prepared and the calendar is started all the same (it
// says on its screen that the folder is in use); a folder that cannot be
// locked is refused, with the reason.
StartFolder prepare_start(const std::string& folder, store::FolderLock& lock);

}  // namespace kivo::calendar
