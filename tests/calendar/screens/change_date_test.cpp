// Changing the date through the scripted keyboard: the month list and its
// arrow, the day check against the month and the year before the change,
// the year prompt, digits-only typing and the front menu that follows.
#include <gtest/gtest.h>

#include <string>

#include "term/field.h"
#include "tests/support/golden.h"
#include "tests/support/program_run.h"
#include "text/cp437.h"

namespace kivo::calendar {
namespace {

using term::Attr;
using testing::on_front_menu;
using testing::ProgramRun;

constexpr const char* kChangeDate = "{PGDN}{PGDN}{ENTER}";  // the third item of the front menu

// The date text and day name the front menu shows.
std::string menu_date(const term::Screen& screen) { return screen.text(9, 29, 18); }
// Both helpers cut a fixed width, so expected texts carry their trailing blanks: 18 columns hold
// SEPTEMBER 30, 1999 and 9 hold WEDNESDAY, while FRIDAY needs three blanks after it.
std::string menu_day(const term::Screen& screen) { return screen.text(10, 29, 9); }

TEST(ChangeDate, MonthListStartsOnTheWorkingMonth) {
  ProgramRun run("930505");
  EXPECT_FALSE(run.run(kChangeDate));
  const term::Screen& screen = run.screen();
  EXPECT_GOLDEN(screen, "change_date/month_list");
  EXPECT_EQ(text::utf8_from_cp437(screen.text(1, 17, 32)), "▒░░░░░▒▓░▒▒▒▒:::::▒▒▒▒░▓▒░░░░░░▒")
      << "the title box stays";
  for (int m = 0; m < 12; ++m) EXPECT_EQ(screen.text(8 + m, 17, 9), kMonthNames[static_cast<std::size_t>(m)]);
  EXPECT_EQ(screen.text(12, 14, 3), "==>") << "on MAY";
  EXPECT_EQ(screen.at(12, 14).attr, Attr::Attention);
  EXPECT_EQ(screen.cursor_line(), 12);
  EXPECT_EQ(screen.cursor_col(), 14);
  EXPECT_EQ(screen.text(21, 14, 41), "==> PgUp or PgDn key moves Arrow selector");
  EXPECT_EQ(screen.at(21, 14).attr, Attr::Emphasis);
  EXPECT_EQ(screen.text(22, 18, 37), "ENTER key makes the selection choice.");
  EXPECT_EQ(screen.at(22, 18).attr, Attr::Attention);
  for (int line = 8; line <= 19; ++line) {
    EXPECT_EQ(screen.text(line, 26, 55), std::string(55, ' ')) << "the front menu is gone from line " << line;
  }
  for (int line : {20, 23, 24}) EXPECT_EQ(screen.line_text(line), std::string(80, ' ')) << line;
}

TEST(ChangeDate, ArrowWrapsAtBothEndsOfTheList) {
  struct Case {
    const char* today;
    const char* keys;
    int arrow_line;
  };
  const Case cases[] = {
      {"930105", "{PGUP}", 19},  // JANUARY up to DECEMBER
      {"931205", "{PGDN}", 8},   // DECEMBER down to JANUARY
      {"930505", "{PGDN}{PGDN}", 14},
  };
  for (const Case& c : cases) {
    ProgramRun run(c.today);
    EXPECT_FALSE(run.run(std::string(kChangeDate) + c.keys));
    EXPECT_EQ(run.screen().text(c.arrow_line, 14, 3), "==>") << c.today << c.keys;
    EXPECT_EQ(run.screen().cursor_line(), c.arrow_line) << c.today << c.keys;
  }
}

TEST(ChangeDate, DayAndYearPrompts) {
  ProgramRun run("930505");
  // History has to be on before the run; the day prompt is gone from the final screen and can only
  // be looked up by key number.
  run.terminal().keep_history(true);
  EXPECT_FALSE(run.run(std::string(kChangeDate) + "{PGDN}{ENTER}17{ENTER}"));
  // Keys count from 0: the constant is 0 to 2, PgDn 3, Enter 4, so key 5 is the 1 of 17 and the
  // field still shows the old day, 05.
  const term::Screen& day = run.terminal().screen_before_key(5);
  EXPECT_GOLDEN(day, "change_date/day_prompt");
  EXPECT_EQ(day.text(22, 17, 22), "Day= 05    hit [ENTER]");
  EXPECT_EQ(day.cursor_line(), 22);
  // The prompt starts in column 17 and "Day= " takes five columns, so column 22 is the first digit
  // of the day.
  EXPECT_EQ(day.cursor_col(), 22);
  for (int line : {20, 21, 23, 24}) EXPECT_EQ(day.line_text(line), std::string(80, ' ')) << line;
  EXPECT_EQ(day.text(13, 14, 3), "==>") << "the arrow stays on the month chosen; only the hints go";

  const term::Screen& year = run.screen();
  EXPECT_GOLDEN(year, "change_date/year_prompt");
  EXPECT_EQ(year.line_text(22), text::fit("                Day= 17", 80)) << "the day stays, its hint goes";
  EXPECT_EQ(year.text(23, 17, 22), "Yr=1993    hit [ENTER]");
  EXPECT_EQ(year.cursor_line(), 23);
  // Column 22 is the third digit of 1993: the 19 is fixed and only the last two digits are typed.
  EXPECT_EQ(year.cursor_col(), 22);
}

TEST(ChangeDate, DayErrorMessageAndTheDayAskedAgain) {
  ProgramRun run("930505");
  run.terminal().keep_history(true);
  // April, day 31: refused; the message, then the day again showing 31.
  EXPECT_FALSE(run.run(std::string(kChangeDate) + "{PGUP}{ENTER}31{ENTER}x{ENTER}"));
  // Key 8 is the x: PgUp is 3, Enter 4, the digits 5 and 6, and the Enter that submits day 31 is
  // 7.
  const term::Screen& error = run.terminal().screen_before_key(8);
  EXPECT_GOLDEN(error, "change_date/day_error");
  EXPECT_EQ(error.text(22, 17, 59), "Day= 31    hit [ENTER] DAY ERROR...TRY AGAIN...HIT [ENTER]!");
  EXPECT_EQ(error.cursor_line(), 22);
  // The message fills columns 40 to 75, so the cursor waits on its closing exclamation mark.
  EXPECT_EQ(error.cursor_col(), 75);
  const term::Screen& again = run.screen();
  EXPECT_EQ(again.line_text(22), text::fit("                Day= 31    hit [ENTER]", 80))
      << "the message is gone";
  // This also shows that x does not answer the message. If it did, the Enter after it would submit
  // 31 again and the cursor would be back in column 75.
  EXPECT_EQ(again.cursor_col(), 22);
}

// Which days each month takes, with the year standing before the change.
TEST(ChangeDate, DayCheckCases) {
  struct Case {
    const char* id;
    const char* today;  // YYMMDD: gives the year before the change
    int month;
    const char* typed;  // keys typed over the day field
    bool accepted;
  };
  // The two February 29 cases differ only in the starting year, 1992 or 1993, and that alone
  // decides the result, since no new year has been typed yet. The last two cases leave a blank in
  // the two-character field, which is refused like a wrong day.
  const Case cases[] = {
      {"31 January", "930505", 1, "31", true},
      {"31 April", "930505", 4, "31", false},
      {"30 April", "930505", 4, "30", true},
      {"00 January", "930505", 1, "00", false},
      {"00 December", "930505", 12, "00", false},
      {"29 February, leap year before", "920505", 2, "29", true},
      {"29 February, common year before", "930505", 2, "29", false},
      {"30 February, leap year before", "920505", 2, "30", false},
      {"28 February", "930505", 2, "28", true},
      {"32 December", "930505", 12, "32", false},
      {"a space left by Delete", "930505", 1, "{RIGHT}{DEL}", false},
      {"a space left by Backspace", "930505", 1, "{RIGHT}{BS}", false},
  };
  for (const Case& c : cases) {
    ProgramRun run(c.today);
    // Must match the month in each case's starting date; all of them are in May. At most one of
    // the two loops below adds keys: month 2 gets three PgUp, month 12 seven PgDn.
    const int start_month = 5;
    std::string keys = kChangeDate;
    for (int m = start_month; m > c.month; --m) keys += "{PGUP}";
    for (int m = start_month; m < c.month; ++m) keys += "{PGDN}";
    keys += "{ENTER}";
    keys += c.typed;
    keys += "{ENTER}";
    EXPECT_FALSE(run.run(keys)) << c.id;
    const term::Screen& screen = run.screen();
    if (c.accepted) {
      // Reaching the year prompt is the proof of acceptance. Only "Yr=19" is compared because the
      // cases start in different years.
      EXPECT_EQ(screen.text(23, 17, 5), "Yr=19") << c.id;
      EXPECT_EQ(screen.cursor_line(), 23) << c.id;
    } else {
      EXPECT_EQ(screen.text(22, 40, 36), "DAY ERROR...TRY AGAIN...HIT [ENTER]!") << c.id;
      EXPECT_EQ(screen.cursor_col(), 75) << c.id;
    }
  }
}

TEST(ChangeDate, YearsBelowNinetyShowZeroZeroAndAreAskedAgain) {
  ProgramRun run("930505");
  run.terminal().keep_history(true);
  // The first two Enters take MAY and day 05 as they stand. Then 89 is keys 5 and 6 with its Enter
  // at 7, key 8 submits the 00 left in the field, and 99 is finally accepted.
  EXPECT_FALSE(run.run(std::string(kChangeDate) + "{ENTER}{ENTER}89{ENTER}{ENTER}99{ENTER}"));
  const term::Screen& after_89 = run.terminal().screen_before_key(8);
  EXPECT_EQ(after_89.text(23, 17, 7), "Yr=1900");
  EXPECT_EQ(after_89.cursor_line(), 23);
  const term::Screen& after_00 = run.terminal().screen_before_key(9);
  EXPECT_EQ(after_00.text(23, 17, 7), "Yr=1900") << "\"00\" is below \"90\" as well";
  ASSERT_TRUE(on_front_menu(run.screen()));
  EXPECT_EQ(menu_date(run.screen()), "MAY 5, 1999       ");
  EXPECT_EQ(menu_day(run.screen()), "WEDNESDAY");
}

TEST(ChangeDate, NewDatesOnTheFrontMenu) {
  struct Case {
    const char* id;
    const char* today;
    const char* keys;  // after the front menu's item
    const char* date_text;
    const char* day_name;
  };
  // The keys start from MAY in each case, so five PgUp reach DECEMBER by wrapping past JANUARY.
  // Days are typed with two digits but shown without the leading zero: 01 gives JANUARY 1.
  const Case cases[] = {
      {"29 February 1992", "920505", "{PGUP}{PGUP}{PGUP}{ENTER}29{ENTER}92{ENTER}", "FEBRUARY 29, 1992 ",
       "SATURDAY "},
      // Checked against 1992, then the year becomes 1991: the weekday is
      // that of 1 March 1991.
      {"29 February 1991", "920505", "{PGUP}{PGUP}{PGUP}{ENTER}29{ENTER}91{ENTER}", "FEBRUARY 29, 1991 ",
       "FRIDAY   "},
      {"1 January 1990", "930505", "{PGUP}{PGUP}{PGUP}{PGUP}{ENTER}01{ENTER}90{ENTER}", "JANUARY 1, 1990   ",
       "MONDAY   "},
      {"31 December 1999", "930505", "{PGUP}{PGUP}{PGUP}{PGUP}{PGUP}{ENTER}31{ENTER}99{ENTER}",
       "DECEMBER 31, 1999 ", "FRIDAY   "},
      {"untouched fields", "930505", "{ENTER}{ENTER}{ENTER}", "MAY 5, 1993       ", "WEDNESDAY"},
  };
  for (const Case& c : cases) {
    ProgramRun run(c.today);
    EXPECT_FALSE(run.run(std::string(kChangeDate) + c.keys)) << c.id;
    // A failed ASSERT ends the whole test, so the cases after it are not run; the EXPECT checks
    // let the loop go on.
    ASSERT_TRUE(on_front_menu(run.screen())) << c.id;
    EXPECT_EQ(menu_date(run.screen()), c.date_text) << c.id;
    EXPECT_EQ(menu_day(run.screen()), c.day_name) << c.id;
    // The arrow is back on the menu's first item, not on the third one that opened the date
    // change.
    EXPECT_EQ(run.screen().text(12, 17, 3), "==>") << c.id;
  }
}

TEST(ChangeDate, FieldsTakeDigitsOnlyAndAnyEndingKeyActsAsEnter) {
  ProgramRun run("930505");
  // Letters are refused with the bell; Esc and F-keys end the entries.
  EXPECT_FALSE(run.run(std::string(kChangeDate) + "{F9}1a/2{ESC}x9 4{F10}"));
  // The four refused keys are a and / in the day, then x and the space in the year. What remains
  // is 12 and 94, the date expected below.
  EXPECT_EQ(run.terminal().beeps(), 4);
  ASSERT_TRUE(on_front_menu(run.screen()));
  EXPECT_EQ(menu_date(run.screen()), "MAY 12, 1994      ") << "F9 chose the month under the arrow";
  EXPECT_EQ(run.screen().text(25, 10, 5), "Hit F") << "F9 did not start the year deletion";
}

// Esc only submits what the field holds, so it cannot abandon the change: the script ends still
// waiting at the year prompt.
TEST(ChangeDate, NoKeyLeavesBeforeADayAndAYearAreAccepted) {
  ProgramRun run("930505");
  run.terminal().keep_history(true);
  EXPECT_FALSE(run.run(std::string(kChangeDate) + "{ESC}00{ESC}{ESC}15{ESC}80{ESC}{ESC}"));
  // Esc chose MAY; day 00 refused; its message; day 15; year 80 reset; Esc again on "00".
  EXPECT_EQ(run.screen().text(23, 17, 7), "Yr=1900");
  EXPECT_EQ(run.screen().cursor_line(), 23);
  EXPECT_FALSE(on_front_menu(run.screen()));
}

}  // namespace
}  // namespace kivo::calendar
