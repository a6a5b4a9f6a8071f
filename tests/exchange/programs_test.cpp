// The three tools as programs, run in a scratch data folder: what they
// print and store, their refusals, and other Debian programs reading what
// they write (calcurse and khal for iCalendar, abook for vCard).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "calendar/calendar_file.h"
#include "calendar/data_files.h"
#include "calendar/deletion_switch.h"
#include "phone/phone_file.h"
#include "store/folder_lock.h"
#include "tests/support/program_run.h"
#include "tests/support/shell_run.h"
#include "tests/support/temp_dir.h"

namespace kivo::exchange {
namespace {

// Standard output and standard error together, with the exit status.
using Outcome = testing::ShellOutcome;
using testing::bin;
using testing::shell_quoted;

// Each test gets a new fixture, so it starts with its own folder and newly made data files. Tests
// put data in through store_day or write_file, start a tool through run, and check its status, its
// output and what stored_line or read_file finds afterwards.
class ProgramsTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so no test goes on without a folder or
  // its data files.
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    ASSERT_TRUE(calendar::create_missing_data_files(dir_.path().string()).ok());
  }

  // Runs `command` in the data folder through the shell.
  Outcome run(const std::string& command) const {
    // The command goes to the shell unquoted, so callers may use pipes and redirections but must
    // quote program paths themselves. The braces make the final 2>&1 cover the whole command, and
    // a test that sends a tool's standard output to a file or to /dev/full still gets its error
    // messages in Outcome::out.
    return testing::run_shell("cd " + shell_quoted(dir_.path().string()) + " && { " + command + " ; } 2>&1");
  }

  // Binary mode keeps the CRLF line ends and the code page bytes as given. A file already there is
  // replaced.
  void write_file(const std::string& name, const std::string& text) const {
    std::ofstream(dir_.file(name), std::ios::binary) << text;
  }
  // A file that cannot be opened reads as an empty string, with no failure of its own.
  std::string read_file(const std::string& name) const {
    std::ifstream in(dir_.file(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Puts the given lines, keyed by line number, into one day and keeps that day's other lines. The
  // key is YYMMDD. An ASSERT that fails here leaves only this helper: the test is marked failed,
  // but its body goes on.
  void store_day(const std::string& key, const std::map<int, std::string>& lines) const {
    calendar::CalendarFile file(dir_.file(calendar::kCalendarFileName));
    ASSERT_TRUE(file.open().ok());
    const calendar::StoredDay day = file.read_day(key).value_or(calendar::StoredDay{});
    std::string text = day.text;
    for (const auto& [n, line] : lines) calendar::set_day_line(text, n, line);
    // on_file comes from the read just before, so store is told whether the day already has a
    // record to rewrite or needs a new one.
    ASSERT_TRUE(file.store(key, text, day.on_file).ok());
    file.close();
  }

  // Gives one line of a day without its trailing blanks. A day with no record and a blank line
  // both come back as "", which is how the tests check that nothing was stored.
  std::string stored_line(const std::string& key, int n) const {
    calendar::CalendarFile file(dir_.file(calendar::kCalendarFileName));
    // EXPECT and not ASSERT, because gtest's fatal assertions can only be used in functions that
    // return void.
    EXPECT_TRUE(file.open_for_reading().ok());
    const std::string text = file.read_day(key).value_or(calendar::StoredDay{}).text;
    file.close();
    std::string line(calendar::day_line(text, n));
    // For a line of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
  }

  testing::TempDir dir_;
};

// Three events, of which two can be stored: 1993 and 2003 lie inside 1990-2089, and the one of
// 2090 does not. The two years also try both centuries of the two-digit key, 930505 and 030505.
const char* kTwoEvents =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n"
    "BEGIN:VEVENT\r\nUID:1\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:19930505T080000\r\n"
    "SUMMARY:Dentist\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:2\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:20030505T080000\r\n"
    "SUMMARY:Plumber\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:3\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:20900505T080000\r\n"
    "SUMMARY:Too late\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

TEST_F(ProgramsTest, ImportStoresTheDaysAndSaysWhatItDid) {
  write_file("in.ics", kTwoEvents);
  const Outcome first = run(shell_quoted(bin("kivo-import")) + " --ics in.ics");
  // Stored, but an event was left out: status 3.
  EXPECT_EQ(first.status, 3) << first.out;
  EXPECT_EQ(first.out,
            "kivo-import: 2 added, 0 moved, 0 not placed, 0 already there, 0 cancelled, 1 outside 1990-2089, "
            "0 broken\n");
  EXPECT_EQ(stored_line("930505", 33), "A- Dentist");
  EXPECT_EQ(stored_line("030505", 33), "A- Plumber");

  // The second run reads the same events from standard input. Its status is 3 again, since the
  // event of 2090 is still left out, though nothing was added.
  const Outcome again = run("cat in.ics | " + shell_quoted(bin("kivo-import")) + " --ics -");
  EXPECT_EQ(again.status, 3) << again.out;
  EXPECT_NE(again.out.find("0 added, 0 moved, 0 not placed, 2 already there"), std::string::npos)
      << again.out;
  EXPECT_EQ(stored_line("930505", 34), "");
}

// More days than the import holds at once, each visited twice: a day put
// out of its hold is stored, and stored again at its second visit, over a
// day that had a record before the import and days that had none. Each
// store must write or rewrite as the day stands, or the file refuses it.
TEST_F(ProgramsTest, ImportRewritesADayItStoredBeforeAndOneThatWasThere) {
  // The tenth day of the series gets its record before the import, with a message on a line that
  // neither series uses. That line must come through both rewrites.
  store_day("930110", {{1, "A message"}});
  // Builds a series of 40 days from 1 January 1993. January takes 31 of them, so the last is 9
  // February, key 930209. Two such series make the 80 added lines expected below.
  const auto daily = [](const char* uid, const char* time, const char* summary) {
    return std::string("BEGIN:VEVENT\r\nUID:") + uid + "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:19930101T" +
           time + "\r\nRRULE:FREQ=DAILY;COUNT=40\r\nSUMMARY:" + summary + "\r\nEND:VEVENT\r\n";
  };
  // The series stand one after the other in the file, so the import has gone through all the days
  // of Walk before Read brings it back to the first of them.
  write_file("in.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" +
                           daily("a", "080000", "Walk") + daily("b", "090000", "Read") + "END:VCALENDAR\r\n");
  const Outcome outcome = run(shell_quoted(bin("kivo-import")) + " --ics in.ics");
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_NE(outcome.out.find("kivo-import: 80 added"), std::string::npos) << outcome.out;
  // The first day, the day that had a record before, and the last day.
  for (const char* key : {"930101", "930110", "930209"}) {
    EXPECT_EQ(stored_line(key, 33), "A- Walk") << key;
    EXPECT_EQ(stored_line(key, 37), "A- Read") << key;
  }
  EXPECT_EQ(stored_line("930110", 1), "A message");
}

TEST_F(ProgramsTest, ImportRefusesWhileTheFolderIsInUseOrADeletionIsPending) {
  write_file("in.ics", kTwoEvents);
  const std::string before = read_file(calendar::kCalendarFileName);
  {
    // The block ends the life of the lock before the second half, so that the refusal there can
    // only come from the marker file.
    store::FolderLock lock;
    ASSERT_EQ(lock.acquire(dir_.path().string()), store::FolderLock::Attempt::Held);
    const Outcome busy = run(shell_quoted(bin("kivo-import")) + " --ics in.ics");
    EXPECT_EQ(busy.status, 1);
    EXPECT_NE(busy.out.find("another Kivo program is using this data folder"), std::string::npos) << busy.out;
  }
  write_file(calendar::kMarkerFileName, std::string(calendar::kMarkerText) + "\n");
  const Outcome pending = run(shell_quoted(bin("kivo-import")) + " --ics in.ics");
  EXPECT_EQ(pending.status, 1);
  EXPECT_NE(pending.out.find("run kivo-start first"), std::string::npos) << pending.out;
  // The files are compared inside EXPECT_TRUE, because EXPECT_EQ would print the whole binary
  // contents when they differ.
  EXPECT_TRUE(read_file(calendar::kCalendarFileName) == before) << "KIVO.DAT changed";
  EXPECT_EQ(stored_line("930505", 33), "");
}

TEST_F(ProgramsTest, ImportFailuresSayWhyAndChangeNothing) {
  struct Case {
    const char* id;
    const char* file;
    const char* contents;  // nullptr: the file is not there
    const char* says;
  };
  const Case cases[] = {
      {"missing input", "none.ics", nullptr, "cannot read none.ics"},
      {"not iCalendar", "bad.ics", "this is not a calendar\n", "cannot be read as iCalendar"},
  };
  const std::string before = read_file(calendar::kCalendarFileName);
  for (const Case& c : cases) {
    // With null contents the file is never written, and the tool is given a name that does not
    // exist.
    if (c.contents != nullptr) write_file(c.file, c.contents);
    const Outcome outcome = run(shell_quoted(bin("kivo-import")) + " --ics " + c.file);
    EXPECT_EQ(outcome.status, 1) << c.id;
    EXPECT_NE(outcome.out.find(c.says), std::string::npos) << c.id << ": " << outcome.out;
    EXPECT_NE(outcome.out.find("nothing was imported"), std::string::npos) << c.id;
  }
  EXPECT_TRUE(read_file(calendar::kCalendarFileName) == before) << "KIVO.DAT changed";
  write_file("in.ics", kTwoEvents);
  // The calendar is removed only after the comparison above, which needs it. The input is a good
  // one this time, so the missing KIVO.DAT is the only cause left for the refusal.
  std::remove(dir_.file(calendar::kCalendarFileName).c_str());
  const Outcome no_calendar = run(shell_quoted(bin("kivo-import")) + " --ics in.ics");
  EXPECT_EQ(no_calendar.status, 1);
  EXPECT_NE(no_calendar.out.find("there is no KIVO.DAT in the data folder"), std::string::npos)
      << no_calendar.out;
}

// The input also has an event for 030505, a day that can be read. It must not be stored either:
// one unreadable day stops the whole import.
TEST_F(ProgramsTest, ImportWillNotPutAnEventOnADayItCannotRead) {
  if (run("command -v sqlite3").status != 0) GTEST_SKIP() << "the sqlite3 program is not installed";
  store_day("930505", {{40, "A- Plumber"}});
  // The cast is needed because SQLite never finds a text value equal to a blob. Without it the
  // UPDATE could match no row and sqlite3 would still exit with 0, leaving the record whole and
  // the test without its damaged day.
  ASSERT_EQ(
      run("sqlite3 KIVO.DAT \"UPDATE records SET r = substr(r, 1, 100) WHERE k = CAST('930505' AS BLOB)\"")
          .status,
      0);
  write_file("in.ics", kTwoEvents);
  // Taken after the damage was done, so the comparison at the end covers only what the import
  // does.
  const std::string before = read_file(calendar::kCalendarFileName);
  const Outcome outcome = run(shell_quoted(bin("kivo-import")) + " --ics in.ics");
  EXPECT_EQ(outcome.status, 1) << outcome.out;
  EXPECT_NE(outcome.out.find("930505 (YYMMDD) in KIVO.DAT cannot be read"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("nothing was imported"), std::string::npos) << outcome.out;
  EXPECT_TRUE(read_file(calendar::kCalendarFileName) == before) << "KIVO.DAT changed";
}

TEST_F(ProgramsTest, AStoreThatFailsHalfwayLeavesTheCalendarAsItWas) {
  // Thirty day records of 3846 bytes need far more than the 40 KiB a file
  // may reach below.
  std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n";
  // One event on each of the days 1 to 30 of January 1993, so each needs a record of its own: 30
  // times 3846 is 115380 bytes. The day is padded to two digits, so 7 becomes 07 and the start
  // 19930107T080000.
  for (int day = 1; day <= 30; ++day) {
    const std::string dd = (day < 10 ? "0" : "") + std::to_string(day);
    ics += "BEGIN:VEVENT\r\nUID:";
    ics += dd;
    ics += "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:199301";
    ics += dd;
    ics += "T080000\r\nSUMMARY:Day ";
    ics += dd;
    ics += "\r\nEND:VEVENT\r\n";
  }
  write_file("many.ics", ics + "END:VCALENDAR\r\n");
  const std::string before = read_file(calendar::kCalendarFileName);
  // Writes past the limit fail with EFBIG (the signal is ignored), as on a
  // full disk.
  const Outcome failed =
      run("(trap '' XFSZ; ulimit -f 40; " + shell_quoted(bin("kivo-import")) + " --ics many.ics)");
  EXPECT_EQ(failed.status, 1) << failed.out;
  EXPECT_NE(failed.out.find("storing the days in KIVO.DAT failed"), std::string::npos) << failed.out;
  EXPECT_NE(failed.out.find("nothing was imported"), std::string::npos) << failed.out;
  EXPECT_TRUE(read_file(calendar::kCalendarFileName) == before) << "KIVO.DAT changed";
  // The first and the last day of the import: neither the days stored before the limit was met nor
  // those after it may remain.
  EXPECT_EQ(stored_line("930101", 33), "");
  EXPECT_EQ(stored_line("930130", 33), "");

  // The same input without the limit. "30 added" shows that the failed run left no day behind to
  // be counted as already there, and nothing that blocks a later import.
  const Outcome retried = run(shell_quoted(bin("kivo-import")) + " --ics many.ics");
  EXPECT_EQ(retried.status, 0) << retried.out;
  EXPECT_NE(retried.out.find("30 added"), std::string::npos) << retried.out;
  EXPECT_EQ(stored_line("930130", 33), "A- Day 30");
}

TEST_F(ProgramsTest, CalcurseAndKhalReadTheExportWithoutErrorAndCountItsEvents) {
  // Three of the four stored lines are appointments: "Bring raincoat" lacks the "A- " mark and is
  // not exported here. The byte 81 is a u with umlaut in the PC code page, so the export has to
  // convert it.
  store_day("930505", {{33, "A- Dentist, Dr. M\x81ller"}, {40, "Bring raincoat"}, {96, "A- Late"}});
  // 37 block characters fill the text after the mark. Each takes three bytes in UTF-8, 111 in all,
  // which is more than the 75 bytes iCalendar advises for a line, so the summary has to be folded
  // and the readers have to join it again.
  store_day("991231", {{1, "A- " + std::string(37, '\xDB')}});
  const Outcome exported = run(shell_quoted(bin("kivo-export")) + " --ics out.ics");
  ASSERT_EQ(exported.status, 0) << exported.out;
  EXPECT_NE(exported.out.find("3 appointments written to out.ics"), std::string::npos) << exported.out;

  // The data and configuration folders are given so that calcurse neither reads nor changes the
  // calendar of the user who runs the tests.
  const Outcome calcurse =
      run("mkdir -p cc/data cc/conf && calcurse -D cc/data -C cc/conf -i out.ics && wc -l < cc/data/apts");
  EXPECT_EQ(calcurse.status, 0) << calcurse.out;
  EXPECT_NE(calcurse.out.find("3 apps / 0 events / 0 todos / 0 skipped"), std::string::npos) << calcurse.out;
  EXPECT_NE(read_file("cc/data/apts").find("05/05/1993 @ 23:30 -> 05/06/1993 @ 00:00|Late"),
            std::string::npos)
      << read_file("cc/data/apts");

  write_file("khal.conf",
             "[calendars]\n[[kivo]]\npath = " + dir_.file("khal-cal") +
                 "\ntype = calendar\n[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\n"
                 "longdateformat = %Y-%m-%d\ndatetimeformat = %Y-%m-%d %H:%M\n"
                 "longdatetimeformat = %Y-%m-%d %H:%M\ndefault_timezone = UTC\nlocal_timezone = UTC\n");
  // khal stores each event as a file of its own, so counting the files counts the events. The
  // status is that of wc alone, but the output must be exactly "3", so a warning from khal, which
  // would be caught as well, also fails the test.
  const Outcome khal =
      run("mkdir -p khal-cal && XDG_DATA_HOME=\"$PWD/xdg\" XDG_CACHE_HOME=\"$PWD/xdg\" "
          "khal -c khal.conf import --batch out.ics && ls khal-cal | wc -l");
  EXPECT_EQ(khal.status, 0) << khal.out;
  EXPECT_EQ(khal.out, "3\n");
}

TEST_F(ProgramsTest, AbookReadsTheVcardExport) {
  {
    phone::PhoneFile file(dir_.file(calendar::kPhoneFileName));
    ASSERT_TRUE(file.open().ok());
    ASSERT_TRUE(file.write(phone::PhoneRecord::make("JONES", "BOB JONES", "555-1234", "M\x81LLER")).ok());
    ASSERT_TRUE(file.write(phone::PhoneRecord::make("ACME", "ACME TOOLS", "(800) 555-0000", "")).ok());
    file.close();
  }
  // Only standard output goes into out.vcf. Messages of the tool still arrive in exported.out, so
  // they cannot get into the file that abook reads.
  const Outcome exported = run(shell_quoted(bin("kivo-export")) + " --vcf - > out.vcf");
  ASSERT_EQ(exported.status, 0) << exported.out;
  const Outcome abook =
      run("abook --convert --informat vcard --infile out.vcf --outformat abook --outfile -");
  EXPECT_EQ(abook.status, 0) << abook.out;
  for (const char* want :
       {"name=ACME TOOLS\nphone=(800) 555-0000\n", "name=BOB JONES\nphone=555-1234\nnotes=M\xC3\xBCLLER\n"}) {
    EXPECT_NE(abook.out.find(want), std::string::npos) << want << " in:\n" << abook.out;
  }
}

TEST_F(ProgramsTest, AgendaOfADayAWeekAndAnEmptyDay) {
  // The blanks around "A- Late" are there on purpose: the line must still count as an appointment
  // and be printed without them.
  store_day("930505", {{33, "A- Dentist"}, {40, "Bring raincoat"}, {96, "  A- Late  "}});
  store_day("930508", {{1, "A- Early \x81"}});
  store_day("930509", {{49, "A- Next week"}});
  store_day("261220", {{37, "A- Sunday"}});
  store_day("261225", {{49, "A- Lunch"}});
  const std::string agenda = shell_quoted(bin("kivo-agenda"));
  struct Case {
    const char* id;
    std::string args;
    std::string out;
  };
  // The tool takes its date as MMDDYY while the stored keys are YYMMDD, so --date 050593 reads day
  // 930505. One day is printed without a heading, several days with a heading each, and a week
  // with a line for the whole week above them. Days with nothing to show get no heading: the week
  // of 2 May 1993 names only Wednesday and Saturday, and 9 May, already the next Sunday, stays
  // out.
  const Case cases[] = {
      {"a day", "--date 050593", " 8:00AM  A- Dentist\n11:30PM  A- Late\n"},
      {"with messages", "--date 050593 --all",
       " 8:00AM  A- Dentist\n 9:30AM  Bring raincoat\n11:30PM  A- Late\n"},
      {"an empty day", "--date 050693", ""},
      {"a day with only a message", "--date 050593 --days 1", " 8:00AM  A- Dentist\n11:30PM  A- Late\n"},
      {"the week", "--date 050693 --week",
       "WEEK OF SUNDAY MAY 2, 1993 TO SATURDAY MAY 8, 1993\nWEDNESDAY MAY 5, 1993\n 8:00AM  A- "
       "Dentist\n11:30PM  A- Late\n"
       "SATURDAY MAY 8, 1993\n12:00AM  A- Early \xC3\xBC\n"},
      {"a real year and its own weekdays", "--date 122526 --days 2",
       "FRIDAY DECEMBER 25, 2026\n12:00PM  A- Lunch\n"},
      {"the week of a day of 2026, Sunday to Saturday", "--date 122326 --week",
       "WEEK OF SUNDAY DECEMBER 20, 2026 TO SATURDAY DECEMBER 26, 2026\nSUNDAY DECEMBER 20, 2026\n 9:00AM  "
       "A- Sunday\nFRIDAY DECEMBER 25, 2026\n12:00PM  A- Lunch\n"},
      {"days across a week end", "--date 050893 --days 2",
       "SATURDAY MAY 8, 1993\n12:00AM  A- Early \xC3\xBC\nSUNDAY MAY 9, 1993\n12:00PM  A- Next week\n"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = run(agenda + " " + c.args);
    EXPECT_EQ(outcome.status, 0) << c.id;
    EXPECT_EQ(outcome.out, c.out) << c.id;
  }
  // In turn: 30 February, a date with too few digits, a span of no days, two spans that exclude
  // each other, and an unknown option. Wrong usage has status 2, apart from the 1 and 3 of runs
  // that failed or left something out.
  for (const char* bad : {"--date 023093", "--date 5593", "--days 0", "--week --days 3", "--what"}) {
    EXPECT_EQ(run(agenda + " " + bad).status, 2) << bad;
  }
}

TEST_F(ProgramsTest, AgendaDoesNotPassAnUnreadableDayOrAFailedWriteForSuccess) {
  if (run("command -v sqlite3").status != 0) GTEST_SKIP() << "the sqlite3 program is not installed";
  store_day("930505", {{33, "A- Dentist"}});
  store_day("930506", {{33, "A- Plumber"}});
  // A record cut short, as a damaged file holds it: there, but not readable.
  ASSERT_EQ(
      run("sqlite3 KIVO.DAT \"UPDATE records SET r = substr(r, 1, 100) WHERE k = CAST('930506' AS BLOB)\"")
          .status,
      0);
  const std::string agenda = shell_quoted(bin("kivo-agenda"));

  // The unreadable day asked for alone must not look like an empty day, which prints nothing and
  // has status 0.
  const Outcome day = run(agenda + " --date 050693");
  EXPECT_EQ(day.status, 3) << day.out;
  EXPECT_NE(day.out.find("930506"), std::string::npos) << day.out;

  // The readable days of a span are still printed, the unreadable one named.
  const Outcome span = run(agenda + " --date 050593 --days 2");
  EXPECT_EQ(span.status, 3) << span.out;
  EXPECT_NE(span.out.find(" 8:00AM  A- Dentist\n"), std::string::npos) << span.out;
  EXPECT_NE(span.out.find("930506"), std::string::npos) << span.out;

  // Writes to /dev/full fail with "no space left on device". The day asked for is the readable
  // one, so the status can only come from the failed write.
  const Outcome full = run(agenda + " --date 050593 >/dev/full");
  EXPECT_EQ(full.status, 1) << full.out;
  EXPECT_NE(full.out.find("cannot write"), std::string::npos) << full.out;
}

// A data file that is a symbolic link leading round in a loop is named so,
// not taken for a read-only file.
TEST_F(ProgramsTest, TheReadingToolsNameADataFileThatIsALinkInALoop) {
  for (const char* name : {calendar::kCalendarFileName, calendar::kPhoneFileName}) {
    std::filesystem::remove(dir_.file(name));
    // The link points to its own name in the same folder, which is the shortest loop: opening it
    // fails with ELOOP. The real file has to be removed first, since create_symlink does not
    // replace an existing one.
    std::filesystem::create_symlink(name, dir_.file(name));
  }
  const struct {
    std::string command;
    const char* file;
  } cases[] = {{shell_quoted(bin("kivo-agenda")), "KIVO.DAT"},
               {shell_quoted(bin("kivo-export")) + " --ics -", "KIVO.DAT"},
               {shell_quoted(bin("kivo-export")) + " --vcf -", "KIVOPH.DAT"}};
  for (const auto& one : cases) {
    const Outcome outcome = run(one.command);
    EXPECT_EQ(outcome.status, 1) << one.command;
    EXPECT_NE(outcome.out.find(std::string(one.file) +
                               " is a symbolic link that leads round in a loop: make it lead to the file"),
              std::string::npos)
        << one.command << ": " << outcome.out;
    EXPECT_EQ(outcome.out.find("read-only"), std::string::npos) << outcome.out;
  }
}

// No --date is given, so the day has to come from the clock. The lock is held throughout the run,
// and the agenda must still print and succeed, unlike the import, which refuses a folder in use.
TEST_F(ProgramsTest, AgendaTakesTodayFromTheClockAndRunsBesideKivo) {
  store_day("930505", {{33, "A- Dentist"}});
  store::FolderLock lock;  // as kivo holds it while it runs
  ASSERT_EQ(lock.acquire(dir_.path().string()), store::FolderLock::Attempt::Held);
  // libfaketime preloaded by hand: the faketime wrapper's semaphore can
  // clash with other runs at the same moment.
  const Outcome today =
      run("lib=$(ls /usr/lib/*/faketime/libfaketime.so.1 | head -n 1) && "
          "LD_PRELOAD=\"$lib\" FAKETIME='@1993-05-05 10:00:00' "
          "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" " +
          shell_quoted(bin("kivo-agenda")));
  EXPECT_EQ(today.status, 0) << today.out;
  EXPECT_EQ(today.out, " 8:00AM  A- Dentist\n");
}

// An endless series goes up to the end of the year after next of the clock's
// real year, and no further than the calendar's last year.
TEST_F(ProgramsTest, ImportTakesTheHorizonOfAnEndlessSeriesFromTheClock) {
  write_file("in.ics",
             "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n"
             "BEGIN:VEVENT\r\nUID:yearly\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:20260301T090000\r\n"
             "RRULE:FREQ=YEARLY\r\nSUMMARY:Anniversary\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  // A clock in 2027 gives a horizon of 2029, so 1 March 2029 has the line and 1 March 2030 does
  // not. A clock in 2088 would give 2090, but the calendar ends with 2089, so there is no later
  // year to look at and past is empty.
  const struct {
    const char* clock;
    const char* last_year;  // the last year with the line
    const char* past;       // the first year without it
  } cases[] = {{"2027-01-04", "290301", "300301"}, {"2088-06-30", "890301", ""}};
  for (const auto& one : cases) {
    SCOPED_TRACE(one.clock);
    // Each clock needs an empty calendar. Otherwise the anniversaries stored under the first clock
    // would still be there, and the checks of the second could pass without its import. The file
    // is removed because create_missing_data_files makes only what is missing.
    ASSERT_EQ(run("rm -f KIVO.DAT && : ").status, 0);
    ASSERT_TRUE(calendar::create_missing_data_files(dir_.path().string()).ok());
    const Outcome out =
        run("lib=$(ls /usr/lib/*/faketime/libfaketime.so.1 | head -n 1) && "
            "LD_PRELOAD=\"$lib\" FAKETIME='@" +
            std::string(one.clock) +
            " 10:00:00' "
            "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" " +
            shell_quoted(bin("kivo-import")) + " --ics in.ics");
    EXPECT_EQ(stored_line("260301", 37), "A- Anniversary");
    EXPECT_EQ(stored_line(one.last_year, 37), "A- Anniversary");
    if (*one.past != '\0') {
      EXPECT_EQ(out.status, 3) << out.out;
      // The first two characters of the key are the year: "290301" gives "29", and the message
      // must name 2029.
      EXPECT_NE(out.out.find("1 endless event stopped at the horizon, 20" + std::string(one.last_year, 2)),
                std::string::npos)
          << out.out;
      EXPECT_EQ(stored_line(one.past, 37), "");
    }
  }
}

// Counts of one in the singular; a day left out of the export (a key that
// is no real date) makes the status 3, the export of the rest done.
TEST_F(ProgramsTest, ExportCountsInTheSingularAndSaysWhenADayIsLeftOut) {
  store_day("930505", {{33, "A- Dentist"}, {40, "Bring raincoat"}});
  {
    phone::PhoneFile file(dir_.file(calendar::kPhoneFileName));
    ASSERT_TRUE(file.open().ok());
    ASSERT_TRUE(file.write(phone::PhoneRecord::make("JONES", "BOB JONES", "555-1234", "")).ok());
    file.close();
  }
  // The day holds one appointment and one message, and the directory one entry, so all three
  // counts are one. Both exports come from a single run, each with its own line of report.
  const Outcome one = run(shell_quoted(bin("kivo-export")) + " --ics a.ics --messages --vcf b.vcf");
  EXPECT_EQ(one.status, 0) << one.out;
  EXPECT_NE(one.out.find("kivo-export: 1 appointment and 1 day of messages written to a.ics\n"),
            std::string::npos)
      << one.out;
  EXPECT_NE(one.out.find("kivo-export: 1 directory entry written to b.vcf\n"), std::string::npos) << one.out;

  // 1993 is not a leap year, so 29 February does not exist. The calendar file still takes the key,
  // and the export is the one that has to notice.
  store_day("930229", {{33, "A- Not a day"}});
  const Outcome left_out = run(shell_quoted(bin("kivo-export")) + " --ics c.ics");
  EXPECT_EQ(left_out.status, 3) << left_out.out;
  EXPECT_NE(left_out.out.find("left out the day record with key \"930229\""), std::string::npos)
      << left_out.out;
  EXPECT_NE(left_out.out.find("1 appointment written to c.ics"), std::string::npos) << left_out.out;
  EXPECT_NE(read_file("c.ics").find("SUMMARY:Dentist"), std::string::npos);
}

// The calendar written and then the directory failing is not "nothing
// changed": the status is 3, and the message names the file that was
// written and the one that was not.
TEST_F(ProgramsTest, ExportOfBothWithTheDirectoryFailingSaysWhatWasWritten) {
  store_day("930505", {{33, "A- Dentist"}});
  // The folder for b.vcf does not exist, so the directory export fails at its output file, after
  // a.ics has been written.
  const Outcome both = run(shell_quoted(bin("kivo-export")) + " --ics a.ics --vcf no/such/folder/b.vcf");
  EXPECT_EQ(both.status, 3) << both.out;
  EXPECT_NE(both.out.find("cannot write no/such/folder/b.vcf"), std::string::npos) << both.out;
  EXPECT_NE(both.out.find("a.ics was written; no/such/folder/b.vcf was not"), std::string::npos) << both.out;
  EXPECT_NE(read_file("a.ics").find("SUMMARY:Dentist"), std::string::npos);
}

// Standard output that takes nothing (a full disk): an export of one day
// or of more than the output's buffer holds is not passed for written.
TEST_F(ProgramsTest, ExportToAFullStandardOutputFails) {
  store_day("930505", {{33, "A- Dentist"}});
  // One day is little enough to stay in the output buffer until the end, so the error shows only
  // when the buffer is flushed. The larger export below meets it while it is still writing.
  const Outcome small = run(shell_quoted(bin("kivo-export")) + " --ics - >/dev/full");
  EXPECT_EQ(small.status, 1) << small.out;
  EXPECT_NE(small.out.find("kivo-export: cannot write -: "), std::string::npos) << small.out;

  calendar::CalendarFile file(dir_.file(calendar::kCalendarFileName));
  ASSERT_TRUE(file.open().ok());
  // Fills the 28 days of February 1993, with an appointment on every fourth line, which is one at
  // the start of each hour.
  for (int day = 1; day <= 28; ++day) {
    std::string text(calendar::kDayTextLength, ' ');
    for (int n = 1; n <= calendar::kLinesPerDay; n += 4) calendar::set_day_line(text, n, "A- Meeting");
    // None of these days has a record yet, so store is told to write new ones. A day stored before
    // would need true here.
    bool found = false;
    // Adding 100 and dropping the first digit pads the day to two digits: 7 gives 107, then "07",
    // and the key 930207.
    ASSERT_TRUE(file.store("9302" + std::to_string(100 + day).substr(1), text, found).ok());
  }
  file.close();
  const Outcome large = run(shell_quoted(bin("kivo-export")) + " --ics - >/dev/full");
  EXPECT_EQ(large.status, 1) << large.out;
  EXPECT_NE(large.out.find("kivo-export: cannot write -: "), std::string::npos) << large.out;
  // The report of success must not appear beside the error.
  EXPECT_EQ(large.out.find("written to standard output"), std::string::npos) << large.out;
}

// A data file that cannot be opened is named with its cause and its cure,
// never with a bare file status.
TEST_F(ProgramsTest, ADataFileThatCannotBeOpenedIsNamedWithItsCure) {
  struct Case {
    const char* id;
    const char* file;
    const char* command;
    const char* says;
  };
  // The word "folder" in an id is more than a label: the loop looks for it to choose between
  // putting a folder in place of the file and cutting the file short. A new case must use the word
  // accordingly.
  const Case cases[] = {
      {"agenda, calendar cut short", "KIVO.DAT", "kivo-agenda --date 050593",
       "KIVO.DAT is damaged: run daymend to repair it"},
      {"export, calendar cut short", "KIVO.DAT", "kivo-export --ics a.ics",
       "KIVO.DAT is damaged: run daymend to repair it"},
      {"import, calendar cut short", "KIVO.DAT", "kivo-import --ics in.ics",
       "KIVO.DAT is damaged: run daymend to repair it"},
      {"export, directory cut short", "KIVOPH.DAT", "kivo-export --vcf a.vcf",
       "KIVOPH.DAT is damaged: run telrep to repair it"},
      {"agenda, calendar a folder", "KIVO.DAT", "kivo-agenda --date 050593",
       "KIVO.DAT is a folder, not a file: move it away"},
      {"export, directory a folder", "KIVOPH.DAT", "kivo-export --vcf a.vcf",
       "KIVOPH.DAT is a folder, not a file: move it away"},
  };
  write_file("in.ics", kTwoEvents);
  for (const Case& c : cases) {
    // Restores what the round before removed, so that only the file named by this case is bad.
    ASSERT_TRUE(calendar::create_missing_data_files(dir_.path().string()).ok());
    const std::string path = dir_.file(c.file);
    std::filesystem::remove_all(path);
    if (std::string(c.id).find("folder") != std::string::npos) {
      std::filesystem::create_directory(path);
    } else {
      ASSERT_TRUE(calendar::create_missing_data_files(dir_.path().string()).ok());
      // Dropping the last 100 bytes leaves a file that is there and can be read, but is shorter
      // than its own contents call for.
      std::filesystem::resize_file(path, std::filesystem::file_size(path) - 100);
    }
    // Splits the command at its first space: "kivo-agenda --date 050593" becomes the quoted path
    // of kivo-agenda followed by " --date 050593", with the space kept. A command without a space
    // would not work here.
    const Outcome outcome =
        run(shell_quoted(bin(std::string(c.command).substr(0, std::string(c.command).find(' ')))) +
            std::string(c.command).substr(std::string(c.command).find(' ')));
    EXPECT_EQ(outcome.status, 1) << c.id << ": " << outcome.out;
    EXPECT_NE(outcome.out.find(c.says), std::string::npos) << c.id << ": " << outcome.out;
    EXPECT_EQ(outcome.out.find("status 3"), std::string::npos) << c.id << ": " << outcome.out;
    EXPECT_EQ(outcome.out.find("status 9"), std::string::npos) << c.id << ": " << outcome.out;
    // A folder left under this name would stand in the way when the next round makes the data
    // files again.
    std::filesystem::remove_all(path);
  }
}

}  // namespace
}  // namespace kivo::exchange
