// The switch to the new calendar after a year was deleted; see
// deletion_switch.h.
#include "calendar/deletion_switch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "calendar/calendar_file.h"
#include "folder/data_folder.h"
#include "store/durable_file.h"
#include "store/keyed_file.h"
#include "store/line_file.h"
#include "store/side_files.h"

namespace kivo::calendar {

namespace {

constexpr const char* kStepNames[kSwitchStepCount] = {"settling KIVO.DAT",
                                                      "removing the old KIVO.BAK",
                                                      "keeping KIVO.DAT as KIVO.BAK",
                                                      "syncing the directory",
                                                      "renaming KIVONEW.DAT to KIVO.DAT",
                                                      "syncing the directory",
                                                      "removing KIVONAME",
                                                      "syncing the directory"};

using store::name_exists;

// Whether the file at `path` opens as a calendar file; nothing is written.
bool is_calendar_file(const std::string& path) {
  store::KeyedFile file(path, kDayRecordLength, kDayKeyLength);
  const bool ok = file.open(store::OpenMode::Input).ok();
  file.close();
  return ok;
}

struct Paths {
  std::string dir;
  std::string calendar;
  std::string fresh;
  std::string marker;
  std::string backup;
  std::string backup_temp;
};

class Switch {
 public:
  Switch(const std::string& dir, const SwitchHook& hook)
      : paths_{dir,
               folder::path_in(dir, kCalendarFileName),
               folder::path_in(dir, kNewCalendarFileName),
               folder::path_in(dir, kMarkerFileName),
               folder::path_in(dir, kOldCalendarFileName),
               folder::path_in(dir, std::string(kOldCalendarFileName) + ".tmp")},
        hook_(hook) {}

  SwitchReport run() {
    if (!marker_says_just_deleted(paths_.marker)) return {SwitchResult::NoMarker, ""};
    const bool fresh_there = name_exists(paths_.fresh);
    if (fresh_there) {
      if (!fresh_is_calendar()) {
        return {SwitchResult::NewFileInvalid, "KIVONEW.DAT is not a calendar file; nothing was changed"};
      }
      if (calendar_is_linked(paths_.calendar)) {
        return {SwitchResult::Failed,
                "checking KIVO.DAT: it is a symbolic link, which the switch would replace with a plain file"
                " (remove KIVONAME to keep KIVO.DAT as it is)"};
      }
      if (!step(SwitchStep::SettleOld, [&] { return settle_old(); }) ||
          !step(SwitchStep::RemoveStaleBackup, [&] { return remove_stale_backup(); }) ||
          !step(SwitchStep::KeepOldAsBackup, [&] { return keep_old(); }) ||
          !step(SwitchStep::SyncAfterBackup, [&] { return store::sync_directory(paths_.dir); }) ||
          !step(SwitchStep::PutNewInPlace, [&] { return put_new(); }) ||
          !step(SwitchStep::SyncAfterRename, [&] { return store::sync_directory(paths_.dir); })) {
        return report_;
      }
    }
    if (!step(SwitchStep::RemoveMarker, [&] { return store::remove_if_there(paths_.marker); }) ||
        !step(SwitchStep::SyncAfterMarker, [&] { return store::sync_directory(paths_.dir); })) {
      return report_;
    }
    return {fresh_there ? SwitchResult::Switched : SwitchResult::MarkerCleared, ""};
  }

 private:
  // Runs one step unless the hook stops or fails it; false ends the switch.
  template <typename Body>
  bool step(SwitchStep which, Body body) {
    const StepAction action = hook_ ? hook_(which) : StepAction::Run;
    if (action == StepAction::Stop) {
      report_ = {SwitchResult::Stopped, kStepNames[static_cast<int>(which)]};
      return false;
    }
    // A failed KeepOldAsBackup is a refused link, which a copy stands in for.
    refuse_link_ = action == StepAction::Fail && which == SwitchStep::KeepOldAsBackup;
    const int error = action == StepAction::Fail && !refuse_link_ ? EIO : body();
    if (error == 0) return true;
    const std::string why =
        which == SwitchStep::SettleOld && !settle_why_.empty() ? settle_why_ : std::strerror(error);
    report_ = {SwitchResult::Failed, std::string(kStepNames[static_cast<int>(which)]) + ": " + why};
    return false;
  }

  bool fresh_is_calendar() const { return is_calendar_file(paths_.fresh); }

  int settle_old() {
    if (!name_exists(paths_.calendar)) return 0;
    store::KeyedFile file(paths_.calendar, kDayRecordLength, kDayKeyLength);
    // A calendar that cannot be opened is kept as it is all the same.
    if (file.open(store::OpenMode::Update).ok()) file.close();
    // A change still left to roll back after that belongs to a store that
    // could not be rolled back; it would be played into the new file once
    // it took the old one's name, so the switch waits for the next start.
    if (!store::change_pending(paths_.calendar)) return 0;
    // daymend is the cure either way: it sets a stranger's journal or log
    // aside, and repairs a file its own cannot go into.
    const std::string strangers = store::side_files_owner(paths_.calendar) == store::SideFilesOwner::Stranger
                                      ? store::why_strangers(paths_.calendar)
                                      : "";
    settle_why_ = strangers.empty()
                      ? "what a crash left beside it cannot be written into it or taken back; run daymend to"
                        " repair it"
                      : "the journal or log beside it is not its own (" + strangers +
                            "); run daymend, which sets it aside";
    return EBUSY;
  }

  int remove_stale_backup() {
    const int error = store::remove_if_there(paths_.backup);
    return error != 0 ? error : store::remove_if_there(paths_.backup_temp);
  }

  int keep_old() {
    if (!name_exists(paths_.calendar)) return 0;  // nothing old to keep
    if (!refuse_link_ && ::link(paths_.calendar.c_str(), paths_.backup.c_str()) == 0) return 0;
    return store::copy_into_place(paths_.calendar, paths_.backup, paths_.backup_temp);
  }

  int put_new() { return ::rename(paths_.fresh.c_str(), paths_.calendar.c_str()) == 0 ? 0 : errno; }

  Paths paths_;
  const SwitchHook& hook_;
  bool refuse_link_ = false;
  std::string settle_why_;  // why the old file could not be settled, in words
  SwitchReport report_;
};

}  // namespace

bool calendar_is_linked(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool marker_says_just_deleted(const std::string& path) {
  store::LineFileReader marker(path, kMarkerRecordLength);
  if (!marker.open().ok()) return false;
  std::string record;
  const bool ok = marker.read(record).ok() && text::trim_right(record) == kMarkerText;
  marker.close();
  return ok;
}

SwitchReport finish_deletion(const std::string& dir, const SwitchHook& hook) {
  return Switch(dir, hook).run();
}

bool deletion_waits(const std::string& dir) {
  const std::string fresh = folder::path_in(dir, kNewCalendarFileName);
  return marker_says_just_deleted(folder::path_in(dir, kMarkerFileName)) && name_exists(fresh) &&
         is_calendar_file(fresh);
}

}  // namespace kivo::calendar
