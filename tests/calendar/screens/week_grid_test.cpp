// The week grid through the scripted keyboard: its image, the markers and
// the week appointment table a build collects, the weeks across month,
// leap-February and decade ends, and the keys of the grid.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Stores day records in a ProgramRun, plays a key script into it, then compares the 80-column
// screen and the session left behind with exact values. Each script opens the grid with
// kReviewWeek, which uses up keys 0 and 1, so the grid is waiting for its first own key at key 2;
// the numbers given to screen_before_key and when_reading count that way. History and callbacks
// are set up before run, since they act while the script plays. Marker checks compare the whole
// list from marked_cells, so a stray marker fails a test just as an absent one does.
constexpr const char* kReviewWeek = "{PGDN}{ENTER}";  // the second item of the front menu
// Markers are compared as raw screen codes; in the UTF-8 texts of the panel the same two codes
// appear as ○ and ☼.
constexpr unsigned char kMessageMark = 0x09;
constexpr unsigned char kAppointmentMark = 0x0F;

// Turns CP437 cells into UTF-8 so that expected rows can be written with their line-drawing
// characters. The count is in screen cells, not bytes: one │ is one cell but three bytes in the
// result.
std::string glyphs(const term::Screen& screen, int line, int col, int count) {
  return text::utf8_from_cp437(screen.text(line, col, count));
}

// Every marker cell of the grid that is not a space, as "line/col=code".
std::vector<std::string> marked_cells(const term::Screen& screen) {
  // The order is by line, then day, then appointment before message. Expected lists must be
  // written in that order, because the vectors are compared element by element.
  std::vector<std::string> cells;
  for (int line = 1; line <= 24; ++line) {
    for (int d = 1; d <= 7; ++d) {
      for (const int col : {appointment_col(d), message_col(d)}) {
        // The code is an unsigned char, which to_string takes as a number, so an appointment in
        // Tuesday's 8AM cell gives "9/23=15" and not a character.
        const unsigned char ch = screen.at(line, col).ch;
        if (ch != ' ')
          cells.push_back(std::to_string(line) + "/" + std::to_string(col) + "=" + std::to_string(ch));
      }
    }
  }
  return cells;
}

// Has to build exactly the form marked_cells builds, since the two are compared as strings.
std::string mark(int line, int col, unsigned char code) {
  return std::to_string(line) + "/" + std::to_string(col) + "=" + std::to_string(code);
}

TEST(WeekGrid, EmptyWeekLayout) {
  ProgramRun run("900508");  // Tuesday 8 May 1990
  EXPECT_FALSE(run.run(kReviewWeek));
  const term::Screen& screen = run.screen();
  EXPECT_GOLDEN(screen, "week/grid_empty");

  // The 80 columns are 6 for the left hour, 50 for seven six-wide day cells with their eight bars,
  // 6 for the right hour with its shading, and 18 for the panel from column 63 on.
  EXPECT_EQ(glyphs(screen, 1, 1, 80),
            "12AM..│      │      │      │      │      │      │      │12AM▒▒Week begins Sunday");
  EXPECT_EQ(glyphs(screen, 9, 1, 62), " 8AM..│      │      │      │      │      │      │      │ 8AM▒▒");
  EXPECT_EQ(glyphs(screen, 13, 1, 6), "12PM..");
  EXPECT_EQ(glyphs(screen, 14, 57, 4), " 1PM");
  EXPECT_EQ(glyphs(screen, 24, 1, 6), "11PM..");
  EXPECT_EQ(glyphs(screen, 24, 57, 4), "11PM");
  const char* panel[] = {"Week begins Sunday",
                         "",
                         "",
                         " ○ = Message",
                         " ☼ = Appointment",
                         "",
                         "",
                         " ↓↓ Function Keys ",
                         "░░░░░░░░░░░░░░░░░░",
                         " F1 Review Sun   ░",
                         " F2  \"  \"  Mon   ░",
                         " F3  \"  \"  Tues  ░",
                         " F4  \"  \"  Weds  ░",
                         " F5  \"  \"  Thur  ░",
                         " F6  \"  \"  Fri   ░",
                         " F7  \"  \"  Sat   ░",
                         "-----------------░",
                         " F8  Appointments░",
                         "-----------------░",
                         " F9  See last wk.░",
                         "F10  See next wk.░",
                         "-----------------░",
                         "ESC  Exit review.░",
                         "░░░░░░░░░░░░░░░░░░"};
  for (int line = 1; line <= 24; ++line) {
    if (line == 2) continue;
    std::string want = panel[line - 1];
    // The width is counted after conversion to CP437, because size() of the UTF-8 text counts
    // bytes: " ○ = Message" is 14 bytes but 12 cells, and so needs 6 blanks of padding.
    const std::size_t width = text::cp437_from_utf8(want).size();
    // A panel text may be at most 18 cells wide; a longer one would make this unsigned subtraction
    // wrap round to a huge length.
    want += std::string(18 - width, ' ');
    EXPECT_EQ(glyphs(screen, line, 63, 18), want) << "panel line " << line;
  }
  EXPECT_EQ(screen.text(2, 63, 18), "MAY 6, 1990       ");
  // All 18 cells of the date carry the field attribute, the blanks after the text included.
  for (int col = 63; col <= 80; ++col) EXPECT_EQ(screen.at(2, col).attr, Attr::Field) << col;
  EXPECT_EQ(screen.at(4, 64).ch, kMessageMark);
  EXPECT_EQ(screen.at(5, 64).ch, kAppointmentMark);
  EXPECT_EQ(screen.at(8, 64).ch, 0x19);
  EXPECT_EQ(screen.at(8, 65).ch, 0x19);
  EXPECT_EQ(screen.at(8, 64).attr, Attr::Attention);
  EXPECT_EQ(screen.at(8, 65).attr, Attr::Attention);
  EXPECT_EQ(screen.at(8, 66).attr, Attr::Normal);
  EXPECT_EQ(screen.at(1, 1).attr, Attr::Normal);
  EXPECT_EQ(glyphs(screen, 25, 1, 80),
            "      │Sun=F1│Mon=F2│Tue=F3│Wed=F4│Thr=F5│Fri=F6│Sat=F7│ <--Days                ");
  EXPECT_EQ(screen.cursor_line(), 8);
  EXPECT_EQ(screen.cursor_col(), 65);
  // 24 hours by 7 days make the 168 cells; marked_cells looks at two positions in each.
  EXPECT_TRUE(marked_cells(screen).empty()) << "168 empty cells";
  EXPECT_TRUE(run.session().week.appointments.empty());
}

TEST(WeekGrid, MarkersGoToTheirHourAndDayAndAppointmentsAreCollected) {
  ProgramRun run("900508");
  std::string tuesday = day_with_line(33, "A- Dentist");
  set_day_line(tuesday, 34, "Call Bob");
  run.store_day("900508", tuesday);
  run.store_day("900506", day_with_line(1, "midnight note"));
  run.store_day("900512", day_with_line(96, "   A- Late show"));
  run.store_day("900513", day_with_line(33, "A- next week, not shown"));
  EXPECT_FALSE(run.run(kReviewWeek));
  const term::Screen& screen = run.screen();
  EXPECT_GOLDEN(screen, "week/grid_marked");

  EXPECT_EQ(screen.at(9, 23).ch, kAppointmentMark) << "Tuesday 8AM, line 9 column 23";
  EXPECT_EQ(screen.at(9, 24).ch, kMessageMark);
  EXPECT_EQ(marked_cells(screen),
            (std::vector<std::string>{mark(1, 10, kMessageMark), mark(9, 23, kAppointmentMark),
                                      mark(9, 24, kMessageMark), mark(24, 51, kAppointmentMark)}));
  // The table runs by day and then by line, and holds appointments only: the two plain notes mark
  // the grid but get no entry. A text keeps its full 40 characters, leading blanks included.
  const auto& table = run.session().week.appointments;
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].date.mmddyy(), "050890");
  EXPECT_EQ(table[0].line_number, 33);
  EXPECT_EQ(table[0].text, text::fit("A- Dentist", 40));
  EXPECT_EQ(table[1].date.mmddyy(), "051290");
  EXPECT_EQ(table[1].line_number, 96);
  EXPECT_EQ(table[1].text, text::fit("   A- Late show", 40));
}

TEST(WeekGrid, AppointmentDetectionCases) {
  struct Case {
    const char* id;
    std::vector<std::pair<int, std::string>> lines;  // on Tuesday 8 May 1990
    int row;                                         // hour row they mark
    bool appointment;
    bool message;
    std::size_t entries;
  };
  // 38 characters come first, so the pair fills the last two places of the line; a search that
  // stops one place early would miss it.
  const std::string a_at_39 = std::string(38, 'x') + "A-";
  // The A stands in the last place with no room for a hyphen after it, so the line has to count as
  // a message.
  const std::string lone_a_at_40 = std::string(39, 'x') + "A";
  const Case cases[] = {
      {"small a", {{33, "a- lunch"}}, 9, false, true, 0},
      {"space between", {{33, "A -lunch"}}, 9, false, true, 0},
      {"inside a word", {{33, "Meet KA-7 crew"}}, 9, true, false, 1},
      {"characters 39-40", {{33, a_at_39}}, 9, true, false, 1},
      {"lone A at 40", {{33, lone_a_at_40}}, 9, false, true, 0},
      {"two in one line", {{33, "A- one A- two"}}, 9, true, false, 1},
      {"four in one hour", {{33, "A- a"}, {34, "A- b"}, {35, "A- c"}, {36, "A- d"}}, 9, true, false, 4},
      {"blank lines passed over", {{33, ""}, {35, "A- c"}}, 9, true, false, 1},
      {"line 36 is still 8AM", {{36, "note"}}, 9, false, true, 0},
      {"line 37 is 9AM", {{37, "note"}}, 10, false, true, 0},
      {"both in one hour", {{45, "A- x"}, {48, "y"}}, 12, true, true, 1},
  };
  for (const Case& c : cases) {
    ProgramRun run("900508");
    std::string day(kDayTextLength, ' ');
    for (const auto& [n, text] : c.lines) set_day_line(day, n, text);
    run.store_day("900508", day);
    EXPECT_FALSE(run.run(kReviewWeek)) << c.id;
    const term::Screen& screen = run.screen();
    // Appointment first, then message, as marked_cells reports the two positions of one cell.
    std::vector<std::string> want;
    if (c.appointment) want.push_back(mark(c.row, 23, kAppointmentMark));
    if (c.message) want.push_back(mark(c.row, 24, kMessageMark));
    EXPECT_EQ(marked_cells(screen), want) << c.id;
    EXPECT_EQ(run.session().week.appointments.size(), c.entries) << c.id;
  }
}

TEST(WeekGrid, TableKeepsThirtySevenAndTheLastFoundAsTheThirtyEighth) {
  ProgramRun run("900508");
  std::string sunday(kDayTextLength, ' ');
  std::string monday(kDayTextLength, ' ');
  // 20 lines on each of two days make 40 appointments, two more than the table holds.
  for (int n = 1; n <= 20; ++n) {
    set_day_line(sunday, n, "A- sun " + std::to_string(n));
    set_day_line(monday, n, "A- mon " + std::to_string(n));
  }
  run.store_day("900506", sunday);
  run.store_day("900507", monday);
  EXPECT_FALSE(run.run(kReviewWeek));
  const auto& table = run.session().week.appointments;
  ASSERT_EQ(table.size(), 38u);
  EXPECT_EQ(table[19].text, text::fit("A- sun 20", 40));
  EXPECT_EQ(table[20].text, text::fit("A- mon 1", 40));
  EXPECT_EQ(table[36].text, text::fit("A- mon 17", 40)) << "entry 37 is in scan order";
  EXPECT_EQ(table[37].text, text::fit("A- mon 20", 40)) << "entry 38 is the last line found";
  EXPECT_EQ(table[37].date.mmddyy(), "050790");
  EXPECT_EQ(table[37].line_number, 20);
}

// The week of the start date across the ends of months, leap February and
// the decade: its Sunday text, and a record on `marked` (YYMMDD) showing in
// the column of its weekday.
TEST(WeekGrid, WeeksAcrossMonthLeapAndDecadeEnds) {
  struct Case {
    const char* id;
    const char* today;
    const char* sunday_text;
    const char* marked;
    int day_column;
  };
  // Sunday's text is padded to the 18 cells of the field. Columns count from 1 for Sunday: 1 March
  // 1993 is the day after Sunday 28 February and so falls in column 2, which shows that a plain
  // February ends at 28.
  const Case cases[] = {
      {"decade start", "900103", "DECEMBER 31, 1989 ", "891231", 1},
      {"decade start, saturday", "900103", "DECEMBER 31, 1989 ", "900106", 7},
      {"month end", "900531", "MAY 27, 1990      ", "900602", 7},
      {"leap february", "920227", "FEBRUARY 23, 1992 ", "920229", 7},
      {"after leap february", "920302", "MARCH 1, 1992     ", "920307", 7},
      {"plain february", "930303", "FEBRUARY 28, 1993 ", "930301", 2},
      {"decade end", "991231", "DECEMBER 26, 1999 ", "000101", 7},
  };
  for (const Case& c : cases) {
    ProgramRun run(c.today);
    run.store_day(c.marked, day_with_line(33, "A- here"));
    EXPECT_FALSE(run.run(kReviewWeek)) << c.id;
    EXPECT_EQ(run.screen().text(2, 63, 18), c.sunday_text) << c.id;
    EXPECT_EQ(marked_cells(run.screen()),
              std::vector<std::string>{mark(9, appointment_col(c.day_column), kAppointmentMark)})
        << c.id;
    ASSERT_EQ(run.session().week.appointments.size(), 1u) << c.id;
    // Compares the date as YYMMDD, so an entry found across a month or year end must carry its own
    // month and year, not those of the start date.
    EXPECT_EQ(run.session().week.appointments[0].date.key(), c.marked) << c.id;
  }
}

// Only looking at a week does not change the selected date. The menu pointer is also still on the
// item that opened the grid.
TEST(WeekGridKeys, EscReturnsToTheFrontMenuWithTheSelectedDateUnchanged) {
  ProgramRun run("900509");
  EXPECT_FALSE(run.run(std::string(kReviewWeek) + "{ESC}"));
  EXPECT_EQ(run.screen().text(12, 21, 16), "Review this date");
  EXPECT_EQ(run.screen().text(12, 17, 3), "==>");
  EXPECT_EQ(run.screen().text(9, 29, 18), "MAY 9, 1990       ");
  EXPECT_EQ(run.screen().text(10, 29, 9), "WEDNESDAY");
  EXPECT_EQ(run.session().dates.selected.mmddyy(), "050990");
}

TEST(WeekGridKeys, F1ToF7OpenThatDayWhichBecomesTheSelectedDate) {
  for (int k = 1; k <= 7; ++k) {
    // The same day is written in two orders here: month first for the selected date, year first
    // for the key of the stored record. For F1, 5 + k gives the 6th, for F7 the 12th.
    const std::string date = "05" + two_digits(5 + k) + "90";  // Sunday 6 May .. Saturday 12 May
    ProgramRun run("900509");
    run.store_day("9005" + two_digits(5 + k), day_with_line(33, "day " + std::to_string(k)));
    EXPECT_FALSE(run.run(std::string(kReviewWeek) + "{F" + std::to_string(k) + "}"));
    const term::Screen& screen = run.screen();
    EXPECT_EQ(screen.text(1, 1, 9), kDayNames[static_cast<std::size_t>(k - 1)]) << "F" << k;
    EXPECT_EQ(screen.text(1, 63, 18), date_text_of(date)) << "F" << k;
    EXPECT_EQ(screen.text(3, 18, 40), text::fit("day " + std::to_string(k), 40)) << "F" << k;
    EXPECT_EQ(run.session().dates.selected.mmddyy(), date) << "F" << k;
  }
}

TEST(WeekGridKeys, F3OpensTuesdayAndTheFrontMenuFollowsTheDayRecorder) {
  ProgramRun run("900510");  // a Thursday
  // One Esc is enough to reach the front menu: it leaves the day that F3 opened without passing
  // through the grid again.
  EXPECT_FALSE(run.run(std::string(kReviewWeek) + "{F3}{ESC}"));
  EXPECT_EQ(run.screen().text(9, 29, 18), "MAY 8, 1990       ");
  EXPECT_EQ(run.screen().text(10, 29, 9), "TUESDAY  ");
}

// F9 moves to the day before the shown Sunday and F10 to the day after the shown Saturday. From
// the week of 6 May that is 5 May and then 6 May, so the grid is the same again but the selected
// date has moved from Wednesday the 9th to the Sunday.
TEST(WeekGridKeys, F9ThenF10ReturnsToTheSameWeekWithItsSundaySelected) {
  ProgramRun run("900509");
  run.store_day("900503", day_with_line(33, "A- last week"));
  run.terminal().keep_history(true);
  EXPECT_FALSE(run.run(std::string(kReviewWeek) + "{F9}{F10}{ESC}"));
  const term::Screen& start = run.terminal().screen_before_key(2);
  const term::Screen& previous = run.terminal().screen_before_key(3);
  const term::Screen& again = run.terminal().screen_before_key(4);
  EXPECT_EQ(start.text(2, 63, 18), "MAY 6, 1990       ");
  EXPECT_EQ(previous.text(2, 63, 18), "APRIL 29, 1990    ");
  // 3 May is the Thursday of the week that begins on 29 April, hence column 5.
  EXPECT_EQ(marked_cells(previous), std::vector<std::string>{mark(9, appointment_col(5), kAppointmentMark)});
  EXPECT_EQ(again, start);
  EXPECT_EQ(run.screen().text(9, 29, 18), "MAY 6, 1990       ") << "the Sunday is selected now";
  EXPECT_EQ(run.screen().text(10, 29, 9), "SUNDAY   ");
}

TEST(WeekGridKeys, StepsAcrossTheEndsOfTheDecade) {
  ProgramRun back("900103");
  back.terminal().keep_history(true);
  EXPECT_FALSE(back.run(std::string(kReviewWeek) + "{F9}{ESC}"));
  // The day before Sunday 31 December 1989: the weekdays of "89" make it a
  // Thursday, so its week starts on the 26th.
  EXPECT_EQ(back.session().dates.selected.mmddyy(), "123089");
  // Key 3 is the Esc, so this is the grid F9 built, before the front menu replaces it.
  EXPECT_EQ(back.terminal().screen_before_key(3).text(2, 63, 18), "DECEMBER 26, 1989 ");

  ProgramRun forward("991231");
  EXPECT_FALSE(forward.run(std::string(kReviewWeek) + "{F10}{ESC}"));
  EXPECT_EQ(forward.session().dates.selected.mmddyy(), "010200") << "the day after Saturday 1 January \"00\"";
  // The year is kept as two digits, and the date text shows "00" as 1900.
  EXPECT_EQ(forward.screen().text(9, 29, 18), "JANUARY 2, 1900   ");
}

TEST(WeekGridKeys, F8AndUnusedKeysOpenTheListAndTheGridComesBackUnchanged) {
  // Enter, PgUp and PgDn have no meaning of their own on the grid and act as F8 does. The week
  // holds only a note, so the list answers with its message, and the last Enter leads back.
  for (const char* key : {"{F8}", "{ENTER}", "{PGUP}", "{PGDN}"}) {
    ProgramRun run("900508");
    run.store_day("900508", day_with_line(33, "just a note"));
    run.terminal().keep_history(true);
    EXPECT_FALSE(run.run(std::string(kReviewWeek) + key + "{ENTER}"));
    const term::Screen& grid = run.terminal().screen_before_key(2);
    const term::Screen& message = run.terminal().screen_before_key(3);
    EXPECT_EQ(message.text(25, 11, 38), "NO APPOINTMENTS FOR WEEK...HIT [ENTER]") << key;
    EXPECT_EQ(run.screen(), grid) << key;
  }
}

TEST(WeekGridKeys, CharactersTypedOverTheArrowAreNotUsed) {
  ProgramRun run("900508");
  run.terminal().keep_history(true);
  EXPECT_FALSE(run.run(std::string(kReviewWeek) + "x{F8}{ENTER}"));
  // Key 3 is the F8, so this screen shows the x where it was typed, before the grid acts on
  // anything.
  EXPECT_EQ(run.terminal().screen_before_key(3).at(8, 65).ch, 'x');
  EXPECT_EQ(run.terminal().screen_before_key(4).text(25, 11, 24), "NO APPOINTMENTS FOR WEEK");
  EXPECT_EQ(run.screen().at(8, 65).ch, 0x19) << "the arrow is shown again";
}

// A grid is built once, and coming back from the list shows that build again. Only a move to
// another week reads the records anew, so F10 and then F9 bring in the day that was stored in
// between.
TEST(WeekGrid, ShowingAgainDoesNotReadTheFile) {
  ProgramRun run("900508");
  run.terminal().keep_history(true);
  // A day stored behind the grid's back, while it waits for its first key.
  run.terminal().when_reading(2, [&] {
    EXPECT_TRUE(run.session().calendar.store("900508", day_with_line(33, "A- sneaked in"), false).ok());
  });
  EXPECT_FALSE(run.run(std::string(kReviewWeek) + "{F8}{ENTER}{F10}{F9}"));
  // The appointment table is also still the one of the build: the stored day now has an
  // appointment, yet the list finds none.
  EXPECT_EQ(run.terminal().screen_before_key(3).text(25, 11, 24), "NO APPOINTMENTS FOR WEEK");
  EXPECT_TRUE(marked_cells(run.terminal().screen_before_key(4)).empty()) << "shown again as built";
  EXPECT_EQ(marked_cells(run.screen()), std::vector<std::string>{mark(9, 23, kAppointmentMark)})
      << "the next build reads it";
}

}  // namespace
}  // namespace kivo::calendar
