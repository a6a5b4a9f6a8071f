// The backup and retrieve screens from F8 on the front menu: the five
// questions with their hints, marks, kept answers and error messages, the
// confirmation line, the notice of a missing backup file, and the messages
// about a missing drive and skipped lines; each through the whole program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "calendar/backup.h"
#include "term/field.h"
#include "tests/support/calendar_days.h"
#include "tests/support/files.h"
#include "tests/support/golden.h"
#include "tests/support/program_run.h"

namespace kivo::calendar {
namespace {

using kivo::testing::on_front_menu;

namespace fs = std::filesystem;
using kivo::testing::day_with_line;
using kivo::testing::FileSizeLimit;
using kivo::testing::ProgramRun;
using kivo::testing::read_bytes;
using kivo::testing::write_bytes;
using term::Attr;

// Exactly 30 characters, so the hint fills columns 50 to 79 of a question's line. The tests below
// read or blank that span as text(line, 50, 30), and a change of wording must change their widths
// too.
constexpr const char* kHint = "hit [ENTER]...hit [ESC] to end";
// Both scripts end with the Enter after the fifth answer and so stop at the confirmation line. A
// test adds {F1}, {ENTER} or {ESC} to say what happens there. Each is 13 keys, since a name in
// braces counts as one key and 93 and 02 as two each.
constexpr const char* kBackupQ2Of1993 = "{F8}B{ENTER}A{ENTER}93{ENTER}Q{ENTER}02{ENTER}";
constexpr const char* kRetrieveQ2Of1993 = "{F8}R{ENTER}A{ENTER}93{ENTER}Q{ENTER}02{ENTER}";

// The ASSERT leaves only this helper, at the first cell that differs, and names its line and
// column. The calling test goes on, so a wrong attribute gives one failure and not up to 2000.
void expect_all_normal(const term::Screen& screen, int first_line, int last_line) {
  for (int line = first_line; line <= last_line; ++line) {
    for (int col = 1; col <= 80; ++col) {
      ASSERT_EQ(screen.at(line, col).attr, Attr::Normal) << line << "," << col;
    }
  }
}

class BackupScreen : public ::testing::Test {
 protected:
  // History must be on before the run, or screen_before_key has no earlier screens to give. The
  // folder A in the data folder plays the disk in drive A; no B is made, which the missing disk
  // test relies on.
  void SetUp() override {
    run_.terminal().keep_history(true);
    fs::create_directory(run_.dir().path() / "A");
  }
  ProgramRun run_{"930505"};
};

TEST_F(BackupScreen, TheFirstQuestion) {
  EXPECT_FALSE(run_.run("{F8}"));
  const term::Screen& screen = run_.screen();
  EXPECT_GOLDEN(screen, "backup/question_1");
  // The text is filled to 49 columns, then 30 of hint and one blank make 80. The "?" falls in
  // column 41, where the cursor must stand.
  EXPECT_EQ(screen.line_text(1), text::fit("Answer B for backup or R for retrieve  [?]", 49) + kHint + " ");
  // The marks stand in columns 8 and 24, right under the B and the R that may be answered.
  EXPECT_EQ(screen.line_text(2), "       ~               ~" + std::string(56, ' '));
  EXPECT_EQ(screen.cursor_line(), 1);
  EXPECT_EQ(screen.cursor_col(), 41);
  for (int line = 3; line <= 25; ++line) EXPECT_EQ(screen.line_text(line), std::string(80, ' ')) << line;
  expect_all_normal(screen, 1, 25);
}

TEST_F(BackupScreen, EachQuestionShowsTheFieldsLastAnswerAndMovesTheHint) {
  EXPECT_FALSE(run_.run(kBackupQ2Of1993));
  // Keys: {F8} 0, B 1, Enter 2, A 3, Enter 4, 9 5, 3 6, Enter 7, Q 8, Enter 9, 0 10, 2 11.
  struct Case {
    const char* id;
    // Index of the first key typed into the question, so the screen taken is the one after the
    // previous Enter. For q4 that is 8: Enter is key 7 and Q has not been typed yet.
    std::size_t before_key;
    int line;
    int field_col;
    const char* shown;
    const char* marks;
  };
  const Case cases[] = {
      {"q2", 3, 3, 41, "B", "                               ~    ~"},
      {"q3", 5, 5, 40, "??", "               ~~      ~~"},
      {"q4", 8, 7, 41, "A", "                       ~    ~"},
      {"q5", 10, 9, 40, "93", "                          ~~ ~~"},
  };
  const char* texts[] = {
      "Floppy drive for information,  A or B  [", "Year of info., 90 thru 99             [",
      "Quarter or month code. Q or M          [", "Quarter or month number   01-12       ["};
  for (std::size_t i = 0; i < 4; ++i) {
    const Case& c = cases[i];
    const term::Screen& screen = run_.terminal().screen_before_key(c.before_key);
    EXPECT_EQ(screen.text(c.line, 1, c.field_col - 1), texts[i]) << c.id;
    EXPECT_EQ(screen.text(c.line, c.field_col, static_cast<int>(std::string(c.shown).size())), c.shown)
        << c.id;
    EXPECT_EQ(screen.text(c.line, 50, 30), kHint) << c.id;
    // Questions stand on every second line, with their marks between them, so the earlier question
    // is two lines up.
    EXPECT_EQ(screen.text(c.line - 2, 50, 30), std::string(30, ' ')) << c.id << ": the earlier hint is gone";
    EXPECT_EQ(screen.line_text(c.line + 1), text::fit(c.marks, 80)) << c.id;
    EXPECT_EQ(screen.cursor_line(), c.line) << c.id;
    EXPECT_EQ(screen.cursor_col(), c.field_col) << c.id;
  }
}

TEST_F(BackupScreen, TheConfirmationRepeatsTheAnswers) {
  EXPECT_FALSE(run_.run(kBackupQ2Of1993));
  const term::Screen& screen = run_.screen();
  EXPECT_GOLDEN(screen, "backup/confirmation");
  // BACKUP is padded to the width of RETRIEVE, so the later columns stand at the same place in
  // both lines. The two digits of the year answer are shown with their century, 93 as 1993.
  EXPECT_EQ(screen.line_text(18),
            "ACTION= BACKUP    DRIVE= A  QTR/M CODE= Q    QTR/M CODE NUMBER= 02  YEAR= 1993  ");
  EXPECT_EQ(screen.line_text(20), text::fit("Hit F1 if correct, hit ESC to ignore.", 80));
  EXPECT_EQ(screen.cursor_line(), 20);
  // Column 24 is the E of ESC in the prompt, so a bare Enter there does not confirm.
  EXPECT_EQ(screen.cursor_col(), 24);
  expect_all_normal(screen, 1, 25);

  ProgramRun other("930505");
  // No folder B exists in this run, yet the confirmation appears: the answers are checked here,
  // not the drive.
  EXPECT_FALSE(other.run("{F8}R{ENTER}B{ENTER}99{ENTER}M{ENTER}12{ENTER}"));
  EXPECT_EQ(other.screen().line_text(18),
            "ACTION= RETRIEVE  DRIVE= B  QTR/M CODE= M    QTR/M CODE NUMBER= 12  YEAR= 1999  ");
}

TEST_F(BackupScreen, RefusedAnswersShowTheirMessageUntilTheNextAnswer) {
  struct Case {
    const char* id;
    const char* script;
    int line;
    const char* message;
    int asked_line;
  };
  // The number's upper limit depends on the code before it: 12 for M, 4 for Q, so 13 and 05 are
  // the first values past each. "1/" guards the digit check: "/" comes just before "0" in ASCII,
  // so plain arithmetic would make it 10 - 1 = 9, a valid month.
  const Case cases[] = {
      {"small b", "{F8}b{ENTER}", 12, "Bad backup/retrieve answer.", 1},
      {"untouched ?", "{F8}{ENTER}", 12, "Bad backup/retrieve answer.", 1},
      {"drive C", "{F8}B{ENTER}C{ENTER}", 13, "Bad drive answer.", 3},
      {"year 89", "{F8}B{ENTER}A{ENTER}89{ENTER}", 14, "Bad year or bad quarter/month answer.", 5},
      {"year 9 ", "{F8}B{ENTER}A{ENTER}9 {ENTER}", 14, "Bad year or bad quarter/month answer.", 5},
      {"code q", "{F8}B{ENTER}A{ENTER}93{ENTER}q{ENTER}", 14, "Bad year or bad quarter/month answer.", 7},
      {"M 13", "{F8}B{ENTER}A{ENTER}93{ENTER}M{ENTER}13{ENTER}", 14, "Bad year or bad quarter/month answer.",
       9},
      {"Q 05", "{F8}B{ENTER}A{ENTER}93{ENTER}Q{ENTER}05{ENTER}", 14, "Bad year or bad quarter/month answer.",
       9},
      {"M 1/", "{F8}B{ENTER}A{ENTER}93{ENTER}M{ENTER}1/{ENTER}", 14, "Bad year or bad quarter/month answer.",
       9},
  };
  for (const Case& c : cases) {
    // A new program for each case, so that no message or kept answer of the case before can make
    // this one pass.
    ProgramRun run("930505");
    EXPECT_FALSE(run.run(c.script)) << c.id;
    const term::Screen& screen = run.screen();
    EXPECT_EQ(screen.text(c.line, 1, 80), text::fit(c.message, 80)) << c.id;
    EXPECT_EQ(screen.cursor_line(), c.asked_line) << c.id << ": the same question again";
    EXPECT_EQ(screen.text(c.asked_line, 50, 30), kHint) << c.id;
    // The two other message lines must stay blank, or a message on the wrong line would go unseen.
    for (int other : {12, 13, 14}) {
      if (other == c.line) continue;
      EXPECT_EQ(screen.line_text(other), std::string(80, ' ')) << c.id;
    }
  }

  EXPECT_FALSE(run_.run("{F8}b{ENTER}"));
  EXPECT_GOLDEN(run_.screen(), "backup/bad_action");
  // The next answer, good this time, takes the message away.
  ProgramRun again("930505");
  EXPECT_FALSE(again.run("{F8}b{ENTER}B{ENTER}"));
  EXPECT_EQ(again.screen().line_text(12), std::string(80, ' '));
  EXPECT_EQ(again.screen().cursor_line(), 3);
  // M with 12 and Q with 04 pass.
  ProgramRun month("930505");
  EXPECT_FALSE(month.run("{F8}B{ENTER}A{ENTER}93{ENTER}M{ENTER}12{ENTER}"));
  EXPECT_EQ(month.screen().cursor_line(), 20);
  ProgramRun quarter("930505");
  EXPECT_FALSE(quarter.run("{F8}B{ENTER}A{ENTER}93{ENTER}Q{ENTER}04{ENTER}"));
  EXPECT_EQ(quarter.screen().cursor_line(), 20);
}

TEST_F(BackupScreen, EscAtAQuestionOrAtTheConfirmationDoesNothing) {
  run_.store_day("930505", day_with_line(33, "A- lunch"));
  EXPECT_FALSE(run_.run("{F8}B{ENTER}A{ENTER}{ESC}"));
  EXPECT_TRUE(on_front_menu(run_.screen()));

  ProgramRun run("930505");
  fs::create_directory(run.dir().path() / "A");
  run.store_day("930505", day_with_line(33, "A- lunch"));
  // Enter at the confirmation asks again; Esc leaves.
  EXPECT_FALSE(run.run("{F8}B{ENTER}A{ENTER}93{ENTER}Q{ENTER}02{ENTER}{ENTER}"));
  EXPECT_EQ(run.screen().cursor_line(), 20);
  // The cursor is still on ESC after the Enter, so further Enters cannot start the backup by
  // accident.
  EXPECT_EQ(run.screen().text(20, 24, 3), "ESC");
  ProgramRun run2("930505");
  fs::create_directory(run2.dir().path() / "A");
  EXPECT_FALSE(run2.run(std::string(kBackupQ2Of1993) + "{ENTER}{ESC}"));
  EXPECT_TRUE(on_front_menu(run2.screen()));
  // Leaving at the confirmation must put nothing on the drive, not even a temporary file.
  EXPECT_TRUE(fs::is_empty(run2.dir().path() / "A"));
}

TEST_F(BackupScreen, F1MakesTheBackupAndTheMenuReturns) {
  run_.store_day("930505", day_with_line(37, "Dentist"));
  EXPECT_FALSE(run_.run(std::string(kBackupQ2Of1993) + "{F1}"));
  EXPECT_TRUE(on_front_menu(run_.screen()));
  EXPECT_EQ(read_bytes(run_.dir().file("A/KIVO93Q.02")).value(),
            "9305052Q" + std::string(160, ' ') + "Dentist\n");
}

TEST_F(BackupScreen, RetrievalPutsTheBackupBackIntoAnEmptiedCalendar) {
  run_.store_day("930505", day_with_line(37, "Dentist"));
  run_.store_day("930606", day_with_line(1, "Night"));
  EXPECT_FALSE(run_.run(std::string(kBackupQ2Of1993) + "{F1}"));
  // The calendar is made anew and empty, so the days found at the end can have come only from the
  // backup.
  fs::remove(run_.calendar_path());
  ASSERT_TRUE(
      store::KeyedFile::create_if_missing(run_.calendar_path(), kDayRecordLength, kDayKeyLength).ok());

  // This run must start without a calendar file, because fs::copy without options throws if its
  // target exists. Given a folder, it creates the target and copies the files directly inside,
  // which is enough for A.
  ProgramRun later("930505", false);
  fs::copy(run_.dir().path() / "A", later.dir().path() / "A");
  fs::copy(run_.calendar_path(), later.calendar_path());
  EXPECT_FALSE(later.run(std::string(kRetrieveQ2Of1993) + "{F1}"));
  EXPECT_TRUE(on_front_menu(later.screen()));
  EXPECT_EQ(later.stored_day("930505"), day_with_line(37, "Dentist"));
  EXPECT_EQ(later.stored_day("930606"), day_with_line(1, "Night"));
}

TEST_F(BackupScreen, AMissingBackupFileStartsTheQuestionsAgain) {
  EXPECT_FALSE(run_.run(std::string(kRetrieveQ2Of1993) + "{F1}"));
  const term::Screen& screen = run_.screen();
  EXPECT_GOLDEN(screen, "backup/not_present");
  EXPECT_EQ(screen.text(18, 1, 80), text::fit("  BACKUP FILE DEFINED IS NOT PRESENT", 80));
  EXPECT_EQ(screen.text(19, 1, 80), text::fit("  NOW HIT [ENTER] TO TRY AGAIN", 80));
  EXPECT_EQ(screen.line_text(20), std::string(80, ' '));
  EXPECT_EQ(screen.cursor_line(), 19);
  EXPECT_EQ(screen.cursor_col(), 2);
  expect_all_normal(screen, 1, 25);

  ProgramRun again("930505");
  // Whatever key ends the wait, Esc too, the questions begin again with "?".
  EXPECT_FALSE(again.run(std::string(kRetrieveQ2Of1993) + "{F1}x{ESC}"));
  // Esc at a question would have led to the front menu. The first question on the screen therefore
  // means that Esc ended the wait and x before it did not. The field shows "?" again and not the R
  // answered earlier.
  EXPECT_EQ(again.screen().text(1, 41, 1), "?");
  EXPECT_EQ(again.screen().cursor_line(), 1);
  for (int line = 3; line <= 25; ++line)
    EXPECT_EQ(again.screen().line_text(line), std::string(80, ' ')) << line;
}

// A named pipe under the backup's name is refused at once, without waiting
// for a writer, and said to be no file.
TEST_F(BackupScreen, ABackupNameThatIsAPipeIsRefusedAtOnce) {
  fs::create_directory(run_.dir().path() / "A");
  // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody does
  // here.
  ASSERT_EQ(::mkfifo(run_.dir().file("A/KIVO93Q.02").c_str(), 0644), 0);
  run_.terminal().keep_history(true);
  const std::string asked = std::string(kRetrieveQ2Of1993) + "{F1}";
  ::alarm(60);  // a wait on the pipe ends the test program here
  EXPECT_FALSE(run_.run(asked + "{ENTER}"));
  ::alarm(0);
  // Key indexes start at 0, so the number of keys in `asked`, 14, is the index of the Enter that
  // follows. This is the screen with the message, before that Enter brings back the menu.
  const term::Screen& screen = run_.terminal().screen_before_key(term::parse_keys(asked).size());
  EXPECT_GOLDEN(screen, "backup/not_a_file");
  EXPECT_EQ(screen.text(22, 1, 68), "A:KIVO93Q.02 IS NOT A FILE (A PIPE OR A FOLDER?): NOTHING RETRIEVED.");
  EXPECT_EQ(screen.at(22, 1).attr, Attr::Attention);
  EXPECT_EQ(screen.text(25, 1, 34), "HIT [ENTER] TO RETURN TO THE MENU.");
  EXPECT_TRUE(on_front_menu(run_.screen()));
}

TEST_F(BackupScreen, ABackupWithoutADiskInTheDriveSaysSo) {
  run_.store_day("930505", day_with_line(37, "Dentist"));
  EXPECT_FALSE(run_.run("{F8}B{ENTER}B{ENTER}93{ENTER}Q{ENTER}02{ENTER}{F1}"));
  const term::Screen& screen = run_.screen();
  EXPECT_GOLDEN(screen, "backup/no_disk");
  EXPECT_EQ(screen.line_text(22),
            text::fit("BACKUP NOT MADE: DRIVE B: HAS NO DISK OR CANNOT BE WRITTEN.", 80));
  EXPECT_EQ(screen.line_text(25), text::fit("HIT [ENTER] TO RETURN TO THE MENU.", 80));
  EXPECT_EQ(screen.at(22, 1).attr, Attr::Attention);
  EXPECT_EQ(screen.at(25, 6).attr, Attr::Attention);
  EXPECT_EQ(screen.cursor_line(), 25);
  EXPECT_EQ(screen.cursor_col(), 6);
  // The program must not create the missing drive's folder itself, which would make an absent disk
  // look like a present one.
  EXPECT_FALSE(fs::exists(run_.dir().path() / "B"));

  ProgramRun run("930505");
  EXPECT_FALSE(run.run("{F8}B{ENTER}B{ENTER}93{ENTER}Q{ENTER}02{ENTER}{F1}{ENTER}"));
  EXPECT_TRUE(on_front_menu(run.screen()));
}

// A day record whose key is no date is left out of the backup, which the
// retrieval would skip, and named at the foot of the screen.
TEST_F(BackupScreen, ABackupNamesTheRecordsWhoseKeyIsNoDate) {
  run_.store_day("930505", day_with_line(37, "Dentist"));
  // May 32: the key has six digits and begins like a date of the quarter, but no such day exists.
  run_.store_day("930532", day_with_line(37, "no such day"));
  EXPECT_FALSE(run_.run(std::string(kBackupQ2Of1993) + "{F1}"));
  const term::Screen& screen = run_.screen();
  EXPECT_GOLDEN(screen, "backup/left_out");
  EXPECT_EQ(screen.line_text(22),
            text::fit("BACKUP MADE, BUT 1 DAY RECORD(S) LEFT OUT: THEIR KEY IS NO DATE:", 80));
  EXPECT_EQ(screen.line_text(23), text::fit("930532", 80));
  EXPECT_EQ(screen.line_text(24),
            text::fit("THEY STAY IN THE CALENDAR FILE: RUN DAYMEND TO SET THEM ASIDE.", 80));
  EXPECT_EQ(screen.at(22, 1).attr, Attr::Attention);
  EXPECT_EQ(screen.text(25, 1, 34), "HIT [ENTER] TO RETURN TO THE MENU.");
  EXPECT_EQ(read_bytes(run_.dir().file("A/KIVO93Q.02")).value(),
            "9305052Q" + std::string(160, ' ') + "Dentist\n");

  // More keys than a line holds: as many as fit, then how many more.
  ProgramRun many("930505");
  many.terminal().keep_history(true);
  fs::create_directory(many.dir().path() / "A");
  // 32 to 50 gives 19 keys, none of them a date.
  for (int d = 32; d <= 50; ++d) many.store_day("9305" + std::to_string(d), day_with_line(1, "x"));
  const std::string asked = std::string(kBackupQ2Of1993) + "{F1}";
  EXPECT_FALSE(many.run(asked + "{ENTER}"));
  const term::Screen& named = many.terminal().screen_before_key(term::parse_keys(asked).size());
  EXPECT_EQ(named.text(22, 1, 20), "BACKUP MADE, BUT 19 ");
  // Ten keys with a blank after each take 70 columns, and "AND 9 MORE" takes the last 10, so the
  // line is exactly full. An eleventh key would need 77 columns and leave no room for the count.
  EXPECT_EQ(
      named.line_text(23),
      text::fit("930532 930533 930534 930535 930536 930537 930538 930539 930540 930541 AND 9 MORE", 80));
  EXPECT_TRUE(on_front_menu(many.screen()));
}

TEST_F(BackupScreen, ARetrievalSaysHowManyLinesItSkipped) {
  std::string good = "9305052Q" + std::string(160, ' ') + "Dentist";
  // The second line has month 13 and the third has part number 4 with no text, which makes the two
  // skipped. The good line comes first and must be stored all the same.
  write_bytes(run_.dir().file("A/KIVO93Q.02"), good + "\n931305" + good.substr(6) + "\n9305054Q\n");
  EXPECT_FALSE(run_.run(std::string(kRetrieveQ2Of1993) + "{F1}"));
  const term::Screen& screen = run_.screen();
  EXPECT_GOLDEN(screen, "backup/lines_skipped");
  EXPECT_EQ(screen.line_text(22),
            text::fit("2 BACKUP LINE(S) SKIPPED: BAD DATE, PART NUMBER OR LENGTH.", 80));
  EXPECT_EQ(screen.at(22, 1).attr, Attr::Attention);
  EXPECT_EQ(screen.line_text(23), std::string(80, ' '));
  EXPECT_EQ(screen.text(25, 1, 34), "HIT [ENTER] TO RETURN TO THE MENU.");
  EXPECT_EQ(run_.stored_day("930505"), day_with_line(37, "Dentist"));
  EXPECT_FALSE(run_.stored_day("931305").has_value());
}

// How many days fit depends on the free room in the file, so the expected count is worked out from
// what was stored, and no golden screen is compared. With two stored, the message must say 4.
TEST_F(BackupScreen, ARetrievalSaysHowManyLinesCouldNotBeStored) {
  const char* keys[] = {"930401", "930402", "930403", "930404", "930405", "930406"};
  std::string file;
  // One line for each day, so days missing from the calendar equal lines not retrieved.
  for (const char* key : keys) file += std::string(key) + "2QA- meeting\n";
  write_bytes(run_.dir().file("A/KIVO93Q.02"), file);
  {
    // The calendar cannot grow, as on a full disk; what free room it has
    // may still take a day or two.
    const FileSizeLimit full(fs::file_size(run_.calendar_path()));
    EXPECT_FALSE(run_.run(std::string(kRetrieveQ2Of1993) + "{F1}"));
  }
  int stored = 0;
  for (const char* key : keys) stored += run_.stored_day(key).has_value() ? 1 : 0;
  // At least one write must have failed, or there would be no message to check.
  ASSERT_LT(stored, 6);
  const term::Screen& screen = run_.screen();
  EXPECT_EQ(screen.line_text(22),
            text::fit(std::to_string(6 - stored) +
                          " BACKUP LINE(S) NOT RETRIEVED: THE CALENDAR COULD NOT BE WRITTEN.",
                      80));
  EXPECT_EQ(screen.at(22, 1).attr, Attr::Attention);
  EXPECT_EQ(screen.text(25, 1, 34), "HIT [ENTER] TO RETURN TO THE MENU.");
}

}  // namespace
}  // namespace kivo::calendar
