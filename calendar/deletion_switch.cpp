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
#include "store/pending_change.h"
#include "store/replace_file.h"

namespace kivo::calendar {

namespace {

using store::name_exists;
using store::ReplaceStep;

// The words for the step that stopped or failed.
const char* step_words(ReplaceStep step) {
  switch (step) {
    case ReplaceStep::Settle: return "settling KIVO.DAT";
    case ReplaceStep::RemoveEarlierKept: return "removing the old KIVO.BAK";
    case ReplaceStep::KeepOld: return "keeping KIVO.DAT as KIVO.BAK";
    case ReplaceStep::MoveSideFiles: return "moving the journal and the log of KIVO.DAT";
    case ReplaceStep::PutFreshInPlace: return "renaming KIVONEW.DAT to KIVO.DAT";
    case ReplaceStep::Finish: return "removing KIVONAME";
    case ReplaceStep::SyncAfterKeep:
    case ReplaceStep::SyncAfterPut:
    case ReplaceStep::SyncAfterFinish: return "syncing the directory";
    case ReplaceStep::MakeFresh:
    case ReplaceStep::WriteAside: break;
  }
  return "switching the files";
}

// Whether the file at `path` opens as a calendar file; nothing is written.
bool is_calendar_file(const std::string& path) {
  store::KeyedFile file(path, kDayRecordLength, kDayKeyLength);
  const bool ok = file.open(store::OpenMode::Input).ok();
  file.close();
  return ok;
}

class Switch {
 public:
  explicit Switch(const std::string& dir)
      : dir_(dir),
        calendar_(folder::path_in(dir, kCalendarFileName)),
        fresh_(folder::path_in(dir, kNewCalendarFileName)),
        marker_(folder::path_in(dir, kMarkerFileName)) {}

  SwitchReport run(const store::ReplaceHook& hook) {
    if (!marker_says_just_deleted(marker_)) return {SwitchResult::NoMarker, ""};
    if (name_exists(fresh_)) {
      if (!is_calendar_file(fresh_)) {
        return {SwitchResult::NewFileInvalid, "KIVONEW.DAT is not a calendar file; nothing was changed"};
      }
      if (calendar_is_linked(calendar_)) {
        return {SwitchResult::Failed,
                "checking KIVO.DAT: it is a symbolic link, which the switch would replace with a plain file"
                " (remove KIVONAME to keep KIVO.DAT as it is)"};
      }
    }
    store::Replacement change;
    change.target = calendar_;
    change.fresh = fresh_;
    change.keep_as = folder::path_in(dir_, kOldCalendarFileName);
    change.keep_replaces_earlier = true;
    change.settle = [&] { return settle_old(); };
    change.finish = [&] { return store::remove_if_there(marker_); };
    const auto switched = store::replace_file(change, hook);
    if (switched.ok()) {
      return {*switched == store::Replaced::Done ? SwitchResult::Switched : SwitchResult::MarkerCleared, ""};
    }
    const store::ReplaceFailure& failure = switched.cause();
    if (failure.stopped) return {SwitchResult::Stopped, step_words(failure.step)};
    const std::string why =
        failure.step == ReplaceStep::Settle && !settle_why_.empty() ? settle_why_ : failure.error.words();
    return {SwitchResult::Failed, std::string(step_words(failure.step)) + ": " + why};
  }

 private:
  base::SysResult<> settle_old() {
    if (!name_exists(calendar_)) return base::SysResult<>::done();
    store::KeyedFile file(calendar_, kDayRecordLength, kDayKeyLength);
    // A calendar that cannot be opened is kept as it is all the same.
    if (file.open(store::OpenMode::Update).ok()) file.close();
    // A change still left to roll back after that belongs to a store that
    // could not be rolled back; it would be played into the new file once
    // it took the old one's name, so the switch waits for the next start.
    const store::PendingChange pending = store::pending_change(calendar_);
    if (!pending.waiting) return base::SysResult<>::done();
    // daymend is the cure either way: it sets a stranger's journal or log
    // aside, and repairs a file its own cannot go into.
    settle_why_ = pending.owner != store::SideFilesOwner::Stranger
                      ? "what a crash left beside it cannot be written into it or taken back; run daymend to"
                        " repair it"
                      : "the journal or log beside it is not its own (" + pending.why_strangers +
                            "); run daymend, which sets it aside";
    return base::fail_errno(EBUSY);
  }

  std::string dir_;
  std::string calendar_;
  std::string fresh_;
  std::string marker_;
  std::string settle_why_;  // why the old file could not be settled, in words
};

}  // namespace

bool calendar_is_linked(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool marker_says_just_deleted(const std::string& path) {
  store::LineFileReader marker(path, kMarkerRecordLength);
  if (!marker.open().ok()) return false;
  const auto line = marker.read();
  const bool ok = line.ok() && !line->cut && text::trim_right(line->record) == kMarkerText;
  marker.close();
  return ok;
}

SwitchReport finish_deletion(const std::string& dir, const store::ReplaceHook& hook) {
  return Switch(dir).run(hook);
}

bool deletion_waits(const std::string& dir) {
  const std::string fresh = folder::path_in(dir, kNewCalendarFileName);
  return marker_says_just_deleted(folder::path_in(dir, kMarkerFileName)) && name_exists(fresh) &&
         is_calendar_file(fresh);
}

}  // namespace kivo::calendar
