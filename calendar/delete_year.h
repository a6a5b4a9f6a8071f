// Deleting a year: every day record of the other years is copied into a
// new calendar file "KIVONEW.DAT" and the marker "KIVONAME" announces it;
// the start procedure later puts the new file in the place of "KIVO.DAT"
// (deletion_switch.h). "KIVO.DAT" itself is never changed here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "calendar/calendar_file.h"

namespace kivo::calendar {

enum class DeleteResult {
  Deleted,             // KIVONEW.DAT is complete and on disk, the marker written
  NothingOnFile,       // the calendar holds no day record: nothing was done
  CalendarReadFailed,  // the calendar could not be read to its end
  NewFileFailed,       // KIVONEW.DAT could not be made, written, closed or synced
  MarkerFailed,        // the marker could not be written (or an old one removed)
};

struct DeleteOutcome {
  DeleteResult result = DeleteResult::Deleted;
  std::size_t copied = 0;
  std::size_t dropped = 0;
};

// Copies every day record of the open calendar whose year is not `year`
// (wherever its key sorts) into KIVONEW.DAT in `dir`, makes the copy
// durable, then writes the marker. The calendar is closed afterwards,
// except when it holds no record. After a failure neither KIVONEW.DAT nor
// a marker is left behind.
DeleteOutcome write_year_deletion(CalendarFile& calendar, std::string_view year, const std::string& dir);

}  // namespace kivo::calendar
