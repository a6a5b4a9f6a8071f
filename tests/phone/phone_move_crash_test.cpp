// A move in the directory (a change of name that changes the key) killed at
// each write, sync and unlink it makes, one system call at a time: after
// every kill the file passes SQLite's integrity check and exactly one of the
// old and the new entry stands, beside the untouched neighbour.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "phone/phone_file.h"
#include "tests/support/phone_fixture.h"
#include "tests/support/temp_dir.h"

namespace kivo::phone::test {
namespace {

namespace fs = std::filesystem;

bool have_strace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

// Runs the child under strace, killed at the `when`-th call of `syscall`;
// returns the wait status of strace, which ends as its tracee ends.
int run_child_killed_at(const std::string& child, const std::string& file, const std::string& syscall,
                        int when) {
  const std::string inject = "inject=" + syscall + ":signal=KILL:when=" + std::to_string(when);
  const std::string trace = "trace=" + syscall;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // LeakSanitizer cannot run under a tracer.
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    ::execlp("strace", "strace", "-f", "-qq", "-o", "/dev/null", "-e", trace.c_str(), "-e", inject.c_str(),
             child.c_str(), file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// Read-write, so that a journal left by the kill is rolled back first.
std::string integrity(const std::string& path) {
  sqlite3* db = nullptr;
  std::string result = "cannot open";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return result;
}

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
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  const char* bin = std::getenv("KIVO_BIN_DIR");
  ASSERT_NE(bin, nullptr) << "KIVO_BIN_DIR is not set";
  const std::string child = std::string(bin) + "/move_crash_child";
  ASSERT_TRUE(fs::exists(child));

  const PhoneRecord john = entry("SMITH", "JOHN SMITHSON", "555-0001", "WORK");
  const PhoneRecord mary = entry("SMITH", "MARY SMITH", "555-0002", "HOME");
  PhoneRecord jack = john;
  jack.key = make_key(john.locater(), platform::fit("JACK SMITHSON", kNameWidth));
  jack.name = platform::fit("JACK SMITHSON", kNameWidth);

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
  for (const char* syscall : {"pwrite64", "write", "fdatasync", "fsync", "unlink", "ftruncate"}) {
    for (int when = 1;; ++when) {
      SCOPED_TRACE(std::string(syscall) + " #" + std::to_string(when));
      fs::remove(path + "-journal");
      fs::copy_file(seeded, path, fs::copy_options::overwrite_existing);
      const int status = run_child_killed_at(child, path, syscall, when);
      const bool killed = (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
                          (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL);
      if (!killed) {
        // The call was not reached: the move ran to its end.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_EQ(all_records(path), (std::vector<PhoneRecord>{jack, mary}));
        break;
      }
      ++kills;
      ASSERT_LT(when, 200) << "the child never finished";
      EXPECT_EQ(integrity(path), "ok");
      const std::vector<PhoneRecord> after = all_records(path);
      const bool old_stands = after == std::vector<PhoneRecord>{john, mary};
      const bool new_stands = after == std::vector<PhoneRecord>{jack, mary};
      EXPECT_TRUE(old_stands || new_stands) << after.size() << " entries";
    }
  }
  EXPECT_GT(kills, 10);
  RecordProperty("kills", kills);
  std::printf("move killed at %d system calls\n", kills);
}

}  // namespace
}  // namespace kivo::phone::test
