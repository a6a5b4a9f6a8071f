// The day recorder through the scripted keyboard: its page, the time
// labels, paging and its wrap, storing with F1, the help page and leaving.
#include <gtest/gtest.h>

#include <filesystem>

#include "calendar/screens/day_recorder_screen.h"
#include "term/field.h"
#include "tests/support/golden.h"
#include "tests/support/program_run.h"
#include "text/cp437.h"

namespace kivo::calendar {
namespace {

using term::Attr;
using testing::day_with_line;
using testing::ProgramRun;

constexpr const char* kOpenDay = "{ENTER}";  // "Review this date" is under the arrow

// A day line is 40 characters, columns 18 to 57 on the page, so short texts are filled with blanks
// before comparing.
std::string padded(const std::string& text) { return text::fit(text, 40); }

TEST(TimeLabel, LinesOfTheDay) {
  struct Case {
    int line;
    const char* label;
  };
  const Case cases[] = {
      {1, "AM  12:00....."},  {2, "         ....."},  {3, "    12:30....."},  {33, "AM   8:00....."},
      {35, "     8:30....."}, {36, "         ....."}, {48, "         ....."}, {47, "    11:30....."},
      {49, "PM  12:00....."}, {53, "PM   1:00....."}, {93, "PM  11:00....."}, {95, "    11:30....."},
      {96, "         ....."},
  };
  for (const Case& c : cases) EXPECT_EQ(time_label(c.line), c.label) << "line " << c.line;
}

TEST(DayRecorder, StartPageLayout) {
  ProgramRun run("930505");
  EXPECT_FALSE(run.run(kOpenDay));
  const term::Screen& screen = run.screen();
  EXPECT_GOLDEN(screen, "day_recorder/start_page");
  EXPECT_EQ(screen.text(1, 1, 9), "WEDNESDAY");
  for (int col = 1; col <= 9; ++col) EXPECT_EQ(screen.at(1, col).attr, Attr::Attention);
  EXPECT_EQ(screen.text(1, 22, 22), "APPOINTMENT OR MESSAGE");
  EXPECT_EQ(screen.text(1, 63, 18), "MAY 5, 1993       ");
  // The rule covers columns 17 to 57, with blanks in 16 and 58 where the side bars stand below. It
  // is built in a loop because the character takes several bytes in UTF-8 and cannot be repeated
  // with std::string(count, char).
  EXPECT_EQ(
      text::utf8_from_cp437(screen.text(2, 16, 43)), " " + [] {
        std::string s;
        for (int i = 0; i < 41; ++i) s += "─";
        return s;
      }() + " ");
  EXPECT_EQ(screen.text(2, 63, 12), "Time Display");
  EXPECT_EQ(screen.text(3, 1, 14), "AM   8:00.....");
  EXPECT_EQ(screen.text(24, 1, 14), "         .....") << "line 54, second line of 1PM";
  EXPECT_EQ(screen.text(23, 1, 14), "PM   1:00.....");
  for (int line = 3; line <= 24; ++line) {
    EXPECT_EQ(text::utf8_from_cp437(screen.text(line, 16, 1)), "│") << line;
    EXPECT_EQ(text::utf8_from_cp437(screen.text(line, 58, 1)), "│") << line;
  }
  EXPECT_EQ(text::utf8_from_cp437(screen.text(5, 60, 20)), "░PgDn=Increase 4 hrs");
  EXPECT_EQ(text::utf8_from_cp437(screen.text(6, 60, 20)), "░PgUp=Decrease 4 hrs");
  EXPECT_EQ(screen.text(8, 63, 14), "F1=Record your");
  EXPECT_EQ(screen.text(9, 66, 14), "activity info.");
  EXPECT_EQ(screen.text(11, 62, 19), "ESC=Day review end!");
  EXPECT_EQ(screen.text(13, 60, 21), std::string(21, '.'));
  EXPECT_EQ(screen.text(17, 60, 21), ":" + std::string(20, '.'));
  EXPECT_EQ(screen.text(22, 63, 15), "Ex: A- John Doe");
  const struct {
    int line, col, width;
  } keys[] = {{5, 61, 4}, {6, 61, 4}, {8, 63, 2}, {11, 62, 3}, {25, 22, 3}};
  for (const auto& k : keys) {
    for (int c = k.col; c < k.col + k.width; ++c)
      EXPECT_EQ(screen.at(k.line, c).attr, Attr::Attention) << k.line << "/" << c;
    // The column just past the key name must be normal again, so a highlight that runs too far
    // fails as well.
    EXPECT_EQ(screen.at(k.line, k.col + k.width).attr, Attr::Normal) << k.line;
  }
  EXPECT_EQ(screen.text(25, 22, 17), "F10 key for HELP!");
  EXPECT_EQ(screen.cursor_line(), 3);
  EXPECT_EQ(screen.cursor_col(), 18);
}

TEST(DayRecorder, PagingWrapsToTheStartPageAtBothEnds) {
  ProgramRun run("930505");
  run.terminal().keep_history(true);
  EXPECT_FALSE(run.run(std::string(kOpenDay) + "{PGDN}{PGDN}{PGDN}{PGDN}{PGUP}{PGUP}{PGUP}"));
  const char* expected[] = {"AM   8:00.....", "PM  12:00.....", "PM   4:00.....", "PM   8:00.....",
                            "AM   8:00.....", "AM   4:00.....", "AM  12:00.....", "AM   8:00....."};
  // Key 0 opened the day, so page i is the screen before key 1 + i. The eighth is the one standing
  // when the script runs out.
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(run.terminal().screen_before_key(1 + i).text(3, 1, 14), expected[i]) << "page " << i;
  }
}

TEST(DayRecorder, LastPageShowsTheEmptyLinePatternAndDropsWhatIsTypedThere) {
  ProgramRun run("930505");
  // Down to the 8:00PM page, type on line 96 and on the first pattern line.
  const std::string script =
      std::string(kOpenDay) +
      "{PGDN}{PGDN}{PGDN}"
      "{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}"
      "last{DOWN}gone{F1}";
  EXPECT_FALSE(run.run(script));
  const term::Screen& screen = run.screen();
  EXPECT_GOLDEN(screen, "day_recorder/evening_page");
  EXPECT_EQ(screen.text(3, 1, 14), "PM   8:00.....");
  EXPECT_EQ(screen.text(18, 1, 14), "         .....") << "line 96";
  for (int line = 19; line <= 24; ++line) {
    EXPECT_EQ(screen.text(line, 1, 14), std::string(14, '\x09')) << line;
    EXPECT_EQ(screen.text(line, 18, 40), std::string(40, '\x09')) << line;
  }
  const auto stored = run.stored_day("930505");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(day_line(*stored, 96), padded("last"));
  // Comparing the whole record also proves that the text did not spill into another line.
  EXPECT_EQ(*stored, day_with_line(96, "last")) << "the typing on a pattern line is dropped";
}

TEST(DayRecorder, F1AddsOneRecordThenRewritesItAndStoresEveryPage) {
  ProgramRun run("930505");
  EXPECT_FALSE(run.run(std::string(kOpenDay) + "A- Dentist{PGDN}{PGDN}tea at five{F1}"));
  auto stored = run.stored_day("930505");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(day_line(*stored, 33), padded("A- Dentist")) << "the 8AM page was kept while paging";
  EXPECT_EQ(day_line(*stored, 65), padded("tea at five"));
  EXPECT_EQ(run.screen().text(3, 1, 14), "PM   4:00.....") << "F1 shows the same page again";

  ProgramRun again("930505");
  // Starts the second run with a record already there, so its F1 has to rewrite that record and
  // keep the lines it did not touch.
  again.store_day("930505", *stored);
  EXPECT_FALSE(again.run(std::string(kOpenDay) + "{DOWN}Call Bob{F1}{DOWN}{DOWN}x{F1}"));
  stored = again.stored_day("930505");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(day_line(*stored, 33), padded("A- Dentist"));
  EXPECT_EQ(day_line(*stored, 34), padded("Call Bob"));
  EXPECT_EQ(day_line(*stored, 35), padded("x")) << "after F1 the cursor starts on the first line again";
  EXPECT_EQ(day_line(*stored, 65), padded("tea at five"));
  // One record for the day, however often it is stored.
  CalendarFile file(again.calendar_path());
  ASSERT_TRUE(file.open().ok());
  int records = 0;
  // Scans from the lowest key so that a record under any date would be counted; the limit of 100
  // bounds the scan.
  file.scan("000000", [&](const std::string&) { return ++records < 100; });
  file.close();
  EXPECT_EQ(records, 1);
}

TEST(DayRecorder, StoredLinesComeBackOnTheNextVisitAndEscDiscards) {
  ProgramRun run("930505");
  run.store_day("930505", day_with_line(33, "kept"));
  // Opening the day a second time in the same run shows that the discarded text is gone from
  // memory as well as from the file.
  EXPECT_FALSE(run.run(std::string(kOpenDay) + "{DOWN}unsaved{ESC}" + kOpenDay));
  EXPECT_EQ(run.screen().text(3, 18, 40), padded("kept"));
  EXPECT_EQ(run.screen().text(4, 18, 40), padded("")) << "Esc left without storing";
  EXPECT_EQ(*run.stored_day("930505"), day_with_line(33, "kept"));
}

TEST(DayRecorder, HelpKeepsUnsavedLinesWhichAreStoredOnlyByF1) {
  ProgramRun run("930505");
  run.terminal().keep_history(true);
  EXPECT_FALSE(run.run(std::string(kOpenDay) + "{PGDN}noon{F10}{ENTER}"));
  // The last key read is the Enter that closes the help page, so the screen before it is the help
  // page itself.
  const std::size_t help_read = run.terminal().keys_read() - 1;
  EXPECT_EQ(run.terminal().screen_before_key(help_read).text(22, 16, 11), "Hit [ENTER]");
  EXPECT_EQ(run.screen().text(3, 1, 14), "PM  12:00.....") << "back on the same page";
  EXPECT_EQ(run.screen().text(3, 18, 40), padded("noon"));
  EXPECT_FALSE(run.stored_day("930505").has_value()) << "the help page stores nothing";

  ProgramRun stored("930505");
  EXPECT_FALSE(stored.run(std::string(kOpenDay) + "{PGDN}noon{F10}{ENTER}{F1}"));
  EXPECT_EQ(*stored.stored_day("930505"), day_with_line(49, "noon"));
}

TEST(DayRecorder, FunctionKeysOtherThanF1AndF10Leave) {
  for (const char* key : {"{F2}", "{F5}", "{F9}", "{ESC}"}) {
    ProgramRun run("930505");
    EXPECT_FALSE(run.run(std::string(kOpenDay) + "typed" + key));
    EXPECT_EQ(run.screen().text(12, 21, 16), "Review this date") << key;
    // No record may exist at all: leaving must not even add an empty one.
    EXPECT_FALSE(run.stored_day("930505").has_value()) << key;
  }
}

TEST(DayRecorder, AFailedStoreIsReportedAndTheLinesStayForAnotherTry) {
  ProgramRun run("930505");
  run.terminal().keep_history(true);
  // A directory in the way of the file's journal makes every write fail
  // (and every read: it is taken for a journal left by a crash); it appears
  // once the day recorder has read its day.
  const auto journal = std::filesystem::path(run.calendar_path() + "-journal");
  // Key 0 opens the day and key 1 is the first letter typed, so the day has been read by the time
  // the directory appears.
  run.terminal().when_reading(1, [&] { std::filesystem::create_directory(journal); });
  // Key 18 is the Enter that answers the message; the way is clear by then.
  run.terminal().when_reading(18, [&] { std::filesystem::remove(journal); });
  // The 16 letters are keys 1 to 16, the failing F1 is 17, the Enter is 18 and the second F1 is
  // 19. A change in the length of the text moves the numbers used above and below.
  EXPECT_FALSE(run.run(std::string(kOpenDay) + "A- Board meeting{F1}{ENTER}{F1}"));
  const term::Screen& report = run.terminal().screen_before_key(18);
  EXPECT_EQ(report.text(25, 1, 78),
            "F1 FAILED: THE DAY WAS NOT RECORDED (DISK FULL OR FILE READ-ONLY). HIT [ENTER]");
  EXPECT_EQ(report.at(25, 1).attr, Attr::Attention);
  // The message ends in column 78, which puts the cursor on the E of [ENTER].
  EXPECT_EQ(report.cursor_col(), 73);
  EXPECT_EQ(report.text(3, 18, 16), "A- Board meeting");

  EXPECT_EQ(run.screen().text(25, 22, 17), "F10 key for HELP!");
  // Nothing is typed again before the second F1, so the stored text can only come from the lines
  // kept after the failure.
  EXPECT_EQ(*run.stored_day("930505"), day_with_line(33, "A- Board meeting"));
}

}  // namespace
}  // namespace kivo::calendar
