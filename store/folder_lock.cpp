// The data folder's lock; see folder_lock.h.
#include "store/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace kivo::store {

namespace {

const char* folder_or_dot(const std::string& folder) { return folder.empty() ? "." : folder.c_str(); }

// The descriptor named by the handed-over variable, when it is an open
// descriptor of `folder` itself; -1 otherwise.
int handed_descriptor(const std::string& folder) {
  const char* value = std::getenv(kHandedLockVariable);
  if (value == nullptr) return -1;
  const std::string_view text = value;
  int fd = -1;
  const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), fd);
  if (fault != std::errc() || end != text.data() + text.size() || fd < 0) return -1;
  struct stat handed {};
  struct stat wanted {};
  if (::fstat(fd, &handed) != 0 || ::stat(folder_or_dot(folder), &wanted) != 0) return -1;
  if (!S_ISDIR(handed.st_mode) || handed.st_dev != wanted.st_dev || handed.st_ino != wanted.st_ino) return -1;
  return fd;
}

}  // namespace

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    error_ = other.error_;
    other.fd_ = -1;
  }
  return *this;
}

FolderLock::Attempt FolderLock::lock_descriptor(int fd) {
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    if (error == EWOULDBLOCK) return Attempt::InUse;
    error_ = error;
    return Attempt::Failed;
  }
  fd_ = fd;
  return Attempt::Held;
}

FolderLock::Attempt FolderLock::acquire(const std::string& folder) {
  release();
  const int fd = ::open(folder_or_dot(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error_ = errno;
    return Attempt::Failed;
  }
  return lock_descriptor(fd);
}

FolderLock::Attempt FolderLock::take_over(const std::string& folder) {
  release();
  const int fd = handed_descriptor(folder);
  ::unsetenv(kHandedLockVariable);
  if (fd < 0) return acquire(folder);
  // Locking again through the descriptor that holds the lock keeps it; a
  // descriptor that held none takes it like a fresh one.
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return lock_descriptor(fd);
}

bool FolderLock::hand_over() {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  if (::fcntl(fd_, F_SETFD, 0) != 0) return false;
  if (::setenv(kHandedLockVariable, std::to_string(fd_).c_str(), 1) != 0) return false;
  fd_ = -1;  // the next program owns it now; until the exec it stays held
  return true;
}

void FolderLock::release() {
  if (fd_ < 0) return;
  ::close(fd_);  // closing the last descriptor drops the lock
  fd_ = -1;
}

bool FolderLock::held_by_another(const std::string& folder) {
  struct stat info {};
  if (::stat(folder_or_dot(folder), &info) != 0) return false;
  // A line of the table: "1: FLOCK  ADVISORY  WRITE 4711 fe:00:10952817 0 EOF", the device's
  // numbers in hex; a process waiting for a lock has "->" after the number.
  char where[64];
  std::snprintf(where, sizeof where, "%02x:%02x:%llu", ::major(info.st_dev), ::minor(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  const std::string own = std::to_string(::getpid());
  std::ifstream table("/proc/locks");
  for (std::string line; std::getline(table, line);) {
    std::istringstream words(line);
    std::string number, kind, mode, access, pid, file;
    words >> number >> kind >> mode >> access >> pid >> file;
    if (kind == "FLOCK" && file == where && pid != own) return true;
  }
  return false;
}

std::string FolderLock::failure_words(int error) {
  switch (error) {
    case EACCES:
      return "the folder cannot be read, so it cannot be locked against a second program: make it"
             " readable (chmod u+r)";
    case ENOENT: return "the folder does not exist";
    case ENOTDIR: return "it is not a folder";
    default: return std::string("the folder cannot be locked: ") + std::strerror(error);
  }
}

}  // namespace kivo::store
