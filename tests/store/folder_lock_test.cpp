// The data folder's lock: one holder at a time, across processes, and gone
// with the process that held it.
#include "store/folder_lock.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace kivo::store {
namespace {

using kivo::testing::TempDir;

// What a fresh process gets when it asks for the lock.
FolderLock::Result acquire_in_child(const std::string& folder) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    FolderLock lock;
    ::_exit(static_cast<int>(lock.acquire(folder)));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return static_cast<FolderLock::Result>(WEXITSTATUS(status));
}

TEST(FolderLockTest, OneHolderAtATimeAndFreeAgainWhenReleased) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  FolderLock lock;
  ASSERT_EQ(lock.acquire(dir.path().string()), FolderLock::Result::Held);
  EXPECT_TRUE(lock.held());
  EXPECT_EQ(acquire_in_child(dir.path().string()), FolderLock::Result::InUse);
  FolderLock second;
  EXPECT_EQ(second.acquire(dir.path().string()), FolderLock::Result::InUse) << "even in the same process";

  FolderLock moved = std::move(lock);
  // The moved-from lock is looked at on purpose: it must hold nothing.
  EXPECT_FALSE(lock.held());  // NOLINT(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
  EXPECT_EQ(acquire_in_child(dir.path().string()), FolderLock::Result::InUse);
  moved.release();
  EXPECT_EQ(acquire_in_child(dir.path().string()), FolderLock::Result::Held);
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
    const char held = lock.acquire(dir.path().string()) == FolderLock::Result::Held ? 'y' : 'n';
    (void)!::write(ready[1], &held, 1);
    ::pause();
    ::_exit(0);
  }
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, 'y');
  EXPECT_EQ(acquire_in_child(dir.path().string()), FolderLock::Result::InUse);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(acquire_in_child(dir.path().string()), FolderLock::Result::Held);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(FolderLockTest, AMissingFolderFails) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  FolderLock lock;
  EXPECT_EQ(lock.acquire(dir.file("none")), FolderLock::Result::Failed);
  EXPECT_FALSE(lock.held());
}

}  // namespace
}  // namespace kivo::store
