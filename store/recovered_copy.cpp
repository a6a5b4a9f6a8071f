// The private, settled copy of a keyed file; see recovered_copy.h.
#include "store/recovered_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "store/keyed_file_format.h"
#include "store/keyed_file_salvage.h"
#include "store/side_files.h"

namespace kivo::store {

namespace {

namespace fmt = keyed_format;

// What a copy is compared by: a file that a writer changed, replaced or
// removed meanwhile differs in one of these.
struct Stamp {
  bool there = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long mtime_s = 0;
  long mtime_ns = 0;
  bool operator==(const Stamp&) const = default;
};

Stamp stamp_of(const std::string& path) {
  struct stat info {};
  Stamp stamp;
  if (::stat(path.c_str(), &info) != 0) return stamp;
  stamp.there = true;
  stamp.dev = info.st_dev;
  stamp.ino = info.st_ino;
  stamp.size = info.st_size;
  stamp.mtime_s = static_cast<long>(info.st_mtim.tv_sec);
  stamp.mtime_ns = static_cast<long>(info.st_mtim.tv_nsec);
  return stamp;
}

// The file and the two side files that carry a change (the log's index is
// rebuilt from the log by the settling open).
std::array<std::string, 3> carriers(const std::string& path) {
  return {path, fmt::journal_of(path), fmt::log_of(path)};
}

std::array<Stamp, 3> stamps_of(const std::string& path) {
  std::array<Stamp, 3> stamps;
  const auto names = carriers(path);
  for (std::size_t i = 0; i < names.size(); ++i) stamps[i] = stamp_of(names[i]);
  return stamps;
}

constexpr int kCopyAttempts = 5;

// Whether the file's header says it is in log mode (its read and write
// versions, bytes 18 and 19, are 2), as a crash in log mode leaves it.
bool in_log_mode(const std::string& path) {
  // Never waits on a pipe under the file's name.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  unsigned char versions[2] = {0, 0};
  const bool read = ::pread(fd, versions, sizeof versions, 18) == static_cast<ssize_t>(sizeof versions);
  ::close(fd);
  return read && versions[0] == 2 && versions[1] == 2;
}

// Whether another process has the log open: each connection to a file in
// log mode holds a read lock on one byte of the log's index (the engine's
// "dead man switch", byte 128) while it is open. The look takes no lock.
bool log_held_elsewhere(const std::string& path) {
  constexpr off_t kDeadManSwitchByte = 128;
  const int fd = ::open(fmt::shared_memory_of(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kDeadManSwitchByte;
  probe.l_len = 1;
  const bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

}  // namespace

RecoveredCopy::RecoveredCopy(const std::string& path, bool held_here, bool keep_own, bool copy_live_log)
    : read_path_(path) {
  struct stat info {};
  // The open says why: no file, or no plain side files, which are not
  // copied through a link nor waited on.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !side_files_plain(path)) return;
  const SideFiles beside = side_files_of(path);
  // A log that no running program holds is settled in the copy even when
  // it holds nothing committed: a reader opening it would rebuild its
  // index beside the file, and one opening a file left in log mode would
  // make the log and its index there.
  const bool log = beside.log || beside.shared_memory || in_log_mode(path);
  const bool held_elsewhere = log && log_held_elsewhere(path);
  const bool unheld_log = log && !held_here && !held_elsewhere;
  live_ = copy_live_log && held_elsewhere;
  if (!beside.change_to_take_back && !unheld_log && !live_) return;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kivo-read-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    error_ = errno;
    return;
  }
  folder_ = pattern;
  const std::string copy = folder_ + "/" + std::filesystem::path(path).filename().string();
  const auto from = carriers(path);
  const auto to = carriers(copy);
  bool same = false;
  for (int attempt = 0; attempt < kCopyAttempts && !same; ++attempt) {
    const auto before = stamps_of(path);
    error_ = 0;
    for (std::size_t i = 0; i < from.size() && error_ == 0; ++i) {
      std::error_code failed;
      std::filesystem::remove(to[i], failed);
      if (!before[i].there) continue;
      std::filesystem::copy_file(from[i], to[i], failed);
      // A side file that went between the look and the copy is no error:
      // the stamps below differ and the copy is made again.
      if (failed && failed != std::errc::no_such_file_or_directory) error_ = failed.value();
    }
    same = error_ == 0 && stamps_of(path) == before;
  }
  if (!same) {
    if (error_ == 0) error_ = EAGAIN;  // the file kept changing under the copy
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
    return;
  }
  settled_ = settle_pending_change(copy);
  // What is not the file's own is never played into it, here as at the
  // next start: the copy is read as it stands.
  if (!settled_ && (!keep_own || side_files_owner(copy) == SideFilesOwner::Stranger)) {
    static_cast<void>(remove_side_files(copy));
  }
  read_path_ = copy;
}

RecoveredCopy::~RecoveredCopy() {
  if (folder_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

base::SysResult<ExaminationAsOpened> examine_as_next_open(const std::string& path, std::size_t record_length,
                                                          std::size_t key_length, KeyShape key_ok,
                                                          bool keep_own, bool copy_live_log) {
  const RecoveredCopy copy(path, false, keep_own, copy_live_log);
  if (const auto failed = copy.error()) return base::fail(*failed);
  ExaminationAsOpened out;
  out.exam = examine_keyed_file(copy.path(), record_length, key_length, key_ok);
  out.copied = copy.copied();
  out.settled = copy.settled();
  out.live = copy.live();
  return out;
}

}  // namespace kivo::store
