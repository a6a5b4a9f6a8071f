// Backup files: writing a period's day records to a floppy drive and
// putting a backup back into the calendar; see backup.h.
#include "calendar/backup.h"

#include <string>

#include "calendar/leftovers.h"
#include "store/durable_file.h"
#include "store/line_file.h"
#include "text/fixed_text.h"

namespace kivo::calendar {

bool valid_backup_record(std::string_view record) {
  if (record.size() != kBackupRecordLength) return false;
  if (!check_day_key(record.substr(0, kDayKeyLength))) return false;
  const char part = record[kBackupPartOffset];
  return part >= '1' && part <= '3';
}

BackupOutcome make_backup(CalendarFile& calendar, const BackupPeriod& period, const std::string& path) {
  BackupOutcome outcome;
  remove_backup_leftovers(store::directory_of(path));
  store::LineFileWriter out(path, kBackupRecordLength);
  if (!out.open().ok()) {
    outcome.result = BackupResult::CannotCreate;
    return outcome;
  }
  bool write_failed = false;
  const store::FileStatus ended = calendar.scan(period.start_key(), [&](const std::string& found) {
    std::string record = found;
    record.resize(kDayRecordLength, ' ');
    const std::string key = record.substr(0, kDayKeyLength);
    if (!period.holds(key)) return false;
    // The retrieval takes back dates only: a record whose key is none stays
    // in the calendar, out of the backup, and is named.
    if (!check_day_key(key)) {
      outcome.left_out.push_back(key);
      return true;
    }
    for (int part = 1; part <= 3; ++part) {
      const std::string_view third = std::string_view(record).substr(
          kDayKeyLength + kThirdLength * static_cast<std::size_t>(part - 1), kThirdLength);
      if (text::is_blank(third)) continue;
      std::string line = key;
      line += static_cast<char>('0' + part);
      line += period.code();
      line += third;
      if (!out.write(line).ok()) {
        write_failed = true;
        return false;
      }
      ++outcome.records;
    }
    return true;
  });
  if (write_failed || ended.failed()) {
    out.abandon();
    outcome.result = write_failed ? BackupResult::WriteFailed : BackupResult::CalendarReadFailed;
    return outcome;
  }
  if (!out.commit().ok()) outcome.result = BackupResult::WriteFailed;
  return outcome;
}

namespace {

// Puts every line of the backup file at `path` into the calendar, one by one.
RetrieveOutcome put_back(CalendarFile& calendar, const std::string& path) {
  RetrieveOutcome outcome;
  store::LineFileReader in(path, kBackupRecordLength);
  const store::FileStatus opened = in.open();
  outcome.not_a_file = opened == store::status::kWrongFile;
  if (!opened.ok()) return outcome;
  outcome.opened = true;
  struct {
    std::string key;
    std::string text;
    bool found = false;
    bool unreadable = false;
    std::size_t lines = 0;  // backup lines put over the day
  } day;
  const auto store_day = [&] {
    if (day.lines == 0) return;
    if (day.unreadable) {
      outcome.unreadable += day.lines;
    } else if (calendar.store(day.key, day.text, day.found).ok()) {
      outcome.restored += day.lines;
    } else {
      outcome.write_failures += day.lines;
    }
    day.lines = 0;
  };
  for (;;) {
    const auto line = in.read();
    if (!line.ok() && line.cause().at_end()) break;
    if (!line.ok()) {
      outcome.read_failed = true;
      break;
    }
    if (line->cut) {  // longer than a record: never ours
      ++outcome.skipped;
      continue;
    }
    const std::string& record = line->record;
    if (!valid_backup_record(record)) {
      ++outcome.skipped;
      continue;
    }
    // The thirds of one day follow each other: the day is read once and
    // stored once with all of them.
    const std::string key = record.substr(0, kDayKeyLength);
    if (day.lines == 0 || key != day.key) {
      store_day();
      day.key = key;
      const base::Result<StoredDay, store::FileStatus> read = calendar.read_day(key);
      day.unreadable = !read.ok();
      const StoredDay stored = read.value_or(StoredDay{});
      day.text = stored.text;
      day.found = stored.on_file;
    }
    // A third put over a day that could not be read would blank the rest.
    const auto part = static_cast<std::size_t>(record[kBackupPartOffset] - '1');
    if (!day.unreadable)
      day.text.replace(part * kThirdLength, kThirdLength, record, kBackupTextOffset, kThirdLength);
    ++day.lines;
  }
  store_day();
  in.close();
  return outcome;
}

}  // namespace

// The whole file goes in as one change of the calendar, durable when it is
// committed. When a day cannot be stored (a full disk), the change is taken
// back and the lines are put back one at a time, so that every line that
// can be stored is, and each one that cannot is counted.
RetrieveOutcome retrieve_backup(CalendarFile& calendar, const std::string& path) {
  store::KeyedFile& file = calendar.keyed();
  if (file.begin_changes().ok()) {
    const RetrieveOutcome grouped = put_back(calendar, path);
    if (grouped.write_failures == 0 && file.commit_changes().ok()) return grouped;
    file.abandon_changes();
  }
  return put_back(calendar, path);
}

}  // namespace kivo::calendar
