// What a program killed while it wrote leaves behind: the temporary files
// it writes before renaming them into place (the name, a dot and mkstemp's
// six letters or digits, and their journals), of the data files, of a year
// deletion's new calendar and marker, and of the backups on the drives.
//
// Each call removes only temporaries of exactly these names, so nothing a
// user keeps beside the data is touched, and may be made only while the
// data folder's lock is held: another program's temporaries are in use.
#pragma once

#include <string>

namespace kivo::calendar {

// Those of KIVO.DAT, KIVOPH.DAT, KIVONEW.DAT and KIVONAME in `dir`.
void remove_data_leftovers(const std::string& dir);
// Those of KIVONEW.DAT and KIVONAME in `dir`.
void remove_deletion_leftovers(const std::string& dir);
// Those of backup files (KIVO93Q.02 and the like) in a drive's directory.
void remove_backup_leftovers(const std::string& drive_dir);
// All of them: the data folder's and both drives'.
void remove_leftovers(const std::string& dir);

}  // namespace kivo::calendar
