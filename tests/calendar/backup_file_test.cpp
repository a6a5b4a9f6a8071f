// Backup files as they are written and read back: the names and drive
// directories, the records of a period, retrieval over existing and
// missing days, lines that are skipped, and the failures of full disks and
// missing drives.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "calendar/backup.h"
#include "calendar/data_files.h"
#include "calendar/floppy.h"
#include "tests/support/calendar_days.h"
#include "tests/support/files.h"
#include "tests/support/program_run.h"

namespace kivo::calendar {
namespace {

namespace fs = std::filesystem;
using kivo::testing::day_with_line;
using kivo::testing::FileSizeLimit;
using kivo::testing::keys_of;
using kivo::testing::put_days;
using kivo::testing::read_bytes;
using kivo::testing::write_bytes;

std::string line_of(std::string text) { return text.resize(40, ' '), text; }

// A day text with the given lines set.
std::string day(const std::vector<std::pair<int, std::string>>& lines) {
  std::string text(kDayTextLength, ' ');
  for (const auto& [n, t] : lines) set_day_line(text, n, line_of(t));
  return text;
}

// The backup line of one third, as it stands in the file (without its end).
std::string backup_line(const std::string& key, char part, char code, const std::string& third) {
  std::string line = key + part + code + third;
  return line.substr(0, line.find_last_not_of(' ') + 1);
}

std::string third_of(const std::string& text, int part) {
  return text.substr(kThirdLength * static_cast<std::size_t>(part - 1), kThirdLength);
}

class BackupFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(create_missing_data_files(dir_.path().string()).ok());
    fs::create_directory(dir_.path() / "A");
    fs::create_directory(dir_.path() / "B");
  }

  std::string calendar_path() const { return dir_.file(kCalendarFileName); }
  std::string dir() const { return dir_.path().string(); }

  static BackupPeriod period(char drive, const char* year, char code, const char* number) {
    return *BackupPeriod::make(drive, year, code, number);
  }

  BackupOutcome backup(const BackupPeriod& p) {
    CalendarFile calendar(calendar_path());
    EXPECT_TRUE(calendar.open().ok());
    BackupOutcome outcome = make_backup(calendar, p, p.host_path(dir()));
    calendar.close();
    return outcome;
  }

  RetrieveOutcome retrieve(const std::string& path) {
    CalendarFile calendar(calendar_path());
    EXPECT_TRUE(calendar.open().ok());
    const RetrieveOutcome outcome = retrieve_backup(calendar, path);
    calendar.close();
    return outcome;
  }

  std::string stored(const std::string& key) {
    CalendarFile calendar(calendar_path());
    EXPECT_TRUE(calendar.open().ok());
    const auto day = calendar.read_day(key);
    EXPECT_TRUE(day.ok() && day->on_file) << key;
    calendar.close();
    return day.value_or(StoredDay{}).text;
  }

  kivo::testing::TempDir dir_;
};

TEST(BackupNames, FromCheckedAnswersOnly) {
  struct Case {
    const char* id;
    char drive;
    const char* year;
    char code;
    const char* number;
    const char* name;
    const char* path;
  };
  const Case valid[] = {
      {"n1", 'A', "93", 'Q', "02", "A:KIVO93Q.02    ", "A/KIVO93Q.02"},
      {"n2", 'B', "90", 'M', "07", "B:KIVO90M.07    ", "B/KIVO90M.07"},
      {"n3", 'A', "99", 'M', "12", "A:KIVO99M.12    ", "A/KIVO99M.12"},
      {"n4", 'B', "91", 'Q', "04", "B:KIVO91Q.04    ", "B/KIVO91Q.04"},
  };
  for (const Case& c : valid) {
    const auto p = BackupPeriod::make(c.drive, c.year, c.code, c.number);
    ASSERT_TRUE(p.has_value()) << c.id;
    EXPECT_EQ(p->dos_name(), c.name) << c.id;
    EXPECT_EQ(p->host_path("."), c.path) << c.id;
    EXPECT_EQ(p->host_path("/data/cal"), std::string("/data/cal/") + c.path) << c.id;
  }
  EXPECT_EQ(BackupPeriod::make('A', "93", 'Q', "01")->start_key(), "930100");
  EXPECT_EQ(BackupPeriod::make('A', "93", 'Q', "04")->start_key(), "931000");
  EXPECT_EQ(BackupPeriod::make('A', "93", 'M', "12")->start_key(), "931200");

  // Typed text compared only as text would let "1/" or "1 " through as a
  // month and put a slash or a space into the name.
  const Case refused[] = {
      {"r1", 'C', "93", 'Q', "01", "", ""},  {"r2", 'a', "93", 'Q', "01", "", ""},
      {"r3", 'A', "89", 'Q', "01", "", ""},  {"r4", 'A', "9/", 'Q', "01", "", ""},
      {"r5", 'A', "93", 'q', "01", "", ""},  {"r6", 'A', "93", 'Q', "05", "", ""},
      {"r7", 'A', "93", 'Q', "00", "", ""},  {"r8", 'A', "93", 'M', "13", "", ""},
      {"r9", 'A', "93", 'M', "1/", "", ""},  {"r10", 'A', "93", 'M', "1 ", "", ""},
      {"r11", 'A', "93", 'M', "0:", "", ""}, {"r12", 'A', "93", 'M', "..", "", ""},
  };
  for (const Case& c : refused) EXPECT_FALSE(BackupPeriod::make(c.drive, c.year, c.code, c.number)) << c.id;
}

TEST_F(BackupFiles, ADayBlankButFor9AMGivesOneRecordOfItsSecondThird) {
  put_days(calendar_path(), {{"930415", day({{37, "Dentist"}})}});
  const BackupOutcome outcome = backup(period('A', "93", 'Q', "02"));
  EXPECT_EQ(outcome.result, BackupResult::Made);
  EXPECT_EQ(outcome.records, 1u);
  // Line 37 is the fifth line of the second third.
  EXPECT_EQ(read_bytes(dir_.file("A/KIVO93Q.02")).value(), "9304152Q" + std::string(160, ' ') + "Dentist\n");
}

TEST_F(BackupFiles, ADayWithAllThreeThirdsGivesThreeLinesInTheirOrder) {
  const std::string text = day({{1, "Early"}, {33, "A- 8AM meeting"}, {96, std::string(40, 'Z')}});
  put_days(calendar_path(), {{"930702", text}});
  ASSERT_EQ(backup(period('B', "93", 'M', "07")).result, BackupResult::Made);
  const std::string file = read_bytes(dir_.file("B/KIVO93M.07")).value();
  EXPECT_EQ(file, backup_line("930702", '1', 'M', third_of(text, 1)) + "\n" +
                      backup_line("930702", '2', 'M', third_of(text, 2)) + "\n" +
                      backup_line("930702", '3', 'M', third_of(text, 3)) + "\n");
  std::size_t longest = 0;
  for (std::size_t at = 0, end; (end = file.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = file.substr(at, end - at);
    longest = std::max(longest, line.size());
    EXPECT_NE(line.back(), ' ');
  }
  EXPECT_EQ(longest, kBackupRecordLength);  // the third part ends at its last column
}

TEST_F(BackupFiles, APeriodTakesItsMonthsOnly) {
  const std::string text = day_with_line(33, "x");
  put_days(calendar_path(), {{"921231", text},
                             {"930101", text},
                             {"930228", text},
                             {"930331", text},
                             {"930401", text},
                             {"930615", text},
                             {"931130", text},
                             {"931201", text},
                             {"931231", text},
                             {"940101", text}});
  const auto keys_in = [&](const char* name) {
    std::vector<std::string> keys;
    const std::string file = read_bytes(dir_.file(name)).value();
    for (std::size_t at = 0, end; (end = file.find('\n', at)) != std::string::npos; at = end + 1) {
      keys.push_back(file.substr(at, 6));
    }
    return keys;
  };
  ASSERT_EQ(backup(period('A', "93", 'Q', "01")).result, BackupResult::Made);
  EXPECT_EQ(keys_in("A/KIVO93Q.01"), (std::vector<std::string>{"930101", "930228", "930331"}));
  ASSERT_EQ(backup(period('A', "93", 'M', "12")).result, BackupResult::Made);
  EXPECT_EQ(keys_in("A/KIVO93M.12"), (std::vector<std::string>{"931201", "931231"}));
  ASSERT_EQ(backup(period('A', "93", 'Q', "02")).result, BackupResult::Made);
  EXPECT_EQ(keys_in("A/KIVO93Q.02"), (std::vector<std::string>{"930401", "930615"}));
}

// A record whose key is no day of its month would be written into the
// backup and then skipped by the retrieval: it is left out and named, and
// stays in the calendar for daymend to set aside.
TEST_F(BackupFiles, ARecordWhoseKeyIsNoDateIsLeftOutAndNamed) {
  const std::string text = day_with_line(33, "x");
  put_days(calendar_path(), {{"930415", text},
                             {"930431", text},  // April has 30 days
                             {"930532", text},
                             {"9305AB", text},
                             {"930600", text},
                             {"930630", text}});
  const BackupOutcome outcome = backup(period('A', "93", 'Q', "02"));
  EXPECT_EQ(outcome.result, BackupResult::Made);
  EXPECT_EQ(outcome.records, 2u);
  EXPECT_EQ(outcome.left_out, (std::vector<std::string>{"930431", "930532", "9305AB", "930600"}));
  EXPECT_EQ(keys_of(calendar_path()).size(), 6u) << "the calendar keeps them";

  // What the backup holds comes back whole, and nothing in it is skipped.
  fs::remove(calendar_path());
  ASSERT_TRUE(create_missing_data_files(dir()).ok());
  const RetrieveOutcome back = retrieve(dir_.file("A/KIVO93Q.02"));
  EXPECT_EQ(back.restored, 2u);
  EXPECT_EQ(back.skipped, 0u);
  EXPECT_EQ(keys_of(calendar_path()), (std::vector<std::string>{"930415", "930630"}));
}

TEST_F(BackupFiles, AnEmptyPeriodGivesAnEmptyFileInPlaceOfAnOldOne) {
  put_days(calendar_path(), {{"930505", day_with_line(33, "May")}, {"931001", day({})}});
  write_bytes(dir_.file("A/KIVO93Q.03"), "old backup\n");
  // Q3 has no day; the blank October day that follows yields no line either.
  EXPECT_EQ(backup(period('A', "93", 'Q', "03")).result, BackupResult::Made);
  EXPECT_EQ(read_bytes(dir_.file("A/KIVO93Q.03")).value(), "");
  EXPECT_EQ(backup(period('A', "93", 'Q', "04")).result, BackupResult::Made);
  EXPECT_EQ(read_bytes(dir_.file("A/KIVO93Q.04")).value(), "");
}

TEST_F(BackupFiles, NoDriveDirectoryMeansNoDiskAndNothingIsMade) {
  put_days(calendar_path(), {{"930505", day_with_line(33, "May")}});
  fs::remove(dir_.path() / "B");
  EXPECT_EQ(backup(period('B', "93", 'M', "05")).result, BackupResult::CannotCreate);
  EXPECT_FALSE(fs::exists(dir_.path() / "B"));
}

TEST_F(BackupFiles, AFullDiskLeavesNoBackupFile) {
  std::vector<std::pair<std::string, std::string>> days;
  for (int d = 1; d <= 30; ++d) {
    days.push_back({"9306" + std::string(d < 10 ? "0" : "") + std::to_string(d),
                    day({{1, "night"}, {40, "day"}, {90, "evening"}})});
  }
  put_days(calendar_path(), days);
  BackupOutcome outcome;
  {
    const FileSizeLimit full(20000);  // room for a few lines only
    outcome = backup(period('A', "93", 'M', "06"));
  }
  EXPECT_EQ(outcome.result, BackupResult::WriteFailed);
  EXPECT_TRUE(fs::is_empty(dir_.path() / "A")) << "no backup file, complete or not, and no temporary file";
}

TEST_F(BackupFiles, RetrievingASecondThirdKeepsTheMorningAndReplacesOnly8AMTo3PM) {
  put_days(calendar_path(), {{"930707", day({{1, "Morning note"}, {40, "old 9AM"}, {70, "old 5PM"}})}});
  const std::string backup_text = day({{33, "new 8AM"}});
  write_bytes(dir_.file("A/KIVO93M.07"), backup_line("930707", '2', 'M', third_of(backup_text, 2)) + "\n");
  const RetrieveOutcome outcome = retrieve(dir_.file("A/KIVO93M.07"));
  EXPECT_TRUE(outcome.opened);
  EXPECT_EQ(outcome.restored, 1u);
  EXPECT_EQ(outcome.skipped, 0u);
  EXPECT_EQ(stored("930707"), day({{1, "Morning note"}, {33, "new 8AM"}, {70, "old 5PM"}}));
}

TEST_F(BackupFiles, RetrievingIntoADayWithoutARecordCreatesIt) {
  const std::string backup_text = day({{96, "late"}});
  write_bytes(dir_.file("B/KIVO95Q.01"), backup_line("950131", '3', 'Q', third_of(backup_text, 3)) + "\n");
  EXPECT_EQ(retrieve(dir_.file("B/KIVO95Q.01")).restored, 1u);
  EXPECT_EQ(stored("950131"), day({{96, "late"}}));
}

TEST_F(BackupFiles, ABackupOfAMonthComesBackWholeIntoAnEmptiedCalendar) {
  // 29 February of a year that is not a leap year can be in the calendar
  // and must come back; so must bytes that would break a line.
  const std::vector<std::pair<std::string, std::string>> days = {
      {"930201", day({{1, "first"}, {48, "A- noon"}, {65, "4PM"}})},
      {"930214", day({{33, "line\nfeed and\rreturn \x10 escape"}})},
      {"930229", day({{50, "not a real day"}})},
  };
  put_days(calendar_path(), days);
  ASSERT_EQ(backup(period('A', "93", 'M', "02")).result, BackupResult::Made);
  fs::remove(calendar_path());
  ASSERT_TRUE(create_missing_data_files(dir()).ok());
  const RetrieveOutcome outcome = retrieve(dir_.file("A/KIVO93M.02"));
  EXPECT_EQ(outcome.restored, 5u);
  EXPECT_EQ(outcome.skipped, 0u);
  for (const auto& [key, text] : days) EXPECT_EQ(stored(key), text) << key;
  EXPECT_EQ(keys_of(calendar_path()), (std::vector<std::string>{"930201", "930214", "930229"}));
}

TEST_F(BackupFiles, LinesThatAreNoBackupRecordAreSkippedAndCounted) {
  const std::string text = third_of(day({{1, "kept"}}), 1);
  struct Line {
    const char* id;
    std::string line;
    bool restored;
  };
  const Line lines[] = {
      {"l1", backup_line("930101", '1', 'Q', text), true},
      {"l2", backup_line("000101", '1', 'Q', text), true},    // any year
      {"l3", backup_line("930229", '1', 'Q', text), true},    // a day the calendar can hold
      {"l4", backup_line("931301", '1', 'Q', text), false},   // month 13
      {"l5", backup_line("930001", '1', 'Q', text), false},   // month 00
      {"l6", backup_line("930100", '1', 'Q', text), false},   // day 00
      {"l7", backup_line("930132", '1', 'Q', text), false},   // day 32
      {"l8", backup_line("93A101", '1', 'Q', text), false},   // not digits
      {"l9", backup_line("930102", '4', 'Q', text), false},   // part number 4
      {"l10", backup_line("930103", '0', 'Q', text), false},  // part number 0
      {"l11", backup_line("930104", ' ', 'Q', text), false},  // no part
      {"l12", "930105" + std::string("1Q") + std::string(kThirdLength + 1, 'x'), false},  // too long
      {"l13", "", false},
      {"l14", "93", false},
      {"l15", backup_line("931231", '2', 'M', text), true},
      {"l16", backup_line("930431", '1', 'Q', text), false},  // no 31 April
      {"l17", backup_line("930230", '1', 'Q', text), false},  // no 30 February
  };
  std::string file;
  for (const Line& l : lines) file += l.line + "\n";
  write_bytes(dir_.file("A/KIVO93Q.01"), file);
  const RetrieveOutcome outcome = retrieve(dir_.file("A/KIVO93Q.01"));
  EXPECT_EQ(outcome.restored, 4u);
  EXPECT_EQ(outcome.skipped, 13u);
  EXPECT_EQ(outcome.write_failures, 0u);
  EXPECT_FALSE(outcome.read_failed);
  EXPECT_EQ(keys_of(calendar_path()), (std::vector<std::string>{"000101", "930101", "930229", "931231"}));
}

// A file no backup wrote: NUL and binary bytes inside records, CR, CRLF
// and LF line ends, a CR alone (which ends no line), short lines, a
// megabyte line and a last line without its end. Records are taken byte for
// byte; everything else is skipped and counted, and nothing breaks off.
TEST_F(BackupFiles, HostileBytesAndLineEndsAreTakenOrSkippedWholesale) {
  const std::string binary = std::string("A- \0NUL\xff\x01\x7f", 10) + "\xfe\x1b[2J";
  const std::string morning = third_of(day({{1, binary}}), 1);
  const std::string crlf = third_of(day({{33, "A- dos line end"}}), 2);
  const std::string last = third_of(day({{65, "no line end"}}), 3);
  std::string file;
  file += backup_line("930301", '1', 'Q', morning) + "\n";
  file += backup_line("930302", '2', 'Q', crlf) + "\r\n";
  file += std::string("\0\0\0", 3) + "\n";                   // skipped: short
  file += "9303031Qtwo records\r9303041Qin one line\n";      // kept as one
  file += "x\n\n\r\n";                                       // skipped: short, empty
  file += "9303051Q" + std::string(1 << 20, '\xdb') + "\n";  // skipped: too long
  file += backup_line("930306", '3', 'Q', last);
  write_bytes(dir_.file("A/KIVO93Q.01"), file);

  const RetrieveOutcome outcome = retrieve(dir_.file("A/KIVO93Q.01"));
  EXPECT_FALSE(outcome.read_failed);
  EXPECT_EQ(outcome.restored, 4u);
  EXPECT_EQ(outcome.skipped, 5u);
  EXPECT_EQ(keys_of(calendar_path()), (std::vector<std::string>{"930301", "930302", "930303", "930306"}));
  EXPECT_EQ(stored("930301"), day({{1, binary}}));
  EXPECT_EQ(stored("930302"), day({{33, "A- dos line end"}}));
  EXPECT_EQ(day_line(stored("930303"), 1), line_of("two records\r9303041Qin one line").substr(0, 40));
  EXPECT_EQ(stored("930306"), day({{65, "no line end"}}));
}

TEST_F(BackupFiles, RetrievalCountsTheDaysThatCouldNotBeStored) {
  std::string file;
  for (int d = 1; d <= 20; ++d) {
    const std::string key = "9303" + std::string(d < 10 ? "0" : "") + std::to_string(d);
    file += backup_line(key, '2', 'Q', third_of(day({{33, "day " + key}}), 2)) + "\n";
  }
  write_bytes(dir_.file("A/KIVO93Q.01"), file);
  CalendarFile calendar(calendar_path());
  ASSERT_TRUE(calendar.open().ok());
  RetrieveOutcome outcome;
  {
    // The calendar cannot grow: every new day fails as on a full disk.
    const FileSizeLimit full(fs::file_size(calendar_path()));
    outcome = retrieve_backup(calendar, dir_.file("A/KIVO93Q.01"));
  }
  calendar.close();
  EXPECT_TRUE(outcome.opened);
  EXPECT_GT(outcome.write_failures, 0u);
  EXPECT_EQ(outcome.restored + outcome.write_failures, 20u);
}

TEST_F(BackupFiles, AMissingBackupFileIsNotOpened) {
  EXPECT_FALSE(retrieve(dir_.file("A/KIVO93Q.01")).opened);
  fs::remove(dir_.path() / "A");
  EXPECT_FALSE(retrieve(dir_.file("A/KIVO93Q.01")).opened);
}

}  // namespace
}  // namespace kivo::calendar
