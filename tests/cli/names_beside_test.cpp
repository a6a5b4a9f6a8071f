// The names kept beside the data files (folder::kBesideNames): a named
// pipe, a folder, a symbolic link (out of the folder, or dangling) or a
// device under one of them is refused by every program that reads or
// writes that name, at once, in words that name it, with nothing in the
// data folder or outside it changed. Each row plants one kind under one
// name in a folder where the program would otherwise use it (a repair that
// sets a record aside, a year's deletion waiting, an event to import), and
// runs the built program under `timeout`, so that a wait fails the row
// instead of holding up the run; kivo runs in-process on the scripted
// terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "calendar/calendar_file.h"
#include "calendar/data_files.h"
#include "folder/data_folder.h"
#include "folder/names_beside.h"
#include "phone/phone_file.h"
#include "store/keyed_file.h"
#include "term/scripted_terminal.h"
#include "tests/support/files.h"
#include "tests/support/golden.h"
#include "tests/support/program_run.h"
#include "tests/support/shell_run.h"
#include "tests/support/temp_dir.h"

namespace kivo::cli {
namespace {

namespace fs = std::filesystem;
using testing::bin;
using testing::shell_quoted;

enum class Odd { Pipe, Folder, LinkOut, Dangling, Device };

struct OddKind {
  Odd odd;
  const char* id;
  const char* words;  // as the programs name it
};

constexpr OddKind kKinds[] = {
    {Odd::Pipe, "pipe", "a named pipe"},
    {Odd::Folder, "folder", "a folder"},
    {Odd::LinkOut, "link_out_of_the_folder", "a symbolic link"},
    {Odd::Dangling, "dangling_link", "a symbolic link"},
    {Odd::Device, "device", "a device"},
};

// One way of running a program that reads or writes names of the list.
struct Runner {
  const char* id;
  unsigned user;        // the folder::User whose names it checks
  const char* program;  // nullptr: kivo, in-process
  const char* args;     // after the program's path
  bool needs_terminal;  // run under script(1), which gives it one
};

constexpr Runner kRunners[] = {
    {"kivo", folder::kByCalendar, nullptr, "", false},
    {"kivo_start", folder::kByStart, "kivo-start", "", true},
    {"daymend", folder::kByCalendarRepair, "daymend", "", false},
    {"daymend_check", folder::kByCalendarRepair, "daymend", " --check", false},
    {"telrep", folder::kByDirectoryRepair, "telrep", "", false},
    {"telrep_check", folder::kByDirectoryRepair, "telrep", " --check", false},
    {"kivo_import", folder::kByImport, "kivo-import", " --ics ../outside/in.ics", false},
    {"kivo_agenda", folder::kByAgenda, "kivo-agenda", " --date 010193 --days 2", false},
    {"kivo_export_ics", folder::kByCalendarExport, "kivo-export", " --ics -", false},
    {"kivo_export_vcf", folder::kByDirectoryExport, "kivo-export", " --vcf -", false},
    {"kivo_sync", folder::kBySync, "kivo-sync", "", false},
};

// The names of the list that `user` reads or writes, a number standing
// for '#'.
std::vector<std::string> names_of(unsigned user) {
  std::vector<std::string> names;
  for (const folder::BesideName& one : folder::kBesideNames) {
    if ((one.users & user) == 0) continue;
    std::string name(one.name);
    if (const auto at = name.find('#'); at != std::string::npos) name.replace(at, 1, "1");
    names.push_back(name);
  }
  return names;
}

// Everything under `dir`: each entry's kind, with a file's bytes and a
// link's target, so that a write anywhere shows.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(dir, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const std::string name = fs::relative(it->path(), dir).string();
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0) {
      out[name] = "gone";
    } else if (S_ISREG(info.st_mode)) {
      out[name] = "file " + testing::read_bytes(it->path().string()).value_or("?");
    } else if (S_ISLNK(info.st_mode)) {
      out[name] = "link " + fs::read_symlink(it->path(), error).string();
    } else if (S_ISDIR(info.st_mode)) {
      out[name] = "folder";
    } else {
      out[name] = "other " + std::to_string(info.st_mode);
    }
  }
  return out;
}

// Puts `kind` under `path`, in the place of whatever stood there. False
// when this system does not let it be made (a device needs privileges).
bool plant(const std::string& path, Odd kind, const fs::path& outside) {
  std::error_code error;
  fs::remove_all(path, error);
  switch (kind) {
    case Odd::Pipe: return ::mkfifo(path.c_str(), 0644) == 0;
    case Odd::Folder: return fs::create_directory(path, error);
    case Odd::LinkOut: return ::symlink((outside / "target.txt").c_str(), path.c_str()) == 0;
    case Odd::Dangling: return ::symlink((outside / "missing").c_str(), path.c_str()) == 0;
    case Odd::Device: return ::mknod(path.c_str(), S_IFCHR | 0644, ::makedev(1, 3)) == 0;
  }
  return false;
}

void put_record(const std::string& path, std::size_t record_length, std::size_t key_length,
                const std::string& record) {
  store::KeyedFile file(path, record_length, key_length);
  ASSERT_TRUE(file.open(store::OpenMode::Update).ok());
  ASSERT_TRUE(file.write(record).ok());
  ASSERT_TRUE(file.close().ok());
}

// The folder as the program would use every name of its list: a record a
// repair sets aside, a year's deletion waiting, an event to import.
void prepare(const fs::path& data, const fs::path& outside, unsigned user) {
  ASSERT_TRUE(calendar::create_missing_data_files(data.string()).ok());
  const std::string calendar = (data / folder::kCalendarFileName).string();
  put_record(calendar, folder::kCalendarLayout.record_length, folder::kCalendarLayout.key_length,
             "930101" + testing::day_with_line(33, "A- Dentist"));
  std::ofstream(outside / "target.txt") << "outside the data folder\n";
  std::ofstream(outside / "in.ics") << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n"
                                       "BEGIN:VEVENT\r\nUID:1\r\nDTSTAMP:20260101T000000Z\r\n"
                                       "DTSTART:19930505T080000\r\nSUMMARY:Plumber\r\nEND:VEVENT\r\n"
                                       "END:VCALENDAR\r\n";
  if (user == folder::kByCalendarRepair) {
    // No month 13: set aside into KIVO.REJ by a repair.
    put_record(calendar, folder::kCalendarLayout.record_length, folder::kCalendarLayout.key_length,
               "931301" + testing::day_with_line(33, "A- Nowhere"));
  }
  if (user == folder::kByDirectoryRepair) {
    // A blank name: set aside into KIVOPH.REJ.
    put_record((data / folder::kDirectoryFileName).string(), folder::kDirectoryLayout.record_length,
               folder::kDirectoryLayout.key_length, "SMITHnobody    ");
  }
  if (user == folder::kByStart) {
    fs::copy_file(calendar, data / folder::kNewCalendarFileName);
    std::ofstream(data / folder::kMarkerFileName) << "JUST DELETED\n";
  }
  if (user == folder::kBySync) {
    // Set up, as --setup leaves the folder.
    fs::create_directory(data / folder::kSyncCalendarName);
    fs::create_directory(data / folder::kSyncStatusName);
    std::ofstream(data / folder::kSyncConfigName) << "[general]\n";
    std::ofstream(data / folder::kSyncBaseName) << "kivo-sync base 1\n";
  }
}

// Whether `name` is one of a folder on the list.
bool names_a_folder(const std::string& name) {
  for (const folder::BesideName& one : folder::kBesideNames) {
    if (one.name == name) return one.folder;
  }
  return false;
}

void PrintTo(const Runner& runner, std::ostream* out) { *out << runner.id; }
void PrintTo(const OddKind& kind, std::ostream* out) { *out << kind.id; }

class NamesBeside : public ::testing::TestWithParam<std::tuple<Runner, OddKind>> {
 protected:
  // A wait in the in-process run would end the test program here.
  void SetUp() override { ::alarm(120); }
  void TearDown() override { ::alarm(0); }
};

TEST_P(NamesBeside, AreRefusedAtOnceNamedAndNothingChanges) {
  const auto& [runner, kind] = GetParam();
  const std::vector<std::string> names = names_of(runner.user);
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    testing::TempDir root;
    std::unique_ptr<testing::ProgramRun> in_process;
    fs::path data = root.path() / "data";
    const fs::path outside = root.path() / "outside";
    fs::create_directories(outside);
    if (runner.program == nullptr) {
      in_process = std::make_unique<testing::ProgramRun>("930505", false);
      data = in_process->dir().path();
    } else {
      fs::create_directories(data);
    }
    prepare(data, outside, runner.user);
    if (names_a_folder(name) && kind.odd == Odd::Folder) continue;  // what belongs there
    if (!plant((data / name).string(), kind.odd, outside)) {
      if (kind.odd == Odd::Device) GTEST_SKIP() << "no device can be made here (mknod needs privileges)";
      FAIL() << "cannot plant " << kind.id;
    }
    const auto data_before = snapshot(data);
    const auto outside_before = snapshot(outside);

    const std::string said = name + " is " + kind.words;
    if (runner.program == nullptr) {
      in_process->terminal().keep_history(true);
      EXPECT_TRUE(in_process->run("{ENTER}")) << "kivo went on past the screen";
      const term::Screen& first = in_process->terminal().screen_before_key(0);
      const std::string message = said + ": move it away. Hit [ENTER]!";
      EXPECT_EQ(first.text(6, 11, static_cast<int>(message.size())), message);
    } else {
      std::string command = shell_quoted(bin(runner.program)) + runner.args;
      if (runner.needs_terminal)
        command = std::string("script -qec \"").append(command).append("\" /dev/null");
      const testing::ShellOutcome outcome =
          testing::run_shell("cd " + shell_quoted(data.string()) + " && KIVO_DATA=. timeout -s KILL 10 " +
                             command + " </dev/null 2>&1");
      EXPECT_EQ(outcome.status, 1) << outcome.out;
      const std::string not_a = names_a_folder(name) ? ", not a folder" : ", not a file";
      EXPECT_NE(outcome.out.find(said + not_a + ": move it away"), std::string::npos) << outcome.out;
    }
    EXPECT_EQ(snapshot(data), data_before);
    EXPECT_EQ(snapshot(outside), outside_before);
    if (::testing::Test::HasFailure()) break;  // one name's failure tells; the rest would repeat it
  }
}

INSTANTIATE_TEST_SUITE_P(EveryProgramAndKind, NamesBeside,
                         ::testing::Combine(::testing::ValuesIn(kRunners), ::testing::ValuesIn(kKinds)),
                         [](const ::testing::TestParamInfo<std::tuple<Runner, OddKind>>& row) {
                           return std::string(std::get<0>(row.param).id) + "_" + std::get<1>(row.param).id;
                         });

// The check itself: a numbered name matches only with a number in its
// place, a plain file passes, and a program is held only to its own names.
TEST(NamesBesideCheck, MatchesNumberedNamesAndEachProgramsOwn) {
  testing::TempDir dir;
  const std::string data = dir.path().string();
  const auto odd = [&](unsigned users) {
    const std::optional<folder::OddName> found = folder::odd_name_beside(data, users);
    return found ? folder::odd_name_words(*found) : std::string("none");
  };
  ASSERT_EQ(::mkfifo(dir.file("KIVO.BAD-x-wal").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(dir.file("KIVO.BAD-0-wal").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(dir.file("XKIVO.REJ").c_str(), 0644), 0);
  std::ofstream(dir.file("KIVO.REJ")) << "# an earlier repair\n";
  EXPECT_EQ(odd(folder::kByCalendarRepair), "none");
  ASSERT_EQ(::mkfifo(dir.file("KIVO.BAD-12-wal").c_str(), 0644), 0);
  EXPECT_EQ(odd(folder::kByCalendarRepair), "KIVO.BAD-12-wal is a named pipe, not a file: move it away");
  EXPECT_EQ(odd(folder::kByStart), "KIVO.BAD-12-wal is a named pipe, not a file: move it away");
  EXPECT_EQ(odd(folder::kByAgenda | folder::kByDirectoryRepair), "none");
  ASSERT_TRUE(fs::create_directory(dir.file("KIVOPH.DAT-shm")));
  EXPECT_EQ(odd(folder::kByAgenda | folder::kByDirectoryRepair),
            "KIVOPH.DAT-shm is a folder, not a file: move it away");
  // The sync's folders must be plain folders, and only the sync is held to them.
  ASSERT_TRUE(fs::create_directory(dir.file("KIVOSYNC.STS")));
  std::ofstream(dir.file("KIVOSYNC.CAL")) << "not a folder\n";
  EXPECT_EQ(odd(folder::kBySync), "KIVOSYNC.CAL is a file, not a folder: move it away");
  EXPECT_EQ(odd(folder::kByStart), "KIVOPH.DAT-shm is a folder, not a file: move it away");
  fs::remove(dir.file("KIVOSYNC.CAL"));
  ASSERT_EQ(::symlink(dir.file("KIVOSYNC.STS").c_str(), dir.file("KIVOSYNC.CAL").c_str()), 0);
  EXPECT_EQ(odd(folder::kBySync), "KIVOSYNC.CAL is a symbolic link, not a folder: move it away");
  fs::remove(dir.file("KIVOSYNC.CAL"));
  ASSERT_TRUE(fs::create_directory(dir.file("KIVOSYNC.CAL")));
  EXPECT_EQ(odd(folder::kBySync), "none");
  // A folder that does not exist holds nothing odd; the programs name it.
  EXPECT_FALSE(folder::odd_name_beside(dir.file("missing"), ~0U));
}

// The screen is laid out as the other start-up refusals, the data folder
// named below the words (a long name shows its end, the same wherever the
// folder is made).
TEST(NamesBesideScreen, IsLaidOutAsTheOtherStartUpRefusals) {
  testing::TempDir root;
  const fs::path data = root.path() / std::string(60, 'k') / "the calendar folder";
  fs::create_directories(data);
  ASSERT_TRUE(calendar::create_missing_data_files(data.string()).ok());
  ASSERT_EQ(::mkfifo((data / "KIVOPH.DAT-journal").c_str(), 0644), 0);
  calendar::FixedClock clock("930505");
  term::ScriptedTerminal terminal;
  calendar::Session session(terminal, clock, (data / folder::kCalendarFileName).string());
  session.phone_path = (data / folder::kDirectoryFileName).string();
  terminal.keep_history(true);
  terminal.type("{ENTER}");
  EXPECT_EQ(calendar::run_program(session), 0);
  EXPECT_GOLDEN(terminal.screen_before_key(0), "start_up/name_beside");
}

// What the folder's rule allows stays allowed: a KIVO.DAT that is a link
// to a calendar kept elsewhere, and the drives A and B as links to
// removable disks.
TEST(NamesBesideAllowed, ALinkedCalendarAndLinkedDrivesStillWork) {
  testing::TempDir root;
  const fs::path data = root.path() / "data";
  const fs::path elsewhere = root.path() / "elsewhere";
  fs::create_directories(data);
  fs::create_directories(elsewhere / "usb");
  ASSERT_TRUE(calendar::create_missing_data_files(elsewhere.string()).ok());
  put_record((elsewhere / folder::kCalendarFileName).string(), folder::kCalendarLayout.record_length,
             folder::kCalendarLayout.key_length, "930505" + testing::day_with_line(33, "A- Dentist"));
  fs::create_symlink(elsewhere / folder::kCalendarFileName, data / folder::kCalendarFileName);
  fs::create_symlink(elsewhere / folder::kDirectoryFileName, data / folder::kDirectoryFileName);
  fs::create_symlink(elsewhere / "usb", data / "A");
  fs::create_symlink(elsewhere / "usb", data / "B");
  const auto run = [&](const std::string& program, const std::string& args) {
    return testing::run_shell("cd " + shell_quoted(data.string()) + " && KIVO_DATA=. timeout -s KILL 10 " +
                              shell_quoted(bin(program)) + args + " </dev/null 2>&1");
  };
  const testing::ShellOutcome agenda = run("kivo-agenda", " --date 050593");
  EXPECT_EQ(agenda.status, 0) << agenda.out;
  EXPECT_NE(agenda.out.find("A- Dentist"), std::string::npos) << agenda.out;
  const testing::ShellOutcome check = run("daymend", " --check");
  EXPECT_EQ(check.status, 0) << check.out;
  for (const char* args : {" --ics -", " --vcf -"}) {
    const testing::ShellOutcome exported = run("kivo-export", args);
    EXPECT_EQ(exported.status, 0) << args << ": " << exported.out;
  }

  calendar::FixedClock clock("930505");
  term::ScriptedTerminal terminal;
  calendar::Session session(terminal, clock, (data / folder::kCalendarFileName).string());
  session.phone_path = (data / folder::kDirectoryFileName).string();
  terminal.keep_history(true);
  terminal.type("{ENTER}");
  EXPECT_THROW(calendar::run_program(session), term::ScriptExhausted);
  if (session.calendar.is_open()) session.calendar.close();
  EXPECT_TRUE(testing::on_front_menu(terminal.screen_before_key(0)));
}

}  // namespace
}  // namespace kivo::cli
