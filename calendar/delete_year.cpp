// Delete a year, the files: the copy into KIVONEW.DAT and the marker.
//
// The copy takes every record whose year differs from the one deleted,
// including keys that sort before 1990 (a 31 December 1989 stored from a
// week grid). The marker is written only after a complete copy is on the
// disk, and an earlier marker is removed before the new file is touched,
// so a marker never stands beside an incomplete file.
#include "calendar/delete_year.h"

#include <string>

#include "calendar/deletion_switch.h"
#include "calendar/leftovers.h"
#include "folder/data_folder.h"
#include "store/durable_file.h"
#include "store/line_file.h"

namespace kivo::calendar {

namespace {

// Below every key a calendar can hold, so a scan from it sees them all.
const std::string kLowestKey(kDayKeyLength, '\0');

// Removes a new file that must not be taken for a complete copy.
void discard(const std::string& path, const std::string& dir) {
  static_cast<void>(store::remove_if_there(path));
  static_cast<void>(store::sync_directory(dir));
}

}  // namespace

DeleteOutcome write_year_deletion(CalendarFile& calendar, std::string_view year, const std::string& dir) {
  DeleteOutcome outcome;
  store::KeyedFile& old_file = calendar.keyed();
  const store::FileStatus start = old_file.start_not_less(kLowestKey);
  if (start.key_condition()) {
    outcome.result = DeleteResult::NothingOnFile;
    return outcome;
  }
  const auto fail = [&](DeleteResult result) {
    if (calendar.is_open()) calendar.close();
    outcome.result = result;
    return outcome;
  };
  if (!start.ok()) return fail(DeleteResult::CalendarReadFailed);

  // A marker left by an earlier deletion that was never finished would
  // announce the file about to be rewritten; temporaries of a deletion that
  // was killed would stay for ever.
  remove_deletion_leftovers(dir);
  const std::string marker_path = folder::path_in(dir, kMarkerFileName);
  if (!store::remove_if_there(marker_path).ok() || !store::sync_directory(dir).ok())
    return fail(DeleteResult::MarkerFailed);

  const std::string fresh_path = folder::path_in(dir, kNewCalendarFileName);
  // The copy is durable, under its name, when it returns success.
  const auto copy =
      old_file.copy_to_new(fresh_path, [&](std::string_view key) { return !key.starts_with(year); });
  calendar.close();
  if (!copy.ok()) {
    discard(fresh_path, dir);
    return fail(copy.cause().reading ? DeleteResult::CalendarReadFailed : DeleteResult::NewFileFailed);
  }
  outcome.copied = copy->copied;
  outcome.dropped = copy->left_out;

  store::LineFileWriter marker(marker_path, kMarkerRecordLength);
  if (!marker.open().ok() || !marker.write(text::fit(kMarkerText, kMarkerRecordLength)).ok() ||
      !marker.commit().ok()) {
    marker.abandon();
    discard(marker_path, dir);
    discard(fresh_path, dir);
    return fail(DeleteResult::MarkerFailed);
  }
  return outcome;
}

}  // namespace kivo::calendar
