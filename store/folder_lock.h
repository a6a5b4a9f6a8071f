// One program per data folder: an advisory lock held on the folder itself.
//
// The lock is an flock() on an open descriptor of the directory, so it
// belongs to the process that holds it: it goes when the process ends, however
// it ends, and no file is left in the folder to mean "in use" after a crash.
// Every program that changes the data files takes it before it opens them.
//
// A program that starts another in its place (kivo-start starts kivo) hands
// the lock over instead of letting it go: the descriptor stays open across
// the exec and the environment variable kHandedLockVariable names it, so no
// other program can take the folder in between.
#pragma once

#include <string>

namespace kivo::store {

inline constexpr const char* kHandedLockVariable = "KIVO_FOLDER_LOCK_FD";

class FolderLock {
 public:
  // What an attempt to take the lock came to.
  enum class Attempt { Held, InUse, Failed };

  FolderLock() = default;
  ~FolderLock() { release(); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  FolderLock(FolderLock&& other) noexcept : fd_(other.fd_), error_(other.error_) { other.fd_ = -1; }
  FolderLock& operator=(FolderLock&& other) noexcept;

  // Takes the lock on `folder` without waiting: InUse when another process
  // holds it, Failed when the folder cannot be opened (error() says why).
  Attempt acquire(const std::string& folder);
  // Takes over the lock on `folder` that the program before the exec
  // handed over; when none was handed over for this folder, acquires it.
  // The variable is removed either way, so it goes no further.
  Attempt take_over(const std::string& folder);
  // Keeps the held lock open across the next exec and names it in the
  // environment; false (errno set) when it cannot be, or none is held.
  bool hand_over();
  void release();
  bool held() const { return fd_ >= 0; }
  // The errno of the last Failed.
  int error() const { return error_; }

  // Whether another process holds the lock on `folder`, looked up in the
  // system's table of locks (/proc/locks) without taking one, so that a
  // reader never keeps a program off the folder; false when that table
  // cannot be read.
  static bool held_by_another(const std::string& folder);

  // Why the lock on a folder could not be taken, in words for the user:
  // "the folder cannot be read: give its owner the right to read it".
  static std::string failure_words(int error);

 private:
  Attempt lock_descriptor(int fd);

  int fd_ = -1;
  int error_ = 0;
};

}  // namespace kivo::store
