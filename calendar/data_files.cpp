// Creation of empty data files on first start; see data_files.h.
#include "calendar/data_files.h"

namespace kivo::calendar {

store::FileStatus create_missing_data_files(const std::string& dir, std::vector<std::string>* notes) {
  const struct {
    folder::KeyedLayout layout;
    const char* what;
  } files[] = {{folder::kCalendarLayout, "calendar"}, {folder::kDirectoryLayout, "directory"}};
  store::FileStatus first = store::status::kOk;
  for (const auto& file : files) {
    bool replaced = false;
    const store::FileStatus made = store::KeyedFile::create_if_missing_or_empty(
        folder::path_in(dir, file.layout.name), file.layout.record_length, file.layout.key_length, replaced);
    if (replaced && notes != nullptr) {
      notes->push_back(std::string(file.layout.name) + " was empty (0 bytes); it is now an empty " +
                       file.what + " file");
    }
    if (first.ok()) first = made;
  }
  return first;
}

}  // namespace kivo::calendar
