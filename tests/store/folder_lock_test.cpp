// The data folder's lock: one holder at a time, across processes, and gone
// with the process that held it.
#include "store/folder_lock.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace kivo::store {
namespace {

using kivo::testing::TempDir;

// What a fresh process gets when it asks for the lock.
FolderLock::Attempt acquire_in_child(const std::string& folder) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    FolderLock lock;
    ::_exit(static_cast<int>(lock.acquire(folder)));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return static_cast<FolderLock::Attempt>(WEXITSTATUS(status));
}

TEST(FolderLockTest, OneHolderAtATimeAndFreeAgainWhenReleased) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  FolderLock lock;
  ASSERT_EQ(lock.acquire(dir.path().string()), FolderLock::Attempt::Held);
  EXPECT_TRUE(lock.held());
  EXPECT_EQ(acquire_in_child(dir.path().string()), FolderLock::Attempt::InUse);
  FolderLock second;
  EXPECT_EQ(second.acquire(dir.path().string()), FolderLock::Attempt::InUse) << "even in the same process";

  FolderLock moved = std::move(lock);
  // The moved-from lock is looked at on purpose: it must hold nothing.
  EXPECT_FALSE(lock.held());  // NOLINT(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
  EXPECT_EQ(acquire_in_child(dir.path().string()), FolderLock::Attempt::InUse);
  moved.release();
  EXPECT_EQ(acquire_in_child(dir.path().string()), FolderLock::Attempt::Held);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "the lock leaves no file behind";
}

TEST(FolderLockTest, AKilledHolderLeavesNoStaleLock) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    FolderLock lock;
    const char held = lock.acquire(dir.path().string()) == FolderLock::Attempt::Held ? 'y' : 'n';
    (void)!::write(ready[1], &held, 1);
    ::pause();
    ::_exit(0);
  }
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, 'y');
  EXPECT_EQ(acquire_in_child(dir.path().string()), FolderLock::Attempt::InUse);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(acquire_in_child(dir.path().string()), FolderLock::Attempt::Held);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(FolderLockTest, AMissingFolderFails) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  FolderLock lock;
  EXPECT_EQ(lock.acquire(dir.file("none")), FolderLock::Attempt::Failed);
  EXPECT_FALSE(lock.held());
  EXPECT_EQ(lock.error(), ENOENT);
  EXPECT_EQ(FolderLock::failure_words(lock.error()), "the folder does not exist");
}

// A folder that cannot be read (mode 0333) cannot be opened to be locked;
// the reason is kept for the message. Root reads every folder, so the
// check runs as "nobody" then.
TEST(FolderLockTest, AFolderThatCannotBeReadFailsWithItsReason) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string folder = dir.file("x");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  ASSERT_EQ(::chmod(folder.c_str(), 0333), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    constexpr uid_t kNobody = 65534;
    if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(99);
    FolderLock lock;
    const bool failed = lock.acquire(folder) == FolderLock::Attempt::Failed && !lock.held();
    ::_exit(failed && lock.error() == EACCES ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 99) GTEST_SKIP() << "cannot run as nobody";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(FolderLock::failure_words(EACCES).find("cannot be read"), std::string::npos);
}

// A lock handed over stays held across the exec: the program started in
// the holder's place has it, and no other program gets it in between.
TEST(FolderLockTest, AHandedOverLockStaysHeldAcrossTheExec) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    FolderLock lock;
    if (lock.acquire(dir.path().string()) != FolderLock::Attempt::Held || !lock.hand_over()) ::_exit(1);
    // The descriptor of the pipe goes with the exec too: its end says the
    // new program runs.
    const std::string command = "echo x >&" + std::to_string(ready[1]) + "; exec sleep 30";
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(1);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(acquire_in_child(dir.path().string()), FolderLock::Attempt::InUse);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(acquire_in_child(dir.path().string()), FolderLock::Attempt::Held);
}

// The receiver takes over the descriptor named in the environment when it
// is the folder's own, and acquires the lock afresh otherwise; the name
// goes no further either way.
TEST(FolderLockTest, TakeOverUsesTheHandedDescriptorOfTheSameFolderOnly) {
  TempDir dir;
  TempDir other;
  ASSERT_TRUE(dir.ok() && other.ok());
  const std::string folder = dir.path().string();
  {
    FolderLock giver;
    ASSERT_EQ(giver.acquire(folder), FolderLock::Attempt::Held);
    ASSERT_TRUE(giver.hand_over());
    EXPECT_FALSE(giver.held());
    ASSERT_NE(std::getenv(kHandedLockVariable), nullptr);
    FolderLock taker;
    EXPECT_EQ(taker.take_over(folder), FolderLock::Attempt::Held);
    EXPECT_EQ(std::getenv(kHandedLockVariable), nullptr);
    EXPECT_EQ(acquire_in_child(folder), FolderLock::Attempt::InUse);
    taker.release();
    EXPECT_EQ(acquire_in_child(folder), FolderLock::Attempt::Held) << "the handed descriptor is closed";
  }
  {
    // Handed over for another folder: this one is locked on its own, and
    // the other's descriptor is left as it is.
    FolderLock giver;
    ASSERT_EQ(giver.acquire(other.path().string()), FolderLock::Attempt::Held);
    ASSERT_TRUE(giver.hand_over());
    const int handed = std::atoi(std::getenv(kHandedLockVariable));
    FolderLock taker;
    EXPECT_EQ(taker.take_over(folder), FolderLock::Attempt::Held);
    EXPECT_EQ(std::getenv(kHandedLockVariable), nullptr);
    EXPECT_EQ(acquire_in_child(other.path().string()), FolderLock::Attempt::InUse);
    ::close(handed);
  }
  for (const char* value : {"", "x", "-1", "0", "99999", "3x"}) {
    ::setenv(kHandedLockVariable, value, 1);
    FolderLock taker;
    EXPECT_EQ(taker.take_over(folder), FolderLock::Attempt::Held) << value;
    EXPECT_EQ(std::getenv(kHandedLockVariable), nullptr) << value;
  }
}

}  // namespace
}  // namespace kivo::store
