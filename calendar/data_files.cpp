// Creation of empty data files on first start; see data_files.h.
#include "calendar/data_files.h"

#include "calendar/calendar_file.h"

namespace kivo::calendar {

store::FileStatus create_missing_data_files(const std::string& dir, std::vector<std::string>* notes) {
  const std::string prefix = dir.empty() || dir == "." ? "" : dir + "/";
  const struct {
    const char* name;
    std::size_t record_length, key_length;
    const char* what;
  } files[] = {{kCalendarFileName, kDayRecordLength, kDayKeyLength, "calendar"},
               {kPhoneFileName, kPhoneRecordLength, kPhoneKeyLength, "directory"}};
  store::FileStatus first = store::status::kOk;
  for (const auto& file : files) {
    bool replaced = false;
    const store::FileStatus made = store::KeyedFile::create_if_missing_or_empty(
        prefix + file.name, file.record_length, file.key_length, replaced);
    if (replaced && notes != nullptr) {
      notes->push_back(std::string(file.name) + " was empty (0 bytes); it is now an empty " + file.what +
                       " file");
    }
    if (first.ok()) first = made;
  }
  return first;
}

}  // namespace kivo::calendar
