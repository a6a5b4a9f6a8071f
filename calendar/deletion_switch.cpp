// The switch to the new calendar after a year was deleted; see
// deletion_switch.h.
#include "calendar/deletion_switch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "calendar/calendar_file.h"
#include "calendar/floppy.h"
#include "platform/field.h"
#include "platform/keyed_file.h"
#include "platform/line_file.h"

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

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

int unlink_if_there(const std::string& path) {
  return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

// Copies `from` to `to` through a temporary name, synced before it takes
// the name, so `to` is whole or absent.
int copy_file(const std::string& from, const std::string& to, const std::string& temp) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    return error;
  }
  int error = 0;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        error = errno;
        break;
      }
      done += put;
    }
    if (error != 0) break;
  }
  if (error == 0 && ::fsync(out) != 0) error = errno;
  if (::close(out) != 0 && error == 0) error = errno;
  ::close(in);
  if (error == 0 && ::rename(temp.c_str(), to.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temp.c_str());
  return error;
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
               path_in(dir, kCalendarFileName),
               path_in(dir, kNewCalendarFileName),
               path_in(dir, kMarkerFileName),
               path_in(dir, kOldCalendarFileName),
               path_in(dir, std::string(kOldCalendarFileName) + ".tmp")},
        hook_(hook) {}

  SwitchReport run() {
    if (!marker_says_just_deleted(paths_.marker)) return {SwitchResult::NoMarker, ""};
    const bool fresh_there = exists(paths_.fresh);
    if (fresh_there) {
      if (!fresh_is_calendar()) {
        return {SwitchResult::NewFileInvalid, "KIVONEW.DAT is not a calendar file; nothing was changed"};
      }
      if (!step(SwitchStep::SettleOld, [&] { return settle_old(); }) ||
          !step(SwitchStep::RemoveStaleBackup, [&] { return remove_stale_backup(); }) ||
          !step(SwitchStep::KeepOldAsBackup, [&] { return keep_old(); }) ||
          !step(SwitchStep::SyncAfterBackup, [&] { return sync_directory(paths_.dir); }) ||
          !step(SwitchStep::PutNewInPlace, [&] { return put_new(); }) ||
          !step(SwitchStep::SyncAfterRename, [&] { return sync_directory(paths_.dir); })) {
        return report_;
      }
    }
    if (!step(SwitchStep::RemoveMarker, [&] { return unlink_if_there(paths_.marker); }) ||
        !step(SwitchStep::SyncAfterMarker, [&] { return sync_directory(paths_.dir); })) {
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
    report_ = {SwitchResult::Failed,
               std::string(kStepNames[static_cast<int>(which)]) + ": " + std::strerror(error)};
    return false;
  }

  bool fresh_is_calendar() const {
    platform::KeyedFile file(paths_.fresh, kDayRecordLength, kDayKeyLength);
    const bool ok = file.open(platform::OpenMode::Input).ok();
    file.close();
    return ok;
  }

  int settle_old() {
    if (!exists(paths_.calendar)) return 0;
    platform::KeyedFile file(paths_.calendar, kDayRecordLength, kDayKeyLength);
    // A calendar that cannot be opened is kept as it is all the same.
    if (file.open(platform::OpenMode::Update).ok()) file.close();
    // A journal still there after that belongs to a store that could not be
    // rolled back; it would be played into the new file once it took the
    // old one's name, so the switch waits for the next start.
    if (exists(paths_.calendar + "-journal")) return EBUSY;
    return 0;
  }

  int remove_stale_backup() {
    const int error = unlink_if_there(paths_.backup);
    return error != 0 ? error : unlink_if_there(paths_.backup_temp);
  }

  int keep_old() {
    if (!exists(paths_.calendar)) return 0;  // nothing old to keep
    if (!refuse_link_ && ::link(paths_.calendar.c_str(), paths_.backup.c_str()) == 0) return 0;
    return copy_file(paths_.calendar, paths_.backup, paths_.backup_temp);
  }

  int put_new() { return ::rename(paths_.fresh.c_str(), paths_.calendar.c_str()) == 0 ? 0 : errno; }

  Paths paths_;
  const SwitchHook& hook_;
  bool refuse_link_ = false;
  SwitchReport report_;
};

}  // namespace

int sync_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

int sync_directory(const std::string& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

bool marker_says_just_deleted(const std::string& path) {
  platform::LineFileReader marker(path, kMarkerRecordLength);
  if (!marker.open().ok()) return false;
  std::string record;
  const bool ok = marker.read(record).ok() && platform::trim_right(record) == kMarkerText;
  marker.close();
  return ok;
}

SwitchReport finish_deletion(const std::string& dir, const SwitchHook& hook) {
  return Switch(dir, hook).run();
}

}  // namespace kivo::calendar
