// Removing the temporaries of killed writes; see leftovers.h.
#include "calendar/leftovers.h"

#include <string_view>

#include "calendar/calendar_file.h"
#include "calendar/data_files.h"
#include "calendar/deletion_switch.h"
#include "folder/data_folder.h"
#include "store/durable_file.h"
#include "text/fixed_text.h"

namespace kivo::calendar {

namespace {

using text::is_digit;

// "KIVO", two digits, Q or M, ".", two digits: the host name of a backup.
bool is_backup_name(std::string_view name) {
  // The length test comes first, so the indexing after it stays within the name. KIVO93Q.02
  // passes: ten characters, digits 93, Q, a dot, digits 02.
  return name.size() == 10 && name.starts_with("KIVO") && is_digit(name[4]) && is_digit(name[5]) &&
         (name[6] == 'Q' || name[6] == 'M') && name[7] == '.' && is_digit(name[8]) && is_digit(name[9]);
}

}  // namespace

void remove_data_leftovers(const std::string& dir) {
  // The predicate is given the name a temporary was meant to replace, and whole names are
  // compared, so a longer name that merely begins alike does not match.
  store::remove_stale_temps(dir, [](std::string_view target) {
    return target == kCalendarFileName || target == kPhoneFileName || target == kNewCalendarFileName ||
           target == kMarkerFileName;
  });
}

// Narrower than remove_data_leftovers: temporaries of the calendar and phone files stay.
void remove_deletion_leftovers(const std::string& dir) {
  store::remove_stale_temps(dir, [](std::string_view target) {
    return target == kNewCalendarFileName || target == kMarkerFileName;
  });
}

void remove_backup_leftovers(const std::string& drive_dir) {
  store::remove_stale_temps(drive_dir, is_backup_name);
}

// start_up calls this once it holds the folder lock and before it opens the calendar.
void remove_leftovers(const std::string& dir) {
  remove_data_leftovers(dir);
  // Each drive is a directory under the data folder.
  for (const char* drive : folder::kDriveNames) remove_backup_leftovers(folder::path_in(dir, drive));
}

}  // namespace kivo::calendar
