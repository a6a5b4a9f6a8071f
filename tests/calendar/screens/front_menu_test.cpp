// The front menu, the start-up and the ways the program ends, through the
// scripted keyboard.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/golden.h"
#include "tests/support/program_run.h"
#include "text/cp437.h"

namespace kivo::calendar {
namespace {

using term::Attr;
using testing::ProgramRun;

// The screen holds CP437 text, one byte to a cell, so line, col and count are in cells. The
// conversion to UTF-8 lets the box glyphs be compared with the literals in this source, where each
// takes several bytes.
std::string glyphs(const term::Screen& screen, int line, int col, int count) {
  return text::utf8_from_cp437(screen.text(line, col, count));
}

TEST(FrontMenu, LayoutForAFixedDate) {
  ProgramRun run("930505");
  run.terminal().keep_history(true);
  // False means the script ran out while the program still waited for a key. With an empty script
  // that is the first wait on the menu, so the checks below see the menu untouched.
  EXPECT_FALSE(run.run(""));
  const term::Screen& screen = run.screen();
  EXPECT_GOLDEN(screen, "front_menu/may_5_1993");

  EXPECT_EQ(glyphs(screen, 1, 17, 32), "▒░░░░░▒▓░▒▒▒▒:::::▒▒▒▒░▓▒░░░░░░▒");
  EXPECT_EQ(glyphs(screen, 2, 17, 32), "▒     ▒▓░   K I V O   ░▓▒      ▒");
  EXPECT_EQ(glyphs(screen, 3, 17, 32), "▒     ▒▓░▒▒▒▒:::::▒▒▒▒░▓▒      ▒");
  EXPECT_EQ(glyphs(screen, 4, 17, 1), "▒");
  EXPECT_EQ(glyphs(screen, 4, 48, 1), "▒");
  EXPECT_EQ(glyphs(screen, 5, 48, 1), "▒");
  // The empty std::string makes the + legal, as two string literals cannot be added. The row is 1
  // + 30 + 1 = 32 cells.
  EXPECT_EQ(glyphs(screen, 6, 17, 32), "▒" + std::string() + "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░" + "▒");
  EXPECT_EQ(screen.text(9, 23, 24), "Date: MAY 5, 1993       ");
  EXPECT_EQ(screen.text(10, 24, 14), "Day: WEDNESDAY");
  const char* items[] = {"Review this date", "Review this week", "Change the date", "Phone numbers.",
                         "EXIT \"KIVO\""};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(screen.text(12 + i, 21, 16).substr(0, std::string(items[i]).size()), items[i]);
  EXPECT_EQ(screen.text(12, 17, 3), "==>");
  EXPECT_EQ(screen.cursor_line(), 12);
  EXPECT_EQ(screen.cursor_col(), 17);
  EXPECT_EQ(screen.text(25, 10, 55), "Hit F8 for backup/retrieval....Hit F9 to delete a year.");
  // The text starts in column 10, so F8 falls on columns 14 and 15 and F9, 35 cells on, on columns
  // 45 and 46.
  EXPECT_EQ(screen.at(25, 14).attr, Attr::Attention);
  EXPECT_EQ(screen.at(25, 15).attr, Attr::Attention);
  EXPECT_EQ(screen.at(25, 45).attr, Attr::Attention);
  EXPECT_EQ(screen.at(25, 46).attr, Attr::Attention);
  EXPECT_EQ(screen.at(25, 10).attr, Attr::Normal);
  for (int line : {7, 8, 11}) EXPECT_EQ(screen.line_text(line), std::string(80, ' ')) << line;
}

TEST(FrontMenu, ExitByWrappingTheArrowUpEndsWithACleanScreen) {
  ProgramRun run("930505");
  EXPECT_TRUE(run.run("{PGUP}{ENTER}"));
  EXPECT_EQ(run.session().exit_status, 0);
  EXPECT_EQ(run.screen(), term::Screen());
  EXPECT_FALSE(run.session().calendar.is_open());
}

TEST(FrontMenu, EveryChoosingKeyTakesTheItemUnderTheArrow) {
  for (const char* key : {"{ENTER}", "{ESC}", "{F1}", "{F7}", "{F10}"}) {
    ProgramRun run("930505");
    EXPECT_TRUE(run.run(std::string("{PGDN}{PGDN}{PGDN}{PGDN}") + key)) << key << " chooses EXIT";
  }
}

TEST(FrontMenu, ReturnsWithTheArrowOnTheFirstItemAfterAFeature) {
  ProgramRun run("930505");
  run.terminal().keep_history(true);
  // Open the day recorder, leave it, and look at the menu again.
  EXPECT_FALSE(run.run("{ENTER}{ESC}"));
  EXPECT_EQ(run.screen().text(12, 17, 3), "==>");
  // The date is compared with its padding to 18 cells, so leftovers of a longer date would show.
  EXPECT_EQ(run.screen().text(9, 29, 18), "MAY 5, 1993       ");
}

TEST(StartUp, TheClockOfAnotherCenturyKeepsItsYearDigits) {
  ProgramRun run("261224");
  EXPECT_FALSE(run.run(""));
  EXPECT_EQ(run.screen().text(9, 29, 18), "DECEMBER 24, 1926 ");
  // The clock gives year, month, day (261224), while the working date is held as month, day, year.
  EXPECT_EQ(run.session().dates.working, "122426");
}

// A clock date of day 00 has no day of the year: the day error, one key,
// and the end with the calendar file closed and the screen cleared.
TEST(StartUp, ADateOutsideTheYearShowsTheDayErrorAndEnds) {
  ProgramRun run("900100");
  run.terminal().keep_history(true);
  EXPECT_TRUE(run.run("x{F3}"));
  // The end of the program clears the screen, so the error can be seen only in the history, as it
  // stood before the first key.
  const term::Screen& error = run.terminal().screen_before_key(0);
  EXPECT_EQ(error.text(20, 1, 80), "DAY ERROR=00000" + std::string(65, ' '));
  EXPECT_EQ(error.at(20, 1).attr, Attr::Normal);
  EXPECT_EQ(error.at(20, 11).attr, Attr::Normal);
  EXPECT_EQ(error.cursor_line(), 20);
  EXPECT_EQ(error.cursor_col(), 80);
  EXPECT_EQ(run.terminal().keys_read(), 2u) << "one read, ended by F3; no menu after it";
  EXPECT_EQ(run.screen(), term::Screen());
  EXPECT_FALSE(run.session().calendar.is_open());
  EXPECT_EQ(run.session().exit_status, 0);
}

TEST(StartUp, WithoutTheCalendarFileOnlyTheErrorScreenShows) {
  ProgramRun run("930505", /*make_files=*/false);
  run.terminal().keep_history(true);
  EXPECT_TRUE(run.run("x{ENTER}"));
  const term::Screen& error = run.terminal().screen_before_key(0);
  EXPECT_GOLDEN(error, "front_menu/calendar_file_error");
  EXPECT_EQ(error.text(6, 11, 52), "Calendar file hurt. Run DAYMEND to fix. Hit [ENTER]!");
  // The message starts in column 11, which puts DAYMEND on columns 35 to 41 and the E of ENTER,
  // where the cursor waits, on column 56.
  for (int col = 35; col < 42; ++col) EXPECT_EQ(error.at(6, col).attr, Attr::Attention) << col;
  EXPECT_EQ(error.at(6, 34).attr, Attr::Normal);
  EXPECT_EQ(error.at(6, 56).attr, Attr::Attention);
  EXPECT_EQ(error.cursor_line(), 6);
  EXPECT_EQ(error.cursor_col(), 56);
  EXPECT_EQ(run.terminal().keys_read(), 2u) << "one read, ended by Enter; no menu after it";
  EXPECT_EQ(run.screen(), term::Screen());
  EXPECT_EQ(run.session().exit_status, 0);
  EXPECT_FALSE(std::filesystem::exists(run.calendar_path())) << "the program never creates the file";
}

TEST(StartUp, AnyKeyEndsTheErrorScreen) {
  // Each script holds a single key, so one that did not end the screen would leave the program
  // waiting and give false. A plain letter is different: the x in the test above is read without
  // ending it.
  for (const char* key : {"{ESC}", "{F5}", "{PGDN}"}) {
    ProgramRun run("930505", /*make_files=*/false);
    EXPECT_TRUE(run.run(key)) << key;
  }
}

}  // namespace
}  // namespace kivo::calendar
