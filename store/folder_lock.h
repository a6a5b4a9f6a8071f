// One program per data folder: an advisory lock held on the folder itself.
//
// The lock is an flock() on an open descriptor of the directory, so it
// belongs to the process that holds it: it goes when the process ends, however
// it ends, and no file is left in the folder to mean "in use" after a crash.
// Every program that changes the data files takes it before it opens them.
#pragma once

#include <string>

namespace kivo::store {

class FolderLock {
 public:
  enum class Result { Held, InUse, Failed };

  FolderLock() = default;
  ~FolderLock() { release(); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderLock& operator=(FolderLock&& other) noexcept;

  // Takes the lock on `folder` without waiting: InUse when another process
  // holds it, Failed (errno kept) when the folder cannot be opened.
  Result acquire(const std::string& folder);
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace kivo::store
