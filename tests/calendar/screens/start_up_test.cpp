// The start of the calendar and of the directory when something stands in
// the way: another program on the data folder, a sound file the disk will
// not let us update, a named pipe in the place of a data file.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "calendar/data_files.h"
#include "calendar/deletion_switch.h"
#include "calendar/screens/session.h"
#include "phone/phone_file.h"
#include "phone/screens/phone.h"
#include "store/folder_lock.h"
#include "term/field.h"
#include "term/scripted_terminal.h"
#include "tests/support/calendar_days.h"
#include "tests/support/files.h"
#include "tests/support/golden.h"
#include "tests/support/program_run.h"
#include "text/cp437.h"

namespace kivo::testing {
namespace {

using store::FolderLock;

// The calendar on the files of `dir`, typed `script`; the screen it waited
// on before the first key.
struct CalendarRun {
  explicit CalendarRun(const std::string& dir, const std::string& script = "{ENTER}")
      : session(terminal, clock, dir + "/" + calendar::kCalendarFileName) {
    session.phone_path = dir + "/" + calendar::kPhoneFileName;
    terminal.keep_history(true);
    terminal.type(script);
  }
  // True when the program ended by itself.
  bool run() {
    try {
      calendar::run_program(session);
    } catch (const term::ScriptExhausted&) {
      return false;
    }
    return true;
  }
  const term::Screen& first_wait() const { return terminal.screen_before_key(0); }

  calendar::FixedClock clock{"930505"};
  term::ScriptedTerminal terminal;
  calendar::Session session;
};

// --- one program per data folder ------------------------------------------

TEST(OneProgramPerFolder, ASecondProgramOnTheFolderSaysSoAndWritesNothing) {
  TempDir root;
  // A long folder name shows its end, so the screen is the same wherever
  // the temporary folder is made.
  const std::string dir = root.file(std::string(60, 'k') + "/the calendar folder");
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(calendar::create_missing_data_files(dir).ok());
  // The other program's temporary file, in use: it must stay.
  write_bytes(dir + "/KIVONEW.DAT.a1B2c3", "being written");
  const auto calendar_before = read_bytes(dir + "/KIVO.DAT");
  const auto names_before = list_dir(dir);

  FolderLock other;
  ASSERT_EQ(other.acquire(dir), FolderLock::Attempt::Held);
  CalendarRun second(dir);
  EXPECT_TRUE(second.run());
  EXPECT_EQ(second.session.exit_status, 0);
  EXPECT_GOLDEN(second.first_wait(), "front_menu/folder_in_use");
  EXPECT_EQ(second.first_wait().cursor_line(), 6);
  EXPECT_EQ(second.first_wait().cursor_col(), 64);
  EXPECT_FALSE(second.session.calendar.is_open());
  EXPECT_EQ(read_bytes(dir + "/KIVO.DAT"), calendar_before);
  EXPECT_EQ(list_dir(dir), names_before);

  // Once the other program is gone the folder is free again.
  other.release();
  CalendarRun third(dir, "");
  EXPECT_FALSE(third.run());
  EXPECT_TRUE(on_front_menu(third.terminal.screen()));
}

TEST(OneProgramPerFolder, TheFolderIsNamedInFullWhenItFits) {
  TempDir dir;
  ASSERT_TRUE(calendar::create_missing_data_files(dir.path().string()).ok());
  FolderLock other;
  ASSERT_EQ(other.acquire(dir.path().string()), FolderLock::Attempt::Held);
  CalendarRun second(dir.path().string());
  EXPECT_TRUE(second.run());
  EXPECT_EQ(std::string(text::trim_right(second.first_wait().text(8, 11, 70))), dir.path().string());
}

TEST(OneProgramPerFolder, TheLockIsHeldForTheWholeRunTheDirectoryIncluded) {
  ProgramRun program;
  const std::string dir = program.dir().path().string();
  FolderLock probe;
  // Waiting on the front menu, then on the directory's menu.
  EXPECT_FALSE(program.run(""));
  EXPECT_EQ(probe.acquire(dir), FolderLock::Attempt::InUse);
  EXPECT_FALSE(program.run("{PGDN}{PGDN}{PGDN}{ENTER}"));
  EXPECT_EQ(text::utf8_from_cp437(program.screen().text(7, 18, 30)), "P H O N E    D I R E C T O R Y");
  EXPECT_EQ(probe.acquire(dir), FolderLock::Attempt::InUse);
  // Leaving the directory and the calendar lets it go.
  EXPECT_TRUE(program.run("{PGUP}{ENTER}{PGUP}{ENTER}"));
  EXPECT_EQ(probe.acquire(dir), FolderLock::Attempt::Held);
}

// --- a sound file the disk will not let us update --------------------------

// Runs `start` (which shows a screen and waits for a key) in a child, as
// the user "nobody" when `unprivileged`; returns the dump of the screen it
// waited on, or nothing when the child could not be set up.
std::optional<std::string> screen_in_child(bool unprivileged, const std::function<term::Screen()>& start) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    constexpr uid_t kNobody = 65534;
    if (unprivileged && ::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(kChildCannotSetUp);
    }
    const std::string dump = start().dump();
    const bool sent = ::write(pipe_fds[1], dump.data(), dump.size()) == static_cast<ssize_t>(dump.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  std::string dump;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) dump.append(buffer, got);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kChildCannotSetUp) return std::nullopt;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return dump;
}

term::Screen calendar_start(const std::string& dir) {
  CalendarRun run(dir);
  run.run();
  return run.first_wait();
}

term::Screen phone_start(const std::string& dir) {
  term::ScriptedTerminal terminal("{ENTER}");
  terminal.keep_history(true);
  term::Screen screen;
  phone::PHONE(terminal, screen, dir + "/" + calendar::kPhoneFileName);
  return terminal.screen_before_key(0);
}

// --- damage found at the start --------------------------------------------

// The b-tree pages of an SQLite file by their type byte: 0x0D a table leaf
// (the records), 0x05 a table interior page (the tree above them), 0x0A an
// index leaf.
std::vector<std::size_t> pages_of_type(const std::string& bytes, unsigned char type) {
  constexpr std::size_t kPage = 8192;
  std::vector<std::size_t> offsets;
  for (std::size_t at = kPage; at + kPage <= bytes.size(); at += kPage) {
    if (static_cast<unsigned char>(bytes[at]) == type) offsets.push_back(at);
  }
  return offsets;
}

struct DamageCase {
  const char* id;
  unsigned char page_type;
  std::size_t from, count;  // the bytes of the page turned to 0xFF
};

// The page header of a records page, of a tree page, and the cell
// contents of an index page (its keys no longer match the records: the
// check that reads only the pages' structure would pass it).
constexpr DamageCase kDamage[] = {
    {"records page", 0x0D, 1, 7},
    {"tree page", 0x05, 1, 7},
    {"index keys", 0x0A, 8192 - 3000, 2000},
};

void damage(const std::string& path, const DamageCase& c) {
  std::string bytes = read_bytes(path).value();
  const std::vector<std::size_t> pages = pages_of_type(bytes, c.page_type);
  ASSERT_FALSE(pages.empty()) << c.id;
  const std::size_t at = pages[pages.size() / 2];
  for (std::size_t i = c.from; i < c.from + c.count; ++i) bytes[at + i] = '\xff';
  write_bytes(path, bytes);
}

// 300 days from 1 January 1993, 28 to a month: enough pages that the
// records' tree has an interior page.
void put_300_days(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> days;
  for (int d = 0; d < 300; ++d) {
    std::string key = "93";
    key += std::to_string(101 + d / 28).substr(1);  // month
    key += std::to_string(101 + d % 28).substr(1);  // day
    days.push_back({key, day_with_line(33, "A- day " + std::to_string(d))});
  }
  put_days(path, days);
}

// A damaged page anywhere in the file stops the start at the error screen,
// before the front menu takes a key: nothing is typed into a damaged file.
TEST(StartUpDamage, ACalendarWithADamagedPageShowsTheErrorScreen) {
  for (const DamageCase& c : kDamage) {
    TempDir dir;
    ASSERT_TRUE(calendar::create_missing_data_files(dir.path().string()).ok());
    put_300_days(dir.file("KIVO.DAT"));
    damage(dir.file("KIVO.DAT"), c);
    const auto before = read_bytes(dir.file("KIVO.DAT"));
    CalendarRun run(dir.path().string());
    EXPECT_TRUE(run.run()) << c.id;
    EXPECT_GOLDEN(run.first_wait(), "front_menu/calendar_file_error");
    EXPECT_FALSE(run.session.calendar.is_open()) << c.id;
    EXPECT_EQ(read_bytes(dir.file("KIVO.DAT")), before) << c.id;
  }
}

TEST(StartUpDamage, ADirectoryWithADamagedPageShowsItsErrorScreen) {
  for (const DamageCase& c : kDamage) {
    TempDir dir;
    ASSERT_TRUE(calendar::create_missing_data_files(dir.path().string()).ok());
    {
      phone::PhoneFile file(dir.file("KIVOPH.DAT"));
      ASSERT_TRUE(file.open().ok());
      for (int i = 0; i < 800; ++i) {
        const std::string n = std::to_string(10000 + i);
        ASSERT_TRUE(file.write(phone::PhoneRecord::make("P", n + " PERSON", n, "")).ok());
      }
      file.close();
    }
    damage(dir.file("KIVOPH.DAT"), c);
    EXPECT_GOLDEN(phone_start(dir.path().string()), "phone/damaged");
  }
}

// The start checks the file once: the reopen after the directory does not
// check it again. A records page damaged while the directory is open does
// not stop the way back to the front menu, where a fresh start meets it.
TEST(StartUpDamage, TheReopenAfterTheDirectoryDoesNotCheckAgain) {
  ProgramRun program;
  put_300_days(program.calendar_path());
  // The fifth key is read on the directory's menu, the calendar file closed.
  program.terminal().when_reading(4, [&] { damage(program.calendar_path(), kDamage[0]); });
  EXPECT_FALSE(program.run("{PGDN}{PGDN}{PGDN}{ENTER}{PGUP}{ENTER}"));
  EXPECT_TRUE(on_front_menu(program.screen())) << program.screen().dump();
  program.session().folder_lock.release();  // as the end of the program would

  CalendarRun fresh(program.dir().path().string());
  EXPECT_TRUE(fresh.run());
  EXPECT_GOLDEN(fresh.first_wait(), "front_menu/calendar_file_error");
}

// Fills the file system of `dir` to the last byte.
void fill_up(const std::string& dir) {
  const int fd = ::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  while (::write(fd, block.data(), 1) > 0) {
  }
  ::close(fd);
}

enum class Blocker { ReadOnlyFile, ReadOnlyFolder, ReadOnlyFileSystem, FullDisk };

struct BlockedCase {
  const char* id;
  Blocker blocker;
  const char* calendar_text;
  const char* phone_text;
};

void PrintTo(const BlockedCase& c, std::ostream* os) { *os << c.id; }

class StartUpBlocked : public ::testing::TestWithParam<BlockedCase> {};

TEST_P(StartUpBlocked, NamesTheCauseInsteadOfSendingTheUserToRepairTheFile) {
  const BlockedCase& c = GetParam();
  TempDir root;
  std::string dir = root.path().string();
  std::optional<SmallTmpfs> fs;
  const bool needs_mount = c.blocker == Blocker::ReadOnlyFileSystem || c.blocker == Blocker::FullDisk;
  if (needs_mount) {
    fs.emplace(root, 256 * 1024);
    if (!fs->ok()) GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root)";
    dir = fs->path();
  }
  ASSERT_TRUE(calendar::create_missing_data_files(dir).ok());
  const std::string calendar_path = dir + "/KIVO.DAT";
  const std::string phone_path = dir + "/KIVOPH.DAT";
  switch (c.blocker) {
    case Blocker::ReadOnlyFile:
      ::chmod(dir.c_str(), 0777);
      ::chmod(calendar_path.c_str(), 0444);
      ::chmod(phone_path.c_str(), 0444);
      break;
    case Blocker::ReadOnlyFolder:
      ::chmod(calendar_path.c_str(), 0666);
      ::chmod(phone_path.c_str(), 0666);
      ::chmod(dir.c_str(), 0555);
      break;
    case Blocker::ReadOnlyFileSystem:
      ASSERT_EQ(::mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
      break;
    case Blocker::FullDisk: fill_up(dir); break;
  }
  const auto calendar_before = read_bytes(calendar_path);
  const auto phone_before = read_bytes(phone_path);
  const bool unprivileged = !needs_mount;

  const auto calendar_screen = screen_in_child(unprivileged, [&] { return calendar_start(dir); });
  if (!calendar_screen) GTEST_SKIP() << "the check cannot run as an unprivileged user here";
  EXPECT_EQ(golden_dump_difference(*calendar_screen, std::string("start_up/calendar_") + c.id), "");
  EXPECT_NE(calendar_screen->find(c.calendar_text), std::string::npos) << *calendar_screen;

  const auto phone_screen = screen_in_child(unprivileged, [&] { return phone_start(dir); });
  ASSERT_TRUE(phone_screen);
  EXPECT_EQ(golden_dump_difference(*phone_screen, std::string("start_up/phone_") + c.id), "");
  EXPECT_NE(phone_screen->find(c.phone_text), std::string::npos) << *phone_screen;

  EXPECT_EQ(read_bytes(calendar_path), calendar_before);
  EXPECT_EQ(read_bytes(phone_path), phone_before);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, StartUpBlocked,
    ::testing::Values(BlockedCase{"ReadOnlyFile", Blocker::ReadOnlyFile,
                                  "KIVO.DAT is read-only: make the file writable.",
                                  "KIVOPH.DAT is read-only: make the file writable."},
                      BlockedCase{"ReadOnlyFolder", Blocker::ReadOnlyFolder,
                                  "The folder of KIVO.DAT is read-only: make it writable.",
                                  "The folder of KIVOPH.DAT is read-only: make it writable."},
                      BlockedCase{"ReadOnlyFileSystem", Blocker::ReadOnlyFileSystem,
                                  "The disk of KIVO.DAT is mounted read-only.",
                                  "The disk of KIVOPH.DAT is mounted read-only."},
                      BlockedCase{"FullDisk", Blocker::FullDisk,
                                  "The disk of KIVO.DAT is full: make room on it.",
                                  "The disk of KIVOPH.DAT is full: make room on it."}),
    [](const ::testing::TestParamInfo<BlockedCase>& p) { return std::string(p.param.id); });

// --- named pipes in the place of data files ---------------------------------

// A pipe blocks an open until a writer comes: a hang would end the test
// program here instead of holding up the whole run.
class StartUpPipe : public ::testing::Test {
 protected:
  void SetUp() override { ::alarm(60); }
  void TearDown() override { ::alarm(0); }
};

TEST_F(StartUpPipe, ACalendarFileThatIsAPipeIsRefusedAtOnce) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("KIVO.DAT").c_str(), 0644), 0);
  // kivo-start makes the phone file and leaves the pipe alone.
  EXPECT_FALSE(calendar::create_missing_data_files(dir.path().string()).ok());
  struct stat info {};
  ASSERT_EQ(::lstat(dir.file("KIVO.DAT").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));

  // Said to be no file, not sent to DAYMEND, which could not mend it.
  CalendarRun run(dir.path().string());
  EXPECT_TRUE(run.run());
  EXPECT_GOLDEN(run.first_wait(), "start_up/calendar_pipe");
  EXPECT_EQ(run.first_wait().text(6, 11, 70),
            "KIVO.DAT is a pipe or device, not a file: move it away. Hit [ENTER]!  ");
}

TEST_F(StartUpPipe, APhoneFileThatIsAPipeIsRefusedAtOnce) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("KIVOPH.DAT").c_str(), 0644), 0);
  const term::Screen screen = phone_start(dir.path().string());
  EXPECT_GOLDEN(screen, "start_up/phone_pipe");
  EXPECT_EQ(screen.text(6, 11, 70), "KIVOPH.DAT is a pipe or device, not a file: move it away. Hit [ENTER]!");
}

// A folder under a data file's name is named as such by both.
TEST(StartUpFolderFile, ADataFileThatIsAFolderIsSaidToBeOne) {
  TempDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("KIVO.DAT")));
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("KIVOPH.DAT")));
  CalendarRun run(dir.path().string());
  EXPECT_TRUE(run.run());
  EXPECT_GOLDEN(run.first_wait(), "start_up/calendar_folder");
  EXPECT_EQ(run.first_wait().text(6, 11, 60), "KIVO.DAT is a folder, not a file: move it away. Hit [ENTER]!");
  const term::Screen screen = phone_start(dir.path().string());
  EXPECT_EQ(screen.text(6, 11, 62), "KIVOPH.DAT is a folder, not a file: move it away. Hit [ENTER]!");
}

// A symbolic link that leads round in a loop under a data file's name is
// named as one: neither making the file writable nor DAYMEND would help.
TEST(StartUpFolderFile, ADataFileThatIsALinkInALoopIsSaidToBeOne) {
  TempDir dir;
  std::filesystem::create_symlink("KIVO.DAT", dir.file("KIVO.DAT"));
  std::filesystem::create_symlink("KIVOPH.DAT", dir.file("KIVOPH.DAT"));
  CalendarRun run(dir.path().string());
  EXPECT_TRUE(run.run());
  EXPECT_EQ(run.first_wait().text(6, 11, 65),
            "KIVO.DAT is a link that loops: point it at the file. Hit [ENTER]!");
  const term::Screen screen = phone_start(dir.path().string());
  EXPECT_EQ(screen.text(6, 11, 67), "KIVOPH.DAT is a link that loops: point it at the file. Hit [ENTER]!");
}

// A folder that cannot be read cannot be locked: the calendar does not
// start in it, and says why.
TEST(StartUpUnlockable, AFolderThatCannotBeReadIsRefused) {
  TempDir root;
  // A long name shows its end, the same wherever the folder is made.
  const std::string parent = root.file(std::string(60, 'k'));
  const std::string dir = parent + "/the calendar folder";
  ASSERT_TRUE(std::filesystem::create_directories(dir));
  ASSERT_TRUE(calendar::create_missing_data_files(dir).ok());
  ASSERT_EQ(::chmod(dir.c_str(), 0333), 0);
  ASSERT_EQ(::chmod(parent.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
  const auto screen = screen_in_child(true, [&] { return calendar_start(dir); });
  ::chmod(dir.c_str(), 0755);
  if (!screen) GTEST_SKIP() << "the check cannot run as an unprivileged user here";
  EXPECT_EQ(golden_dump_difference(*screen, "start_up/folder_unreadable"), "");
  EXPECT_NE(screen->find("The data folder can't be read, so it can't be locked. Hit [ENTER]!"),
            std::string::npos)
      << *screen;
}

// kivo-start's switch reads the marker and opens the new calendar first.
TEST_F(StartUpPipe, PipesInThePlaceOfADeletionsFilesAreRefusedAtOnce) {
  TempDir dir;
  ASSERT_TRUE(calendar::create_missing_data_files(dir.path().string()).ok());
  ASSERT_EQ(::mkfifo(dir.file("KIVONAME").c_str(), 0644), 0);
  EXPECT_EQ(calendar::finish_deletion(dir.path().string()).result, calendar::SwitchResult::NoMarker);

  ASSERT_EQ(::unlink(dir.file("KIVONAME").c_str()), 0);
  write_bytes(dir.file("KIVONAME"), "JUST DELETED\n");
  ASSERT_EQ(::mkfifo(dir.file("KIVONEW.DAT").c_str(), 0644), 0);
  const auto names = list_dir(dir.path().string());
  EXPECT_EQ(calendar::finish_deletion(dir.path().string()).result, calendar::SwitchResult::NewFileInvalid);
  EXPECT_EQ(list_dir(dir.path().string()), names);
}

}  // namespace
}  // namespace kivo::testing
