// Temporary files a killed write left behind are removed at the next start,
// backup or year deletion; only names of exactly our own making go.
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "calendar/backup.h"
#include "calendar/delete_year.h"
#include "tests/support/files.h"
#include "tests/support/program_run.h"

namespace kivo::testing {
namespace {

struct Leftover {
  const char* name;  // in the data folder, or "A/..." on drive A
  bool removed;
};

// One name per rule: each of our targets, a journal, the drives, and the
// near misses that are someone else's.
constexpr Leftover kLeftovers[] = {
    {"KIVO.DAT.a1B2c3", true},
    {"KIVOPH.DAT.ZZZZZZ", true},
    {"KIVONEW.DAT.000000", true},
    {"KIVONEW.DAT.q1w2e3-journal", true},
    {"KIVONEW.DAT.q1w2e3-wal", true},
    {"KIVONEW.DAT.q1w2e3-shm", true},
    {"KIVONAME.Ab12Cd", true},
    {"A/KIVO93Q.02.x9Y8z7", true},
    {"B/KIVO99M.12.abcdef-journal", true},
    {"KIVO.DAT.a1B2c", false},    // five letters
    {"KIVO.DAT.a1B2c34", false},  // seven
    {"KIVO.DAT.a1-2c3", false},   // not all letters or digits
    {"KIVO.DATX.a1B2c3", false},  // another target
    {"notes.txt.a1B2c3", false},
    {"KIVO.BAK.a1B2c3", false},      // not a temporary of ours
    {"A/KIVO93X.02.x9Y8z7", false},  // no period code X
    {"A/KIVO93Q.02", false},         // a backup itself
    {"KIVO.DAT.a1B2c3-journalx", false},
    {"KIVO.DAT.a1B2c3-wal-shm", false},
};

void make_file(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  write_bytes(path, "left behind");
}

TEST(Leftovers, TheStartRemovesExactlyTheTemporariesOfOurOwnNames) {
  ProgramRun run;
  const std::string dir = run.dir().path().string();
  for (const Leftover& l : kLeftovers) make_file(dir + "/" + l.name);
  // A folder with a temporary's name is not a temporary.
  std::filesystem::create_directory(dir + "/KIVONAME.Qq1Ww2");

  EXPECT_FALSE(run.run(""));
  EXPECT_TRUE(on_front_menu(run.screen()));
  for (const Leftover& l : kLeftovers) {
    EXPECT_EQ(!std::filesystem::exists(dir + "/" + l.name), l.removed) << l.name;
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/KIVONAME.Qq1Ww2"));
}

TEST(Leftovers, ABackupRemovesThoseOfItsDrive) {
  ProgramRun run;
  const std::string dir = run.dir().path().string();
  run.store_day("930505", day_with_line(1, "A- Dentist"));
  make_file(dir + "/A/KIVO92M.01.k3j4h5");
  make_file(dir + "/A/KIVO93Q.02.k3j4h5-journal");
  make_file(dir + "/A/mine.txt");
  const auto period = calendar::BackupPeriod::make('A', "93", 'Q', "02");
  ASSERT_TRUE(period);
  calendar::CalendarFile calendar(run.calendar_path());
  ASSERT_TRUE(calendar.open().ok());
  EXPECT_EQ(calendar::make_backup(calendar, *period, period->host_path(dir)).result,
            calendar::BackupResult::Made);
  calendar.close();
  EXPECT_EQ(list_dir(dir + "/A"), (std::set<std::string>{"KIVO93Q.02", "mine.txt"}));
}

TEST(Leftovers, AYearDeletionRemovesThoseOfAnEarlierOne) {
  ProgramRun run;
  const std::string dir = run.dir().path().string();
  run.store_day("930505", day_with_line(1, "A- Dentist"));
  make_file(dir + "/KIVONEW.DAT.p0o9i8");
  make_file(dir + "/KIVONAME.p0o9i8");
  calendar::CalendarFile calendar(run.calendar_path());
  ASSERT_TRUE(calendar.open().ok());
  EXPECT_EQ(calendar::write_year_deletion(calendar, "94", dir).result, calendar::DeleteResult::Deleted);
  EXPECT_EQ(list_dir(dir), (std::set<std::string>{"KIVO.DAT", "KIVOPH.DAT", "KIVONEW.DAT", "KIVONAME"}));
}

}  // namespace
}  // namespace kivo::testing
