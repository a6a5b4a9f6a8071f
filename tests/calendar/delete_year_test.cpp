// Delete a year from F9 on the front menu: the year prompt, the
// confirmation, the work notice left standing when the program ends, the
// new calendar file with every other year (keys before 1990 included), the
// marker, and the failures that must leave no announced copy behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "calendar/data_files.h"
#include "calendar/delete_year.h"
#include "calendar/deletion_switch.h"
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
using kivo::testing::keys_of;
using kivo::testing::ProgramRun;
using kivo::testing::put_days;
using kivo::testing::read_bytes;
using kivo::testing::records_of;
using kivo::testing::write_bytes;
using term::Attr;

// The whole path to a deletion: F9 opens the prompt, 93 and Enter give the year, and F1 confirms
// it. Tests that stop earlier spell out their own keys.
constexpr const char* kDelete93 = "{F9}93{ENTER}{F1}";

// Each stored day carries its own key in its text, so a record copied under the wrong key would
// not compare equal.
void store_days(const ProgramRun& run, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) run.store_day(key, day_with_line(33, "day " + key));
}

// A terminal that notes whether the new file was there when the work
// notice first reached the screen.
class NoticeWatcher : public term::ScriptedTerminal {
 public:
  NoticeWatcher(std::string_view script, std::string watched)
      : ScriptedTerminal(script), watched_(std::move(watched)) {}
  void show(const term::Screen& screen) override {
    // The check runs before the screen is passed on and only for the first screen with the notice,
    // so the answer describes the folder at that moment. Later repaints cannot overwrite it once
    // the copy exists.
    if (!seen_ && screen.text(8, 30, 15) == "D E L E T I N G") {
      seen_ = true;
      existed_ = fs::exists(watched_);
    }
    ScriptedTerminal::show(screen);
  }
  bool seen() const { return seen_; }
  bool existed() const { return existed_; }

 private:
  std::string watched_;
  bool seen_ = false;
  bool existed_ = false;
};

TEST(DeleteYear, TheYearPrompt) {
  ProgramRun run("930505");
  // A false result means the keys ran out while the program was still waiting for more; true means
  // the program ended. The tests below use the same result to tell a prompt from a finished run.
  EXPECT_FALSE(run.run("{F9}"));
  const term::Screen& screen = run.screen();
  EXPECT_GOLDEN(screen, "delete_year/prompt");
  EXPECT_EQ(screen.line_text(1), text::fit("         Give year (90-99) to delete [??] and hit ENTER", 80));
  // Columns 39 and 40 are the two-character year field, and the bracket before it stays normal.
  EXPECT_EQ(screen.at(1, 39).attr, Attr::Emphasis);
  EXPECT_EQ(screen.at(1, 40).attr, Attr::Emphasis);
  EXPECT_EQ(screen.at(1, 38).attr, Attr::Normal);
  EXPECT_EQ(screen.cursor_line(), 1);
  EXPECT_EQ(screen.cursor_col(), 39);
  // The prompt replaces the front menu completely, so nothing of the menu may remain under it.
  for (int line = 2; line <= 25; ++line) EXPECT_EQ(screen.line_text(line), std::string(80, ' ')) << line;
}

// The answer is judged by the two characters in the field and not by the key that ended the entry.
// That is why Escape with an untouched field only asks again, while 99 followed by Escape goes on
// to the confirmation.
TEST(DeleteYear, OnlyNinetyToNinetyNinePassTheYearPrompt) {
  for (const char* answer :
       {"{ENTER}", "{ESC}", "{F1}", "89{ENTER}", "9A{ENTER}", "9{DEL}{ENTER}", "00{ENTER}", "a9{ENTER}"}) {
    ProgramRun run("930505");
    EXPECT_FALSE(run.run(std::string("{F9}") + answer));
    const term::Screen& screen = run.screen();
    EXPECT_EQ(screen.text(1, 39, 2), "??") << answer << ": asked again with the field as at first";
    EXPECT_EQ(screen.line_text(3), std::string(80, ' ')) << answer;
    EXPECT_EQ(screen.cursor_col(), 39) << answer;
  }
  // A valid year passes whatever key ends the entry.
  ProgramRun run("930505");
  EXPECT_FALSE(run.run("{F9}99{ESC}"));
  EXPECT_EQ(run.screen().text(3, 22, 2), "99");
}

TEST(DeleteYear, TheConfirmation) {
  ProgramRun run("930505");
  EXPECT_FALSE(run.run("{F9}93{ENTER}"));
  const term::Screen& screen = run.screen();
  EXPECT_GOLDEN(screen, "delete_year/confirmation");
  EXPECT_EQ(screen.line_text(1), text::fit("         Give year (90-99) to delete [93] and hit ENTER", 80));
  EXPECT_EQ(screen.at(1, 39).attr, Attr::Normal);
  EXPECT_EQ(screen.line_text(3),
            text::fit("You said to delete 1993. If this is correct hit [F1] now else hit [ESC].", 80));
  EXPECT_EQ(screen.at(3, 50).attr, Attr::Attention);
  EXPECT_EQ(screen.at(3, 51).attr, Attr::Attention);
  EXPECT_EQ(screen.at(3, 68).attr, Attr::Attention);
  EXPECT_EQ(screen.at(3, 70).attr, Attr::Attention);
  EXPECT_EQ(screen.at(3, 22).attr, Attr::Normal);
  EXPECT_EQ(screen.cursor_line(), 3);
  EXPECT_EQ(screen.cursor_col(), 68);
}

TEST(DeleteYear, AnyKeyButF1AtTheConfirmationWritesNothing) {
  for (const char* key : {"{ESC}", "{ENTER}", "{F2}", "{PGDN}"}) {
    ProgramRun run("930505");
    // A day is stored because an empty calendar also leads back to the menu, even after F1.
    // Without it this test would pass for the wrong reason.
    store_days(run, {"930505"});
    EXPECT_FALSE(run.run(std::string("{F9}93{ENTER}") + key)) << key;
    EXPECT_TRUE(on_front_menu(run.screen())) << key;
    EXPECT_FALSE(fs::exists(run.dir().file(kNewCalendarFileName))) << key;
    EXPECT_FALSE(fs::exists(run.dir().file(kMarkerFileName))) << key;
  }
}

TEST(DeleteYear, CopiesEveryOtherYearWhereverItSortsAndEndsWithTheNoticeStanding) {
  kivo::testing::TempDir dir;
  ASSERT_TRUE(create_missing_data_files(dir.path().string()).ok());
  const std::string calendar_path = dir.file(kCalendarFileName);
  // 31 December 1989 (a week grid can store it) and a year of another
  // century sort before 1990 and must survive.
  std::vector<std::pair<std::string, std::string>> days;
  // Keys sort as text, so 000101 and 891231 come before the nineties. A copy that began at 900101
  // would lose them. The days at both ends of 1993 and the first of 1994 check the edges of the
  // year left out.
  for (const char* key : {"000101", "891231", "930101", "930505", "931231", "940101", "991231"}) {
    days.push_back({key, day_with_line(33, std::string("day ") + key)});
  }
  put_days(calendar_path, days);
  // The records are read before the run, to serve as the source of the expected copy and as proof
  // that the old file did not change.
  const std::vector<std::string> before = records_of(calendar_path);

  NoticeWatcher terminal(kDelete93, dir.file(kNewCalendarFileName));
  FixedClock clock("930505");
  Session session(terminal, clock, calendar_path);
  run_program(session);

  EXPECT_TRUE(terminal.seen());
  EXPECT_FALSE(terminal.existed()) << "the notice is on the terminal before the work starts";
  EXPECT_TRUE(session.keep_screen_at_end);
  EXPECT_EQ(session.exit_status, 0);
  EXPECT_FALSE(session.calendar.is_open());
  const term::Screen& screen = terminal.screen();
  EXPECT_GOLDEN(screen, "delete_year/work_notice");
  // The key names are blanked between their brackets, so the screen left standing no longer offers
  // keys that do nothing.
  EXPECT_EQ(screen.line_text(3),
            text::fit("You said to delete 1993. If this is correct hit [  ] now else hit [   ].", 80));
  EXPECT_EQ(screen.at(3, 50).attr, Attr::Normal);
  EXPECT_EQ(screen.at(3, 68).attr, Attr::Normal);
  EXPECT_EQ(screen.line_text(5),
            text::fit("The delete process takes a few minutes. Please wait until it is finished.", 80));
  EXPECT_EQ(screen.text(8, 30, 15), "D E L E T I N G");

  EXPECT_EQ(keys_of(dir.file(kNewCalendarFileName)),
            (std::vector<std::string>{"000101", "891231", "940101", "991231"}));
  std::vector<std::string> kept;
  for (const std::string& record : before) {
    // A record begins with its key and the key with the year digits, so the first two characters
    // decide what is kept. This builds the expected file independently of the program.
    if (record.substr(0, 2) != "93") kept.push_back(record);
  }
  EXPECT_EQ(records_of(dir.file(kNewCalendarFileName)), kept) << "whole records, key included";
  EXPECT_EQ(read_bytes(dir.file(kMarkerFileName)).value(), "JUST DELETED\n");
  EXPECT_EQ(records_of(calendar_path), before) << "KIVO.DAT is not changed";
}

// A year with no days is not an error: the copy equals the old file and the marker is still
// written, so the switch goes ahead as usual.
TEST(DeleteYear, AYearWithoutRecordsGivesAFullCopy) {
  ProgramRun run("930505");
  store_days(run, {"930505", "940606"});
  EXPECT_TRUE(run.run("{F9}95{ENTER}{F1}"));
  EXPECT_EQ(records_of(run.dir().file(kNewCalendarFileName)), records_of(run.calendar_path()));
  EXPECT_EQ(read_bytes(run.dir().file(kMarkerFileName)).value(), "JUST DELETED\n");
}

// Unlike an empty calendar, a calendar whose days all belong to the deleted year does go through.
// The new file then has no records, which is a valid result and must not be taken for a failed
// copy.
TEST(DeleteYear, TheOnlyYearGivesAnEmptyNewFile) {
  ProgramRun run("930505");
  store_days(run, {"930505", "930606"});
  EXPECT_TRUE(run.run(kDelete93));
  EXPECT_TRUE(run.session().keep_screen_at_end);
  EXPECT_TRUE(keys_of(run.dir().file(kNewCalendarFileName)).empty());
  EXPECT_EQ(read_bytes(run.dir().file(kMarkerFileName)).value(), "JUST DELETED\n");
  EXPECT_EQ(keys_of(run.calendar_path()), (std::vector<std::string>{"930505", "930606"}));
}

// With no records at all there is nothing to copy, so the program returns to the menu and goes on
// running, with neither file created.
TEST(DeleteYear, AnEmptyCalendarLeadsBackToTheMenu) {
  ProgramRun run("930505");
  EXPECT_FALSE(run.run(kDelete93));
  EXPECT_TRUE(on_front_menu(run.screen()));
  EXPECT_FALSE(fs::exists(run.dir().file(kNewCalendarFileName)));
  EXPECT_FALSE(fs::exists(run.dir().file(kMarkerFileName)));
}

TEST(DeleteYear, ANewFileThatCannotBeWrittenIsReportedAndNothingIsAnnounced) {
  ProgramRun run("930505");
  store_days(run, {"930505", "940606"});
  // A marker of an earlier deletion that was never finished must not stay
  // beside a new file that failed.
  write_bytes(run.dir().file(kMarkerFileName), "JUST DELETED\n");
  // A directory under the new file's name makes creating that file fail without having to fill a
  // disk.
  fs::create_directory(run.dir().file(kNewCalendarFileName));
  const std::vector<std::string> before = records_of(run.calendar_path());
  EXPECT_FALSE(run.run(kDelete93));
  const term::Screen& screen = run.screen();
  EXPECT_GOLDEN(screen, "delete_year/new_file_failed");
  EXPECT_EQ(screen.line_text(10),
            text::fit("THE YEAR WAS NOT DELETED: KIVONEW.DAT COULD NOT BE WRITTEN (DISK FULL?).", 80));
  EXPECT_EQ(screen.line_text(11), text::fit("KIVO.DAT IS UNCHANGED. HIT [ENTER] TO END.", 80));
  EXPECT_EQ(screen.at(10, 1).attr, Attr::Attention);
  EXPECT_EQ(screen.at(11, 29).attr, Attr::Attention);
  EXPECT_EQ(screen.cursor_line(), 11);
  EXPECT_EQ(screen.cursor_col(), 29);
  EXPECT_FALSE(fs::exists(run.dir().file(kMarkerFileName)));
  EXPECT_FALSE(marker_says_just_deleted(run.dir().file(kMarkerFileName)));

  // The same failure again, this time with Enter, to show that the error screen ends the program
  // and leaves the calendar closed. The directory must survive, so clearing up after a failure may
  // not remove something the program did not create.
  ProgramRun ended("930505");
  store_days(ended, {"930505"});
  fs::create_directory(ended.dir().file(kNewCalendarFileName));
  EXPECT_TRUE(ended.run(std::string(kDelete93) + "{ENTER}"));
  EXPECT_TRUE(ended.session().keep_screen_at_end);
  EXPECT_FALSE(ended.session().calendar.is_open());
  EXPECT_TRUE(fs::is_directory(ended.dir().file(kNewCalendarFileName))) << "what was in the way stays";
  EXPECT_EQ(keys_of(ended.calendar_path()), (std::vector<std::string>{"930505"}));
}

TEST(DeleteYear, AFullDiskDuringTheCopyLeavesNeitherNewFileNorMarker) {
  kivo::testing::TempDir dir;
  ASSERT_TRUE(create_missing_data_files(dir.path().string()).ok());
  std::vector<std::pair<std::string, std::string>> days;
  // This gives 28 days in each of two years. With 94 deleted, the 28 days of 95 are still to be
  // copied, well over what the size limit has room for.
  for (int d = 1; d <= 28; ++d) {
    const std::string dd = std::string(d < 10 ? "0" : "") + std::to_string(d);
    days.push_back({"9402" + dd, day_with_line(1, "x")});
    days.push_back({"9502" + dd, day_with_line(1, "y")});
  }
  put_days(dir.file(kCalendarFileName), days);
  const std::vector<std::string> before = records_of(dir.file(kCalendarFileName));
  CalendarFile calendar(dir.file(kCalendarFileName));
  ASSERT_TRUE(calendar.open().ok());
  // Declared outside the block so that it outlives the size limit, which covers only the copy and
  // not the reading of the files afterwards.
  DeleteOutcome outcome;
  {
    const FileSizeLimit full(64 * kivo::testing::kKiB);  // room for a dozen days
    outcome = write_year_deletion(calendar, "94", dir.path().string());
  }
  // The new file is written without a sync and committed at its close,
  // so the disk may fill there, after every record was handed over.
  EXPECT_EQ(outcome.result, DeleteResult::NewFileFailed);
  // The deletion closes the calendar on failure too, so a caller must open it again before using
  // it.
  EXPECT_FALSE(calendar.is_open());
  EXPECT_FALSE(fs::exists(dir.file(kNewCalendarFileName)));
  EXPECT_FALSE(fs::exists(dir.file(kMarkerFileName)));
  EXPECT_EQ(records_of(dir.file(kCalendarFileName)), before);
}

}  // namespace
}  // namespace kivo::calendar

namespace kivo::calendar {
namespace {

// kivo started on its own after F9, before kivo-start has made the switch:
// days recorded now would go into the KIVO.DAT the switch sets aside. So
// the start names the waiting deletion and kivo-start, opens nothing and
// writes nothing; once kivo-start has switched, the calendar starts.
TEST(DeleteYear, KivoStartedDirectlyWhileTheSwitchWaitsRecordsNothing) {
  kivo::testing::TempDir dir;
  const std::string folder = dir.path().string();
  ASSERT_TRUE(create_missing_data_files(folder).ok());
  put_days(folder + "/" + kCalendarFileName, {{"930505", day_with_line(33, "A- Dentist")}});
  {
    // The first run performs the deletion and leaves the new file and marker waiting. Its session
    // and terminal end with the block, before the folder is recorded.
    FixedClock clock("930505");
    term::ScriptedTerminal terminal(kDelete93);
    Session session(terminal, clock, folder + "/" + kCalendarFileName);
    run_program(session);
  }
  ASSERT_TRUE(deletion_waits(folder));
  // Every name in the folder with its bytes.
  const auto folder_bytes = [&folder] {
    // Comparing names together with contents catches a file that was added, removed or rewritten.
    // The optional keeps an entry that could not be read apart from an empty file.
    std::map<std::string, std::optional<std::string>> bytes;
    for (const auto& entry : fs::directory_iterator(folder)) {
      bytes[entry.path().filename().string()] = read_bytes(entry.path().string());
    }
    return bytes;
  };
  const auto before = folder_bytes();

  // Enter on the day recorder's line and F1 would store a day, were the
  // calendar open: nothing takes those keys.
  FixedClock clock("930505");
  term::ScriptedTerminal terminal("{ENTER}{ENTER}A- Lunch{F1}");
  // The history is needed because the checks look at the screen as it stood before the first key,
  // not at the last one shown.
  terminal.keep_history(true);
  Session session(terminal, clock, folder + "/" + kCalendarFileName);
  session.phone_path = folder + "/" + kPhoneFileName;
  EXPECT_EQ(run_program(session), 0);
  EXPECT_GOLDEN(terminal.screen_before_key(0), "start_up/deletion_waits");
  EXPECT_EQ(terminal.screen_before_key(0).text(6, 11, 60),
            "A year's deletion waits: start with KIVO-START. Hit [ENTER]!");
  EXPECT_EQ(terminal.screen_before_key(0).cursor_line(), 6);
  EXPECT_EQ(terminal.screen_before_key(0).cursor_col(), 64);
  // The script holds more keys than the screen may take. A count of one proves that the rest never
  // reached a day recorder.
  EXPECT_EQ(terminal.keys_read(), 1u) << "the screen ends at its Enter";
  EXPECT_FALSE(session.calendar.is_open());
  EXPECT_TRUE(folder_bytes() == before) << "the folder changed";

  // A KIVONEW.DAT that is no calendar is no switch kivo-start would make.
  const std::string fresh = folder + "/" + kNewCalendarFileName;
  // The good copy is set aside and later put back, because the switch at the end needs it. In
  // between, the marker stays in place, so the two checks depend on the new file alone: first with
  // unreadable contents, then missing.
  fs::rename(fresh, fresh + ".kept");
  write_bytes(fresh, "not a calendar");
  EXPECT_FALSE(deletion_waits(folder));
  fs::remove(fresh);
  EXPECT_FALSE(deletion_waits(folder)) << "a marker alone is only removed";
  fs::rename(fresh + ".kept", fresh);

  // After the switch kivo-start makes, the calendar without 1993 starts.
  ASSERT_EQ(finish_deletion(folder).result, SwitchResult::Switched);
  FixedClock later("930505");
  // This terminal has no keys, so the first request for one throws. The exception is the expected
  // sign that the start went past the waiting notice and reached the menu.
  term::ScriptedTerminal next;
  Session started(next, later, folder + "/" + kCalendarFileName);
  EXPECT_THROW(run_program(started), term::ScriptExhausted);
  EXPECT_TRUE(on_front_menu(next.screen()));
  // The exception left run_program early, so the calendar may still be open and is closed here.
  if (started.calendar.is_open()) started.calendar.close();
}

}  // namespace
}  // namespace kivo::calendar
