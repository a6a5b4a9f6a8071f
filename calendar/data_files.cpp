// Creation of empty data files on first start; see data_files.h.
#include "calendar/data_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "store/durable_file.h"
#include "store/side_files.h"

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
    // would be played into the new file: it is set aside first.
    const std::vector<std::string> beside = store::side_file_paths(path);
    if (!beside.empty()) {
      // Under a name no file takes, past any set aside before.
      const std::string aside = store::stranger_aside_name(folder::path_in(dir, file.set_aside_as));
      const std::string aside_name = aside.substr(aside.find_last_of('/') + 1);
      const int error = store::move_side_files(path, aside);
      if (notes != nullptr) {
        for (const std::string& one : beside) {
          const std::string name = one.substr(one.find_last_of('/') + 1);
          notes->push_back(error == 0 ? name + " was left by a " + file.what +
                                            " file that is no longer there; it is set aside as " +
                                            aside_name + name.substr(std::string(file.layout.name).size())
                                      : "setting aside " + name + " failed: " + std::strerror(error));
        }
      }
      if (error != 0) {
        if (first.ok()) first = store::status_of_errno(error);
        continue;
      }
      store::sync_directory(dir);
    }
    bool replaced = false;
    const store::FileStatus made = store::KeyedFile::create_if_missing_or_empty(
        path, file.layout.record_length, file.layout.key_length, replaced);
    if (replaced && notes != nullptr) {
      notes->push_back(std::string(file.layout.name) + " was empty (0 bytes); it is now an empty " +
                       file.what + " file");
    }
    if (first.ok()) first = made;
  }
  return first;
}

}  // namespace kivo::calendar
