// A KIVO.DAT that is a symbolic link to a calendar on another disk: a year
// deletion is refused with a word why, before anything is asked or written,
// and a switch found pending beside such a link is not made.
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "calendar/deletion_switch.h"
#include "store/line_file.h"
#include "term/field.h"
#include "tests/support/files.h"
#include "tests/support/golden.h"
#include "tests/support/program_run.h"

namespace kivo::testing {
namespace {

namespace fs = std::filesystem;

// Moves the run's calendar to `elsewhere` and leaves a link in its place.
std::string link_calendar(ProgramRun& run) {
  const std::string elsewhere = run.dir().file("other-disk");
  fs::create_directory(elsewhere);
  std::string target = elsewhere + "/KIVO.DAT";
  fs::rename(run.calendar_path(), target);
  fs::create_symlink(target, run.calendar_path());
  return target;
}

TEST(LinkedCalendar, AYearDeletionIsRefusedAndSaysWhy) {
  ProgramRun run("930505");
  run.store_day("940101", day_with_line(1, "A- New year"));
  const std::string target = link_calendar(run);
  const auto before = read_bytes(target);
  run.terminal().keep_history(true);
  EXPECT_FALSE(run.run("{F9}{ENTER}"));

  const term::Screen& told = run.terminal().screen_before_key(1);
  EXPECT_GOLDEN(told, "delete_year/linked");
  EXPECT_EQ(told.text(10, 1, 75),
            "A YEAR CAN'T BE DELETED HERE: KIVO.DAT IS A SYMBOLIC LINK TO ANOTHER PLACE.");
  EXPECT_EQ(told.text(11, 1, 57), "KIVO.DAT IS UNCHANGED. HIT [ENTER] TO RETURN TO THE MENU.");
  EXPECT_EQ(told.cursor_line(), 11);
  EXPECT_EQ(told.cursor_col(), 29);
  EXPECT_TRUE(on_front_menu(run.screen()));
  EXPECT_TRUE(fs::is_symlink(run.calendar_path()));
  EXPECT_EQ(read_bytes(target), before);
  EXPECT_EQ(list_dir(run.dir().path().string()),
            (std::set<std::string>{"KIVO.DAT", "KIVOPH.DAT", "other-disk"}));
}

TEST(LinkedCalendar, APendingSwitchBesideALinkIsNotMade) {
  ProgramRun run("930505");
  const std::string dir = run.dir().path().string();
  fs::copy_file(run.calendar_path(), dir + "/KIVONEW.DAT");
  {
    store::LineFileWriter marker(dir + "/KIVONAME", calendar::kMarkerRecordLength);
    ASSERT_TRUE(marker.open().ok());
    ASSERT_TRUE(marker.write(calendar::kMarkerText).ok());
    ASSERT_TRUE(marker.commit().ok());
  }
  const std::string target = link_calendar(run);
  const auto names = list_dir(dir);

  const calendar::SwitchReport report = calendar::finish_deletion(dir);
  EXPECT_EQ(report.result, calendar::SwitchResult::Failed);
  EXPECT_NE(report.detail.find("symbolic link"), std::string::npos) << report.detail;
  EXPECT_TRUE(fs::is_symlink(run.calendar_path()));
  EXPECT_EQ(fs::read_symlink(run.calendar_path()), target);
  EXPECT_EQ(list_dir(dir), names);
}

}  // namespace
}  // namespace kivo::testing
