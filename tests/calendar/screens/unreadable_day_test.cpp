// A day whose record is in the file but cannot be read (a record of the
// wrong length, a read error of the disk) is never taken for an empty day:
// the day recorder says so and will not store over it, the week grid marks
// it, and a retrieval leaves it alone.

#include <sqlite3.h>

#include <string>

#include <gtest/gtest.h>

#include "calendar/backup.h"
#include "calendar/calendar_file.h"
#include "store/line_file.h"
#include "term/field.h"
#include "tests/support/failing_vfs.h"
#include "tests/support/golden.h"
#include "tests/support/program_run.h"

namespace kivo::testing {
namespace {

using term::Attr;

constexpr const char* kOpenDay = "{ENTER}";
constexpr const char* kReviewWeek = "{PGDN}{ENTER}";
constexpr const char* kUnreadable =
    "DAY ON FILE UNREADABLE: RUN DAYMEND. F1 WILL NOT RECORD OVER IT. HIT [ENTER]";
constexpr const char* kRefused =
    "F1 REFUSED: THE DAY ON FILE IS UNREADABLE; IT IS KEPT. RUN DAYMEND. HIT [ENTER]";

void sql(const std::string& path, const std::string& statement) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// The stored bytes of the day `key`, read past the keyed file.
std::string raw_record(const std::string& path, const std::string& key) {
  sqlite3* db = nullptr;
  std::string bytes = "none";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT r FROM records WHERE k = CAST(?1 AS BLOB)", -1, &stmt, nullptr) ==
        SQLITE_OK) {
      sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(stmt) == SQLITE_ROW) {
        bytes.assign(static_cast<const char*>(sqlite3_column_blob(stmt, 0)),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
      }
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return bytes;
}

// Stores `key` with a line, then cuts its record short behind the keyed
// file's back, as a damaged file would hold it.
void store_short_day(ProgramRun& run, const std::string& key) {
  run.store_day(key, day_with_line(33, "A- Dentist"));
  sql(run.calendar_path(), "UPDATE records SET r = substr(r, 1, 100) WHERE k = CAST('" + key + "' AS BLOB)");
}

TEST(UnreadableDay, TheDayRecorderSaysSoAndRefusesToStoreOverIt) {
  ProgramRun run("930505");
  store_short_day(run, "930505");
  const std::string before = raw_record(run.calendar_path(), "930505");
  ASSERT_EQ(before.size(), 100u);
  run.terminal().keep_history(true);
  EXPECT_FALSE(run.run(std::string(kOpenDay) + "{ENTER}A- Lunch{F1}{ENTER}{ESC}"));

  const term::Screen& told = run.terminal().screen_before_key(1);
  EXPECT_GOLDEN(told, "day_recorder/day_unreadable");
  EXPECT_EQ(told.text(25, 1, 76), kUnreadable);
  EXPECT_EQ(told.at(25, 1).attr, Attr::Attention);
  EXPECT_EQ(told.cursor_col(), 71);
  // After Enter the page is there to type on, the hint back on line 25.
  const term::Screen& page = run.terminal().screen_before_key(2);
  EXPECT_EQ(page.text(25, 22, 17), "F10 key for HELP!");
  EXPECT_EQ(page.cursor_line(), 3);

  const term::Screen& refused = run.terminal().screen_before_key(11);
  EXPECT_GOLDEN(refused, "day_recorder/store_refused");
  EXPECT_EQ(refused.text(25, 1, 79), kRefused);
  EXPECT_EQ(refused.text(3, 18, 8), "A- Lunch");
  EXPECT_TRUE(on_front_menu(run.screen()));
  EXPECT_EQ(raw_record(run.calendar_path(), "930505"), before);
}

TEST(UnreadableDay, TheWeekGridMarksTheDayInsteadOfShowingItEmpty) {
  ProgramRun run("930505");
  run.store_day("930503", day_with_line(37, "A- Standup"));
  store_short_day(run, "930505");
  EXPECT_FALSE(run.run(kReviewWeek));
  const term::Screen& grid = run.screen();
  EXPECT_GOLDEN(grid, "week/grid_unreadable");
  EXPECT_EQ(grid.text(6, 63, 18), " ?? = Not readable");
  EXPECT_EQ(grid.at(6, 64).attr, Attr::Attention);
  EXPECT_EQ(grid.text(7, 63, 18), " Run DAYMEND      ") << "the cure, on the free line below";
  EXPECT_EQ(grid.at(7, 65).attr, Attr::Attention);
  // Wednesday (column 4) carries the mark in every hour; Monday is read.
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(grid.text(row, 30, 2), "??") << "hour row " << row;
  EXPECT_EQ(grid.text(10, 16, 2), "\x0F ");
  EXPECT_EQ(grid.text(10, 23, 2), "  ");
}

TEST(UnreadableDay, ARetrievalLeavesTheDayAloneAndCountsItsLines) {
  ProgramRun run("930505");
  store_short_day(run, "930505");
  const std::string before = raw_record(run.calendar_path(), "930505");
  const std::string backup = run.dir().file("KIVO93Q.02");
  {
    store::LineFileWriter out(backup, calendar::kBackupRecordLength);
    ASSERT_TRUE(out.open().ok());
    ASSERT_TRUE(out.write("9305051Q" + text::fit("A- From the backup", 1280)).ok());
    ASSERT_TRUE(out.write("9305061Q" + text::fit("A- Next day", 1280)).ok());
    ASSERT_TRUE(out.commit().ok());
  }
  calendar::CalendarFile calendar(run.calendar_path());
  ASSERT_TRUE(calendar.open().ok());
  const calendar::RetrieveOutcome outcome = calendar::retrieve_backup(calendar, backup);
  calendar.close();
  EXPECT_EQ(outcome.unreadable, 1u);
  EXPECT_EQ(outcome.restored, 1u);
  EXPECT_EQ(outcome.write_failures, 0u);
  EXPECT_EQ(raw_record(run.calendar_path(), "930505"), before);
  EXPECT_EQ(run.stored_day("930506"), day_with_line(1, "A- Next day"));
}

// --- a read error of the disk ------------------------------------------------

TEST(UnreadableDay, AReadErrorIsReportedLikeADamagedRecord) {
  ProgramRun run("930505");
  run.store_day("930505", day_with_line(33, "A- Dentist"));
  const std::string before = raw_record(run.calendar_path(), "930505");

  FailingVfs vfs;
  run.terminal().keep_history(true);
  // On the front menu: another program's store changes the file, so the
  // calendar must read the day's page again, and from then on it cannot.
  run.terminal().when_reading(0, [&] {
    run.store_day("930601", day_with_line(1, "elsewhere"));
    // Reads of the calendar fail (as EIO would) past its first two pages,
    // the header and the file's own table.
    vfs.fail_reads([](std::string_view file, long long offset) {
      return file.ends_with("/KIVO.DAT") && offset >= 2LL * 8192;
    });
  });
  run.terminal().when_reading(3, [&] { vfs.fail_reads({}); });
  const bool ended = run.run(std::string(kOpenDay) + "{ENTER}x{F1}{ENTER}{ESC}");

  EXPECT_FALSE(ended);
  EXPECT_EQ(run.terminal().screen_before_key(1).text(25, 1, 76), kUnreadable);
  EXPECT_EQ(run.terminal().screen_before_key(4).text(25, 1, 79), kRefused);
  EXPECT_EQ(raw_record(run.calendar_path(), "930505"), before);
  EXPECT_EQ(run.stored_day("930505"), day_with_line(33, "A- Dentist"));
}

}  // namespace
}  // namespace kivo::testing
