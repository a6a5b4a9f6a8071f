// A move in the directory (a change of name that changes the key) killed at
// each write, sync and unlink it makes, one system call at a time: after
// every kill the calendar starts as the README starts it and opens the
// directory, the file passes SQLite's integrity check and exactly one of
// the old and the new entry stands, beside the untouched neighbour.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "phone/phone_file.h"
#include "tests/support/crash_run.h"
#include "tests/support/documented_start.h"
#include "tests/support/phone_fixture.h"
#include "tests/support/temp_dir.h"

namespace kivo::phone::test {
namespace {

namespace fs = std::filesystem;

std::vector<PhoneRecord> all_records(const std::string& path) {
  std::vector<PhoneRecord> out;
  PhoneFile file(path);
  if (!file.open().ok()) return out;
  for (PhoneRecord r = file.find_at_or_after(std::string(kKeyWidth, ' ')); r.found(); r = file.read_next()) {
    out.push_back(r);
  }
  file.close();
  return out;
}

TEST(PhoneMoveCrashTest, AKillAtAnyWriteLeavesExactlyOneOfTheTwoEntries) {
  if (!kivo::testing::have_strace()) GTEST_SKIP() << "strace is not installed";
  const char* bin = std::getenv("KIVO_BIN_DIR");
  ASSERT_NE(bin, nullptr) << "KIVO_BIN_DIR is not set";
  const std::string child = std::string(bin) + "/move_crash_child";
  ASSERT_TRUE(fs::exists(child));

  const PhoneRecord john = entry("SMITH", "JOHN SMITHSON", "555-0001", "WORK");
  const PhoneRecord mary = entry("SMITH", "MARY SMITH", "555-0002", "HOME");
  PhoneRecord jack = john;
  jack.key = make_key(john.locater(), text::fit("JACK SMITHSON", kNameWidth));
  jack.name = text::fit("JACK SMITHSON", kNameWidth);

  testing::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string seeded = dir.file("seeded.DAT");
  ASSERT_TRUE(PhoneFile::create_if_missing(seeded).ok());
  {
    PhoneFile file(seeded);
    ASSERT_TRUE(file.open().ok());
    ASSERT_TRUE(file.write(john).ok());
    ASSERT_TRUE(file.write(mary).ok());
    file.close();
  }
  const std::string path = dir.file("KIVOPH.DAT");

  int kills = 0;
  kivo::testing::StartTally starts;
  for (const char* syscall : {"pwrite64", "write", "fdatasync", "fsync", "unlink", "ftruncate"}) {
    for (int when = 1;; ++when) {
      SCOPED_TRACE(std::string(syscall) + " #" + std::to_string(when));
      fs::remove(path + "-journal");
      fs::copy_file(seeded, path, fs::copy_options::overwrite_existing);
      const int status = kivo::testing::run_killed_at({child, path}, syscall, when);
      if (!kivo::testing::killed(status)) {
        // The call was not reached: the move ran to its end.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_EQ(all_records(path), (std::vector<PhoneRecord>{jack, mary}));
        break;
      }
      ++kills;
      ASSERT_LT(when, 200) << "the child never finished";
      const kivo::testing::DocumentedStart start = kivo::testing::start_as_documented(dir.path().string());
      starts.add(start);
      EXPECT_TRUE(start.as_documented()) << start.describe();
      EXPECT_EQ(start.directory, kivo::testing::DocumentedStart::Directory::Menu) << start.describe();
      EXPECT_EQ(kivo::testing::integrity(path), "ok");
      const std::vector<PhoneRecord> after = all_records(path);
      const bool old_stands = after == std::vector<PhoneRecord>{john, mary};
      const bool new_stands = after == std::vector<PhoneRecord>{jack, mary};
      EXPECT_TRUE(old_stands || new_stands) << after.size() << " entries";
    }
  }
  EXPECT_GT(kills, 10);
  RecordProperty("kills", kills);
  std::printf("move killed at %d system calls; %s\n", kills, starts.str().c_str());
}

}  // namespace
}  // namespace kivo::phone::test
