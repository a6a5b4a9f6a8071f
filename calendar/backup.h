// Backup of one quarter or one month of day records to a floppy drive, and
// the retrieval of such a backup into the calendar.
//
// A backup file is a line file of 1288-character records: the date key,
// the part number "1" to "3" saying which third of the day follows, the
// period code, and that third (32 lines of 40 characters). Only the thirds
// holding anything but spaces are written, in part order; a record whose
// key is no date is left out, since no retrieval could take it back. A retrieval puts
// each stored third over the same third of the day, creating the day when
// it has no record, and skips lines that could not have come from a backup.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/calendar_file.h"
#include "calendar/floppy.h"

namespace kivo::calendar {

inline constexpr std::size_t kBackupRecordLength = 1288;
inline constexpr std::size_t kThirdLength = 1280;
inline constexpr std::size_t kBackupPartOffset = 6;
inline constexpr std::size_t kBackupCodeOffset = 7;
inline constexpr std::size_t kBackupTextOffset = 8;

enum class BackupResult {
  Made,
  CannotCreate,        // no directory for the drive, or it cannot be written
  WriteFailed,         // a write or the final commit failed (disk full)
  CalendarReadFailed,  // the calendar file failed before the period's end
};

struct BackupOutcome {
  BackupResult result = BackupResult::Made;
  std::size_t records = 0;  // backup records written
  // Keys of the period's day records that were left out because their key
  // is no date: a retrieval could not take them back.
  std::vector<std::string> left_out;
};

// Writes the period's day records to `path`. The file appears only when
// every record is on the disk; after any failure no new file is left.
BackupOutcome make_backup(CalendarFile& calendar, const BackupPeriod& period, const std::string& path);

struct RetrieveOutcome {
  bool opened = false;             // the backup file was there to read
  bool not_a_file = false;         // a pipe, a folder or a device stands under its name
  std::size_t restored = 0;        // thirds put into the calendar
  std::size_t skipped = 0;         // lines that were no backup record
  std::size_t write_failures = 0;  // lines whose day could not be stored
  std::size_t unreadable = 0;      // lines left out: their day is there but could not be read
  bool read_failed = false;        // the backup file broke off before its end
};

// Puts every record of the backup file at `path` into the calendar.
RetrieveOutcome retrieve_backup(CalendarFile& calendar, const std::string& path);

// Whether a 1288-character line may be put back: the key of a day the
// calendar can store (check_day_key: any year, and 29 February of any year)
// and a part number "1" to "3".
bool valid_backup_record(std::string_view record);

}  // namespace kivo::calendar
