// Creation of empty data files on first start; see data_files.h.
#include "calendar/data_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/result.h"
#include "store/pending_change.h"

namespace kivo::calendar {

store::FileStatus create_missing_data_files(const std::string& dir, std::vector<std::string>* notes) {
  const struct {
    folder::KeyedLayout layout;
    const char* what;
    const char* set_aside_as;
  } files[] = {{folder::kCalendarLayout, "calendar", folder::kCalendarRepairNames.bad},
               {folder::kDirectoryLayout, "directory", folder::kDirectoryRepairNames.bad}};
  store::FileStatus first = store::status::kOk;
  for (const auto& file : files) {
    const std::string path = folder::path_in(dir, file.layout.name);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      if (errno != ENOENT) {
        if (first.ok()) first = store::status_of_errno(errno);
        continue;
      }
    } else if (!S_ISREG(info.st_mode) || info.st_size != 0) {
      // A file that stands there, damaged or not, and whatever a crash left
      // beside it, is the program's to open and settle, or to refuse; a
      // link is followed there too. Only a folder, pipe or device under the
      // name is no data file at all.
      struct stat target {};
      const bool refused = ::stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode);
      if (refused && first.ok()) first = store::status::kWrongFile;
      continue;
    }
    // A journal or log left by a file that is gone, or by the one emptied,
    // would be played into the new file: it is set aside first, under a
    // name no file takes, past any set aside before.
    const store::SideFilesAside aside =
        store::plan_side_files_aside(path, folder::path_in(dir, file.set_aside_as));
    if (!aside.empty()) {
      const base::SysResult<> moved = store::set_side_files_aside(path, aside);
      if (notes != nullptr) {
        for (std::size_t i = 0; i < aside.names.size(); ++i) {
          notes->push_back(moved.ok()
                               ? aside.names[i] + " was left by a " + file.what +
                                     " file that is no longer there; it is set aside as " + aside.aside_as[i]
                               : "setting aside " + aside.names[i] + " failed: " + moved.cause().words());
        }
      }
      if (!moved.ok()) {
        if (first.ok()) first = store::status_of_errno(moved.cause().number);
        continue;
      }
    }
    const auto made =
        store::KeyedFile::create_if_missing_or_empty(path, file.layout.record_length, file.layout.key_length);
    if (made.ok() && *made == store::KeyedFile::Creation::EmptyReplaced && notes != nullptr) {
      notes->push_back(std::string(file.layout.name) + " was empty (0 bytes); it is now an empty " +
                       file.what + " file");
    }
    if (first.ok()) first = made.cause_or(store::status::kOk);
  }
  return first;
}

}  // namespace kivo::calendar
