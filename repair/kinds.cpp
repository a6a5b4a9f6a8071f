// The two files the repair tools mend: the calendar file and the directory
// file, each with what makes one of its records well formed.
#include <sys/stat.h>

#include "calendar/calendar_file.h"
#include "calendar/deletion_switch.h"
#include "folder/data_folder.h"
#include "phone/phone_file.h"
#include "phone/phone_record.h"
#include "repair/repair.h"

namespace kivo::repair {

namespace {

base::Result<> check_day(std::string_view record) {
  return calendar::check_day_key(record.substr(0, calendar::kDayKeyLength));
}

// The key of a day the calendar can store, by the day's own rule: what the
// search of a damaged file's bytes takes for a day's key.
bool day_key_shape(std::string_view key) { return calendar::check_day_key(key).ok(); }

// A directory key is text: no control bytes.
bool entry_key_shape(std::string_view key) {
  for (const char c : key) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// A deletion of a year leaves the new calendar and its marker for the next
// start to put in place; the repair must not get in its way.
std::vector<std::string> deletion_notices(const std::string& dir) {
  struct stat info {};
  const bool fresh = ::lstat(folder::path_in(dir, folder::kNewCalendarFileName).c_str(), &info) == 0;
  const bool marked = calendar::marker_says_just_deleted(folder::path_in(dir, folder::kMarkerFileName));
  if (!fresh && !marked) return {};
  if (marked) {
    return {
        "a year's deletion waits for the next start: kivo-start then puts KIVONEW.DAT in the place of"
        " KIVO.DAT; daymend leaves KIVONEW.DAT and KIVONAME alone"};
  }
  return {"KIVONEW.DAT is here without the marker KIVONAME; daymend leaves it alone"};
}

}  // namespace

const FileKind& calendar_kind() {
  static const FileKind kind{"daymend",
                             folder::kCalendarFileName,
                             folder::kCalendarRepairNames.bad,
                             folder::kCalendarRepairNames.rejects,
                             folder::kCalendarRepairNames.fresh,
                             "calendar file",
                             "day",
                             "days",
                             calendar::kDayRecordLength,
                             calendar::kDayKeyLength,
                             check_day,
                             day_key_shape,
                             deletion_notices,
                             folder::kByCalendarRepair};
  return kind;
}

const FileKind& phone_kind() {
  static const FileKind kind{"telrep",
                             folder::kDirectoryFileName,
                             folder::kDirectoryRepairNames.bad,
                             folder::kDirectoryRepairNames.rejects,
                             folder::kDirectoryRepairNames.fresh,
                             "directory file",
                             "entry",
                             "entries",
                             phone::kRecordWidth,
                             phone::kKeyWidth,
                             phone::check_record,
                             entry_key_shape,
                             nullptr,
                             folder::kByDirectoryRepair};
  return kind;
}

}  // namespace kivo::repair
