// The start-up screen that refuses a name beside the data files standing
// there as something other than a plain file (folder/names_beside.h).
#pragma once

#include <string>

#include "calendar/screens/session.h"
#include "folder/names_beside.h"

namespace kivo::calendar {

// Says what stands under the name, in the folder shown as `folder_shown`,
// waits for ENTER and ends the program; nothing was opened or written.
Step name_beside_refused(Session& session, const folder::OddName& odd, const std::string& folder_shown);

}  // namespace kivo::calendar
