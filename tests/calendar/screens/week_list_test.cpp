// The week's appointment list through the scripted keyboard: the time of a
// line, its pages and paging, the rows' dates and texts, the message of a
// week without appointments, and the return to an unchanged grid.
#include <gtest/gtest.h>

#include <string>

#include "calendar/day_lines.h"
#include "calendar/screens/week_review.h"
#include "term/field.h"
#include "tests/support/golden.h"
#include "tests/support/program_run.h"
#include "text/cp437.h"

namespace kivo::calendar {
namespace {

using term::Attr;
using testing::day_with_line;
using testing::ProgramRun;

constexpr const char* kReviewWeek = "{PGDN}{ENTER}";
constexpr const char* kList = "{PGDN}{ENTER}{F8}";

std::string glyphs(const term::Screen& screen, int line, int col, int count) {
  return text::utf8_from_cp437(screen.text(line, col, count));
}

// The line character takes several bytes in UTF-8, so the rule is built by appending it; a string
// filled with a single char could not hold it.
std::string rule(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "─";
  return out;
}

// A row of the list as the screen shows it (columns 1-80).
std::string row(const std::string& day, const std::string& date, const std::string& time,
                const std::string& text) {
  // The widths add up to 80: 9 for the day, 18 for the date, 7 for the time, 40 for the text and 6
  // for the bars and blanks between. The time is not fitted, so a caller must pass exactly 7
  // characters.
  return text::fit(day, 9) + "│" + text::fit(date, 18) + " │ " + time + " │" + text::fit(text, 40);
}

const std::string kBlankRow = row("", "", "       ", "");

// A Tuesday 8 May 1990 holding `count` appointments from line 33 on.
void store_appointments(ProgramRun& run, int count) {
  std::string day(kDayTextLength, ' ');
  for (int i = 1; i <= count; ++i) set_day_line(day, 32 + i, "A- item " + std::to_string(i));
  run.store_day("900508", day);
}

TEST(LineTime, HalfHourOfEachLine) {
  const struct {
    int line;
    const char* time;
  } cases[] = {{1, "12:00AM"},  {2, "12:00AM"},  {3, "12:30AM"},  {4, "12:30AM"},  {5, " 1:00AM"},
               {33, " 8:00AM"}, {36, " 8:30AM"}, {37, " 9:00AM"}, {45, "11:00AM"}, {48, "11:30AM"},
               {49, "12:00PM"}, {51, "12:30PM"}, {53, " 1:00PM"}, {89, "10:00PM"}, {96, "11:30PM"}};
  for (const auto& c : cases) EXPECT_EQ(line_time(c.line), c.time) << "line " << c.line;
}

TEST(WeekList, OnePageAcrossTheDecadeWithEachRowsOwnDate) {
  ProgramRun run("900103");  // the week of Sunday 31 December 1989
  // Monday's two appointments are on the last line of 11:30AM and the last line of the day,
  // Wednesday's on the first and last line of the 8AM hour, so both halves of an hour and both
  // halves of the day appear.
  std::string monday = day_with_line(48, "   A- Dentist");
  set_day_line(monday, 96, "A- last line of the day");
  std::string wednesday = day_with_line(33, "A- eight");
  set_day_line(wednesday, 36, "A- half past, line 36");
  run.store_day("891231", day_with_line(1, "A- New year's eve party"));
  run.store_day("900101", monday);
  run.store_day("900103", wednesday);
  EXPECT_FALSE(run.run(kList));
  const term::Screen& screen = run.screen();
  EXPECT_GOLDEN(screen, "week/list_page1_of1");

  EXPECT_EQ(screen.text(1, 1, 80), text::fit("Appointments for this week", 69) + "Page 1 of 1");
  EXPECT_EQ(glyphs(screen, 2, 1, 80), rule(80));
  EXPECT_EQ(glyphs(screen, 3, 1, 80), text::fit("Day", 9) + "│" + text::fit("Date", 19) + "│" +
                                          text::fit("Time", 9) + "│" + text::fit("Appointment", 40));
  EXPECT_EQ(glyphs(screen, 4, 1, 80), rule(9) + "│" + rule(19) + "│" + rule(9) + "│" + rule(40));
  // "89" takes its January-1 weekday from position 9, which makes this a Friday.
  EXPECT_EQ(glyphs(screen, 5, 1, 80),
            row("FRIDAY", "DECEMBER 31, 1989", "12:00AM", "A- New year's eve party"));
  EXPECT_EQ(glyphs(screen, 6, 1, 80), row("MONDAY", "JANUARY 1, 1990", "11:30AM", "   A- Dentist"));
  EXPECT_EQ(glyphs(screen, 7, 1, 80), row("MONDAY", "JANUARY 1, 1990", "11:30PM", "A- last line of the day"));
  EXPECT_EQ(glyphs(screen, 8, 1, 80), row("WEDNESDAY", "JANUARY 3, 1990", " 8:00AM", "A- eight"));
  EXPECT_EQ(glyphs(screen, 9, 1, 80),
            row("WEDNESDAY", "JANUARY 3, 1990", " 8:30AM", "A- half past, line 36"));
  // Unused rows keep their column bars, so they are compared with kBlankRow and not with an empty
  // line.
  for (int line = 10; line <= 23; ++line) EXPECT_EQ(glyphs(screen, line, 1, 80), kBlankRow) << line;
  EXPECT_EQ(glyphs(screen, 24, 1, 80), rule(80));
  EXPECT_EQ(screen.text(25, 1, 80), text::fit("         Hit F10 for Next Page....ESC to End Review.", 80));
  for (int col = 1; col <= 80; ++col) {
    // Only the two key names stand out: F10 in columns 14 to 16 and ESC in columns 35 to 37, where
    // the cursor rests on the E.
    const bool attention = (col >= 14 && col <= 16) || (col >= 35 && col <= 37);
    EXPECT_EQ(screen.at(25, col).attr, attention ? Attr::Attention : Attr::Normal) << col;
  }
  EXPECT_EQ(screen.at(5, 1).attr, Attr::Normal);
  EXPECT_EQ(screen.cursor_line(), 25);
  EXPECT_EQ(screen.cursor_col(), 35);
}

TEST(WeekList, TwentyEntriesMakeTwoPagesAndF10StaysOnPageTwo) {
  ProgramRun run("900508");
  store_appointments(run, 20);
  run.terminal().keep_history(true);
  EXPECT_FALSE(run.run(std::string(kList) + "{F10}{F10}"));
  const term::Screen& first = run.terminal().screen_before_key(3);
  const term::Screen& second = run.terminal().screen_before_key(4);
  EXPECT_GOLDEN(first, "week/list_page1_of2");
  EXPECT_GOLDEN(second, "week/list_page2_of2");
  EXPECT_EQ(first.text(1, 70, 11), "Page 1 of 2");
  EXPECT_EQ(glyphs(first, 5, 1, 80), row("TUESDAY", "MAY 8, 1990", " 8:00AM", "A- item 1"));
  EXPECT_EQ(glyphs(first, 23, 1, 80), row("TUESDAY", "MAY 8, 1990", "12:30PM", "A- item 19"));
  EXPECT_EQ(second.text(1, 70, 11), "Page 2 of 2");
  EXPECT_EQ(glyphs(second, 5, 1, 80), row("TUESDAY", "MAY 8, 1990", "12:30PM", "A- item 20"));
  for (int line = 6; line <= 23; ++line) EXPECT_EQ(glyphs(second, line, 1, 80), kBlankRow) << line;
  EXPECT_EQ(run.screen(), second) << "F10 on page 2 shows page 2 again";
}

// Exactly one full page must not give an empty second one. With a single page F10 ends the list,
// unlike on the last of two pages, where it stays.
TEST(WeekList, NineteenEntriesMakeOnePageWhichF10Ends) {
  ProgramRun run("900508");
  store_appointments(run, 19);
  run.terminal().keep_history(true);
  EXPECT_FALSE(run.run(std::string(kList) + "{F10}"));
  const term::Screen& page = run.terminal().screen_before_key(3);
  EXPECT_EQ(page.text(1, 70, 11), "Page 1 of 1");
  EXPECT_EQ(glyphs(page, 23, 1, 80), row("TUESDAY", "MAY 8, 1990", "12:30PM", "A- item 19"));
  EXPECT_EQ(run.screen(), run.terminal().screen_before_key(2)) << "back on the grid";
}

TEST(WeekList, OtherKeysShowTheSamePageAndEveryOpeningStartsOnPageOne) {
  ProgramRun run("900508");
  store_appointments(run, 20);
  run.terminal().keep_history(true);
  // Page 2, then Enter, F1, F9 and PgDn show it again; Esc ends; F8 opens again.
  EXPECT_FALSE(run.run(std::string(kList) + "{F10}{ENTER}{F1}{F9}{PGDN}{ESC}{F8}"));
  const term::Screen& second = run.terminal().screen_before_key(4);
  // Screens 5 to 8 are those left by Enter, F1, F9 and PgDn in turn; screen 9 is the grid after
  // Esc, just before F8 opens the list again.
  for (std::size_t k = 5; k <= 8; ++k) EXPECT_EQ(run.terminal().screen_before_key(k), second) << "key " << k;
  EXPECT_EQ(run.terminal().screen_before_key(9), run.terminal().screen_before_key(2)) << "Esc: the grid";
  EXPECT_EQ(run.screen(), run.terminal().screen_before_key(3)) << "page 1 again";
}

TEST(WeekList, EndingTheListPutsTheDateBackAndTheGridShowsAsBefore) {
  ProgramRun run("900508");
  // The appointments are on the Sunday and the Saturday, neither of them the start date, so a date
  // left over from a row of the list would show up in the comparison.
  run.store_day("900506", day_with_line(33, "A- sunday"));
  run.store_day("900512", day_with_line(33, "A- saturday"));
  run.terminal().keep_history(true);
  CalendarDates before;
  // Taken by value while the grid waits for the F8; a reference would follow the session and
  // compare it with itself.
  run.terminal().when_reading(2, [&] { before = run.session().dates; });
  // Key 4 is the second Esc, so the list has just ended and the grid is waiting again. This has to
  // be checked here, before that Esc leads on to the front menu.
  run.terminal().when_reading(4, [&] {
    const CalendarDates& now = run.session().dates;
    EXPECT_EQ(now.working, before.working);
    EXPECT_EQ(now.date_text, before.date_text);
    EXPECT_EQ(now.day_name, before.day_name);
  });
  EXPECT_FALSE(run.run(std::string(kList) + "{ESC}{ESC}"));
  EXPECT_EQ(run.terminal().screen_before_key(4), run.terminal().screen_before_key(2));
  EXPECT_EQ(run.screen().text(9, 29, 18), "MAY 8, 1990       ") << "the front menu shows the start date";
  EXPECT_EQ(run.screen().text(10, 29, 9), "TUESDAY  ");
}

TEST(WeekList, WeekWithoutAppointmentsGivesTheMessageOverTheGrid) {
  ProgramRun run("900508");
  run.store_day("900508", day_with_line(33, "Call Bob"));
  run.terminal().keep_history(true);
  // The x must not end the message. If it did, the Enter after it would reach the grid and open
  // the message anew, and the screen before key 5 would not be the grid.
  EXPECT_FALSE(run.run(std::string(kList) + "x{ENTER}{F8}"));
  const term::Screen& grid = run.terminal().screen_before_key(2);
  const term::Screen& message = run.terminal().screen_before_key(3);
  EXPECT_GOLDEN(message, "week/no_appointments");
  EXPECT_EQ(message.text(25, 1, 80), text::fit("          NO APPOINTMENTS FOR WEEK...HIT [ENTER]", 80));
  // The highlight starts one column before the text, on the blank in column 10 where the cursor
  // waits.
  for (int col = 10; col <= 48; ++col) EXPECT_EQ(message.at(25, col).attr, Attr::Attention) << col;
  EXPECT_EQ(message.at(25, 9).attr, Attr::Normal);
  EXPECT_EQ(message.cursor_line(), 25);
  EXPECT_EQ(message.cursor_col(), 10);
  for (int line = 1; line <= 24; ++line) EXPECT_EQ(message.line_text(line), grid.line_text(line)) << line;
  EXPECT_EQ(run.terminal().screen_before_key(5), grid) << "the grid is whole again";
  EXPECT_EQ(run.screen(), message) << "F8 again gives the same message";
}

}  // namespace
}  // namespace kivo::calendar
