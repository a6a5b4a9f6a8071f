// Creation of empty data files on first start; see data_files.h.
#include "calendar/data_files.h"

#include "calendar/calendar_file.h"

namespace kivo::calendar {

platform::FileStatus create_missing_data_files(const std::string& dir) {
  const std::string prefix = dir.empty() || dir == "." ? "" : dir + "/";
  const platform::FileStatus calendar =
      platform::KeyedFile::create_if_missing(prefix + kCalendarFileName, kDayRecordLength, kDayKeyLength);
  const platform::FileStatus phone =
      platform::KeyedFile::create_if_missing(prefix + kPhoneFileName, kPhoneRecordLength, kPhoneKeyLength);
  return calendar.ok() ? phone : calendar;
}

}  // namespace kivo::calendar
