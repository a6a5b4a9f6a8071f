// The durable-file calls: where a path's directory is, what removing a
// missing file means, and that a file put in place is whole or not there,
// with the older file kept whole when the new one cannot be finished.
#include "store/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/files.h"

namespace kivo::store {
namespace {

// The errno a call failed with, 0 when it is done.
template <typename T>
int error_of(const base::SysResult<T>& result) {
  return result.ok() ? 0 : result.cause().number;
}

using kivo::testing::kKiB;
using kivo::testing::list_dir;
using kivo::testing::read_bytes;
using kivo::testing::SmallTmpfs;
using kivo::testing::TempDir;
using kivo::testing::write_bytes;

// Paths with no slash give "." so that the result can be opened as a directory. "/KIVO.DAT" is the
// edge case: the text before its last slash is empty, yet the answer must be "/", not "" or ".".
TEST(DurableFileTest, DirectoryOfAPath) {
  const struct {
    const char* path;
    const char* dir;
  } cases[] = {
      {"KIVO.DAT", "."},
      {"./KIVO.DAT", "."},
      {"/KIVO.DAT", "/"},
      {"data/KIVO.DAT", "data"},
      {"/var/kivo/A/KIVO93Q.02", "/var/kivo/A"},
  };
  for (const auto& c : cases) EXPECT_EQ(directory_of(c.path), c.dir) << c.path;
}

TEST(DurableFileTest, SyncAndRemoveReportWhatWentWrong) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string file = dir.file("KIVONAME");
  write_bytes(file, "JUST DELETED\n");

  EXPECT_EQ(error_of(sync_file(file)), 0);
  EXPECT_EQ(error_of(sync_directory(dir.path().string())), 0);
  EXPECT_EQ(error_of(sync_directory("")), 0) << "the current directory";
  EXPECT_EQ(error_of(sync_file(dir.file("missing"))), ENOENT);
  EXPECT_EQ(error_of(sync_directory(dir.file("missing"))), ENOENT);
  // The path exists but is a regular file, so the error must be ENOTDIR, distinct from the ENOENT
  // of a missing path above.
  EXPECT_EQ(error_of(sync_directory(file)), ENOTDIR);

  EXPECT_EQ(error_of(remove_if_there(file)), 0);
  EXPECT_FALSE(read_bytes(file).has_value());
  // The same call runs again on the name just removed. Unlike sync_file, which reports ENOENT for
  // a missing file, removal treats it as done.
  EXPECT_EQ(error_of(remove_if_there(file)), 0) << "a file that is not there counts as removed";
  ASSERT_EQ(::mkdir(dir.file("A").c_str(), 0755), 0);
  EXPECT_NE(error_of(remove_if_there(dir.file("A"))), 0) << "a directory is not a file to remove";
}

TEST(DurableFileTest, TemporaryFileStandsBesideItsTargetWithTheUsualMode) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string target = dir.file("KIVO.DAT");
  // With a umask of 027 a file asked for with mode 0666 ends as 0640, the value checked below; a
  // plain mkstemp file would be 0600. The old mask is put back before any assertion can leave the
  // test, since the umask belongs to the whole process.
  const mode_t mask = ::umask(027);
  const SysResult<TempFile> one = create_temp_beside(target);
  const SysResult<TempFile> two = create_temp_beside(target);
  ::umask(mask);
  ASSERT_TRUE(one.ok());
  ASSERT_TRUE(two.ok());
  const std::string first = one->path, second = two->path;
  const int fd1 = one->fd, fd2 = two->fd;
  EXPECT_NE(first, second);
  EXPECT_EQ(directory_of(first), dir.path().string());
  // rfind with position 0 can match only at the start, so this is a prefix test: the temporary
  // name is the target's name, a dot and more.
  EXPECT_EQ(first.rfind(target + ".", 0), 0u) << first;
  struct stat info {};
  ASSERT_EQ(::fstat(fd1, &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  ASSERT_EQ(error_of(write_all(fd1, "NEW CALENDAR")), 0);
  EXPECT_EQ(error_of(sync_and_close(fd1)), 0);
  EXPECT_EQ(error_of(sync_and_close(fd2)), 0);
  // fd2 was closed by the call before, and nothing has been opened since that could reuse its
  // number, so the descriptor is surely invalid here.
  EXPECT_EQ(error_of(sync_and_close(fd2)), EBADF) << "a failed sync or close is reported";

  write_bytes(target, "OLD");
  ASSERT_EQ(error_of(rename_into_place(first, target)), 0);
  EXPECT_EQ(read_bytes(target), "NEW CALENDAR");
  // Only the first temporary file was renamed. The second stays under its own name, because
  // closing a temporary file does not remove it.
  EXPECT_EQ(list_dir(dir.path().string()),
            (std::set<std::string>{"KIVO.DAT", std::filesystem::path(second).filename().string()}));
}

TEST(DurableFileTest, AFailedRenameRemovesTheTemporaryFileAndKeepsTheTarget) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  // A directory that is not empty cannot be replaced by a file.
  const std::string target = dir.file("KIVO.DAT");
  ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
  write_bytes(target + "/inside", "x");
  const std::string temp = dir.file("KIVO.DAT.tmp");
  write_bytes(temp, "NEW");
  EXPECT_NE(error_of(rename_into_place(temp, target)), 0);
  // The temporary name is gone although the rename failed, so the caller has nothing to clean up.
  EXPECT_EQ(list_dir(dir.path().string()), std::set<std::string>{"KIVO.DAT"});
  EXPECT_EQ(read_bytes(target + "/inside"), "x");
}

TEST(DurableFileTest, CopyIntoPlaceCopiesEveryByte) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  // Longer than one read of the copy, and not a multiple of it.
  std::string bytes;
  // As 7 is odd, i * 7 % 256 runs through all 256 byte values, zero included, before it repeats.
  // The length 200,003 is 781 * 256 + 67, so the last run is a partial one.
  for (int i = 0; i < 200'003; ++i) bytes.push_back(static_cast<char>(i * 7 % 256));
  const std::string from = dir.file("KIVO.DAT");
  write_bytes(from, bytes);
  const std::string to = dir.file("KIVO.BAK");
  write_bytes(to, "AN OLDER BACKUP");
  ASSERT_EQ(error_of(copy_into_place(from, to, dir.file("KIVO.BAK.tmp"))), 0);
  EXPECT_EQ(read_bytes(to), bytes);
  EXPECT_EQ(list_dir(dir.path().string()), (std::set<std::string>{"KIVO.BAK", "KIVO.DAT"}));

  // The source is missing, so the copy must fail before it touches the target and leave no
  // temporary file.
  EXPECT_EQ(error_of(copy_into_place(dir.file("missing"), to, dir.file("KIVO.BAK.tmp"))), ENOENT);
  EXPECT_EQ(read_bytes(to), bytes);
  EXPECT_EQ(list_dir(dir.path().string()), (std::set<std::string>{"KIVO.BAK", "KIVO.DAT"}));
}

TEST(DurableFileTest, ACopyThatDoesNotFitLeavesTheOlderFileWhole) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  SmallTmpfs small(dir, 64 * kKiB);
  if (!small.ok()) GTEST_SKIP() << "cannot mount a small tmpfs here";
  const std::string from = dir.file("KIVO.DAT");
  // The source is four times the size of the small file system and lies outside it, so space runs
  // out while the copy is being written.
  write_bytes(from, std::string(256 * kKiB, 'D'));
  const std::string to = small.file("KIVO.BAK");
  write_bytes(to, "AN OLDER BACKUP");
  // The temporary file is on the same file system as the target, since a rename cannot cross file
  // systems; that is why the full disk hits the temporary file and not the older backup.
  EXPECT_EQ(error_of(copy_into_place(from, to, small.file("KIVO.BAK.tmp"))), ENOSPC);
  EXPECT_EQ(read_bytes(to), "AN OLDER BACKUP");
  EXPECT_EQ(list_dir(small.path()), std::set<std::string>{"KIVO.BAK"});
}

}  // namespace
}  // namespace kivo::store
