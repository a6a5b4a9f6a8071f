// The start's preparation of the data folder on what a crash, a power cut
// or damage leaves: it makes only what is missing or empty, touches no file
// that stands there, and the calendar then reaches its front menu or the
// screen that names the repair tool, the directory its menu or the screen
// that names TELREP. It refuses only for what stands in the way, and says
// what that is.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "calendar/calendar_file.h"
#include "calendar/data_files.h"
#include "calendar/start_folder.h"
#include "phone/phone_file.h"
#include "store/folder_lock.h"
#include "store/keyed_file.h"
#include "tests/support/calendar_days.h"
#include "tests/support/documented_start.h"
#include "tests/support/files.h"
#include "tests/support/program_run.h"

namespace kivo::testing {
namespace {

using Calendar = DocumentedStart::Calendar;
using Directory = DocumentedStart::Directory;

struct Layout {
  const char* name;
  std::size_t record_length, key_length;
};
constexpr Layout kDays{calendar::kCalendarFileName, calendar::kDayRecordLength, calendar::kDayKeyLength};
constexpr Layout kEntries{calendar::kPhoneFileName, calendar::kPhoneRecordLength, calendar::kPhoneKeyLength};

// Records numbered from 0; a day's key from 1 January 1993 on, 28 days to
// a month and 12 months to a year.
std::string record(const Layout& file, int n) {
  if (file.name == kDays.name) {
    const auto two = [](int v) { return std::to_string(100 + v).substr(1); };
    const std::string key = two(93 + n / 336) + two(1 + n % 336 / 28) + two(1 + n % 28);
    return key + day_with_line(33, "A- day " + std::to_string(n));
  }
  const std::string name = std::to_string(10000 + n) + " PERSON";
  return phone::PhoneRecord::make("P", name, std::to_string(n), "").bytes();
}

// 300 records: enough pages that each file's tree has an interior page.
void fill(const std::string& path, const Layout& file, int first = 0, int count = 300) {
  store::KeyedFile keyed(path, file.record_length, file.key_length);
  ASSERT_TRUE(keyed.open(store::OpenMode::Update).ok());
  for (int n = first; n < first + count; ++n) ASSERT_TRUE(keyed.write(record(file, n)).ok());
  ASSERT_TRUE(keyed.close().ok());
}

// A program killed while it had the file open for update: a store it
// committed stands in the log, or a group of changes broken off left its
// journal, some of its pages written into the file already.
void crash_leaving(const std::string& path, const Layout& file, bool log) {
  const pid_t child = ::fork();
  if (child == 0) {
    store::KeyedFile keyed(path, file.record_length, file.key_length);
    bool ok = keyed.open(store::OpenMode::Update).ok();
    if (log) {
      ok = ok && keyed.write(record(file, 2000)).ok();
    } else {
      ok = ok && keyed.begin_changes().ok();
      for (int n = 1000; ok && n < 1800; ++n) ok = keyed.write(record(file, n)).ok();
    }
    ::_exit(ok ? 0 : 1);  // no close: as a crash leaves it
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A copy put back from before the last close, beside the log of the state
// after it.
void older_copy_beside_its_log(const std::string& path, const Layout& file) {
  fs::copy_file(path, path + ".old");
  fill(path, file, 400, 5);
  crash_leaving(path, file, true);
  fs::rename(path + ".old", path);
}

// The page header of a records page turned to 0xFF.
void damage_a_page(const std::string& path) {
  constexpr std::size_t kPage = 8192;
  std::string bytes = read_bytes(path).value();
  std::vector<std::size_t> pages;
  for (std::size_t at = kPage; at + kPage <= bytes.size(); at += kPage) {
    if (static_cast<unsigned char>(bytes[at]) == 0x0D) pages.push_back(at);
  }
  ASSERT_FALSE(pages.empty());
  for (std::size_t i = 1; i < 8; ++i) bytes[pages[pages.size() / 2] + i] = '\xff';
  write_bytes(path, bytes);
}

// A row's test name: its id with every character a name may not hold made '_'.
struct CaseName {
  template <typename Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& row) const {
    std::string name;
    for (const char c : std::string(row.param.id))
      name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
  }
};

struct StartCase {
  const char* id;
  std::function<void(const std::string& dir)> leave;
  Calendar calendar;
  Directory directory;
  const char* said;  // words kivo-start says, or ""
};

void PrintTo(const StartCase& one, std::ostream* os) { *os << one.id; }

std::string in(const std::string& dir, const Layout& file) { return dir + "/" + file.name; }

const StartCase kStarts[] = {
    {"a sound folder", [](const std::string&) {}, Calendar::FrontMenu, Directory::Menu, ""},
    {"a journal of the calendar's own",
     [](const std::string& d) { crash_leaving(in(d, kDays), kDays, false); }, Calendar::FrontMenu,
     Directory::Menu, ""},
    {"a committed log of the calendar's own",
     [](const std::string& d) { crash_leaving(in(d, kDays), kDays, true); }, Calendar::FrontMenu,
     Directory::Menu, ""},
    {"a journal of the directory's own",
     [](const std::string& d) { crash_leaving(in(d, kEntries), kEntries, false); }, Calendar::FrontMenu,
     Directory::Menu, ""},
    {"a committed log of the directory's own",
     [](const std::string& d) { crash_leaving(in(d, kEntries), kEntries, true); }, Calendar::FrontMenu,
     Directory::Menu, ""},
    {"an older calendar beside its log",
     [](const std::string& d) { older_copy_beside_its_log(in(d, kDays), kDays); }, Calendar::Daymend,
     Directory::NotOpened, ""},
    {"an older directory beside its log",
     [](const std::string& d) { older_copy_beside_its_log(in(d, kEntries), kEntries); }, Calendar::FrontMenu,
     Directory::Telrep, ""},
    {"a damaged calendar", [](const std::string& d) { damage_a_page(in(d, kDays)); }, Calendar::Daymend,
     Directory::NotOpened, ""},
    {"a damaged directory", [](const std::string& d) { damage_a_page(in(d, kEntries)); }, Calendar::FrontMenu,
     Directory::Telrep, ""},
    {"text in the calendar's place",
     [](const std::string& d) { write_bytes(in(d, kDays), "JUST DELETED\n"); }, Calendar::Daymend,
     Directory::NotOpened, ""},
    {"text in the directory's place", [](const std::string& d) { write_bytes(in(d, kEntries), "notes\n"); },
     Calendar::FrontMenu, Directory::Telrep, ""},
    // What the start makes, beside what the calendar settles.
    {"a missing directory beside a calendar's journal",
     [](const std::string& d) {
       crash_leaving(in(d, kDays), kDays, false);
       fs::remove(in(d, kEntries));
     },
     Calendar::FrontMenu, Directory::Menu, ""},
    {"an emptied calendar beside its log",
     [](const std::string& d) {
       crash_leaving(in(d, kDays), kDays, true);
       write_bytes(in(d, kDays), "");
     },
     Calendar::FrontMenu, Directory::Menu,
     "KIVO.DAT-wal was left by a calendar file that is no longer there"},
};

class StartFolderStates : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartFolderStates, TheCalendarStartsOrNamesTheRepair) {
  const StartCase& one = GetParam();
  TempDir dir;
  const std::string folder = dir.path().string();
  ASSERT_TRUE(calendar::create_missing_data_files(folder).ok());
  fill(in(folder, kDays), kDays);
  fill(in(folder, kEntries), kEntries);
  one.leave(folder);
  if (HasFatalFailure()) return;

  const DocumentedStart start = start_as_documented(folder);
  EXPECT_EQ(start.calendar, one.calendar) << start.describe();
  EXPECT_EQ(start.directory, one.directory) << start.describe();
  EXPECT_NE(start.said.find(one.said), std::string::npos) << start.said;

  // The preparation itself changes nothing that stands there: settling and
  // refusing are kivo's.
  std::map<std::string, std::optional<std::string>> before;
  for (const std::string& name : list_dir(folder)) before[name] = read_bytes(dir.file(name));
  const calendar::StartFolder prepared = calendar::prepare_start_folder(folder);
  EXPECT_TRUE(prepared.start);
  for (const auto& [name, bytes] : before) {
    // An empty data file is made anew, and what stood beside it set aside.
    const std::string file = name.substr(0, name.find('-'));
    if (before.count(file) != 0 && before.at(file) && before.at(file)->empty()) continue;
    EXPECT_TRUE(read_bytes(dir.file(name)) == bytes) << name << " was changed by the start";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, StartFolderStates, ::testing::ValuesIn(kStarts), CaseName());

// --- what the start refuses, and its words ----------------------------------

struct RefusalCase {
  const char* id;
  std::function<void(const std::string& dir)> make;
  const char* said;
};

void PrintTo(const RefusalCase& one, std::ostream* os) { *os << one.id; }

const RefusalCase kRefusals[] = {
    {"a folder in the calendar's place",
     [](const std::string& d) {
       fs::remove(d + "/KIVO.DAT");
       fs::create_directory(d + "/KIVO.DAT");
     },
     "KIVO.DAT is a folder, not a file: move it away. The calendar is not started."},
    {"a pipe in the directory's place",
     [](const std::string& d) { ASSERT_EQ(::mkfifo((d + "/KIVOPH.DAT").c_str(), 0644), 0); },
     "KIVOPH.DAT is a pipe or a device, not a file: move it away. The calendar is not started."},
    {"a link to a folder in the calendar's place",
     [](const std::string& d) {
       fs::remove(d + "/KIVO.DAT");
       fs::create_directory(d + "/elsewhere");
       fs::create_symlink("elsewhere", d + "/KIVO.DAT");
     },
     "KIVO.DAT is a folder, not a file: move it away."},
    {"a link that loops in the calendar's place",
     [](const std::string& d) {
       fs::remove(d + "/KIVO.DAT");
       fs::create_symlink("KIVO.DAT", d + "/KIVO.DAT");
     },
     "KIVO.DAT is a symbolic link that leads round in a loop (KIVO.DAT): make it lead to the file."},
    {"a link to nothing in the directory's place",
     [](const std::string& d) { fs::create_symlink("/nowhere/KIVOPH.DAT", d + "/KIVOPH.DAT"); },
     "KIVOPH.DAT is a symbolic link to /nowhere/KIVOPH.DAT, where there is no file"},
    // Named before the switch is tried (a failing switch's own words are
    // the deletion switch tests').
    {"a folder where the switch keeps the old calendar",
     [](const std::string& d) {
       ASSERT_TRUE(
           store::KeyedFile::create_if_missing(d + "/KIVONEW.DAT", kDays.record_length, kDays.key_length)
               .ok());
       write_bytes(d + "/KIVONAME", "JUST DELETED\n");
       fs::create_directories(d + "/KIVO.BAK/in the way");
     },
     "KIVO.BAK is a folder, not a file: move it away. The calendar is not started."},
};

class StartFolderRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(StartFolderRefusals, NameWhatStandsInTheWayAndChangeNothing) {
  const RefusalCase& one = GetParam();
  TempDir dir;
  const std::string folder = dir.path().string();
  ASSERT_TRUE(
      store::KeyedFile::create_if_missing(in(folder, kDays), kDays.record_length, kDays.key_length).ok());
  one.make(folder);
  if (HasFatalFailure()) return;
  const auto names = list_dir(folder);
  const calendar::StartFolder prepared = calendar::prepare_start_folder(folder);
  std::string said;
  for (const std::string& line : prepared.lines) said += line + "\n";
  EXPECT_FALSE(prepared.start) << said;
  EXPECT_NE(said.find(one.said), std::string::npos) << said;
  EXPECT_EQ(said.find("the disk fails"), std::string::npos) << said;
  EXPECT_EQ(list_dir(folder), names) << "nothing is made beside what stands in the way";
}

INSTANTIATE_TEST_SUITE_P(Table, StartFolderRefusals, ::testing::ValuesIn(kRefusals), CaseName());

// The start's lock: held, the folder is prepared and the lock kept for
// kivo; held by another program, nothing is made and kivo still starts (to
// say so on its screen); a folder that cannot be locked is refused.
TEST(StartFolderLock, PreparesOnlyWithTheLockAndRefusesAFolderItCannotLock) {
  TempDir dir;
  const std::string folder = dir.path().string();
  {
    store::FolderLock other;
    ASSERT_EQ(other.acquire(folder), store::FolderLock::Attempt::Held);
    store::FolderLock lock;
    const calendar::StartFolder busy = calendar::prepare_start(folder, lock);
    EXPECT_TRUE(busy.start);
    EXPECT_TRUE(busy.lines.empty());
    EXPECT_FALSE(lock.held());
    EXPECT_TRUE(list_dir(folder).empty()) << "files were made while another program had the folder";
  }
  store::FolderLock lock;
  const calendar::StartFolder held = calendar::prepare_start(folder, lock);
  EXPECT_TRUE(held.start);
  EXPECT_TRUE(lock.held());
  EXPECT_EQ(list_dir(folder), (std::set<std::string>{"KIVO.DAT", "KIVOPH.DAT"}));

  const std::string gone = folder + "/gone";
  store::FolderLock none;
  const calendar::StartFolder refused = calendar::prepare_start(gone, none);
  EXPECT_FALSE(refused.start);
  EXPECT_EQ(refused.lines,
            std::vector<std::string>{gone + ": the folder does not exist. The calendar is not started."});
  EXPECT_FALSE(fs::exists(gone));
}

// Fills the file system of `folder` to the last block.
void fill_up(const std::string& folder) {
  std::FILE* filler = std::fopen((folder + "/filler").c_str(), "wb");
  ASSERT_NE(filler, nullptr);
  const std::string block(512, 'x');
  while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
  }
  std::fclose(filler);
}

// A full disk refuses only the making of a file, and says so; what stands
// there already starts as it is.
TEST(StartFolderFullDisk, OnlyAFileToBeMadeIsRefused) {
  TempDir root;
  SmallTmpfs small(root, 256 * kKiB);
  if (!small.ok()) GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root)";
  const std::string& folder = small.path();
  ASSERT_TRUE(calendar::create_missing_data_files(folder).ok());
  fs::remove(in(folder, kEntries));
  fill_up(folder);
  const calendar::StartFolder prepared = calendar::prepare_start_folder(folder);
  std::string said;
  for (const std::string& line : prepared.lines) said += line + "\n";
  EXPECT_FALSE(prepared.start);
  EXPECT_NE(said.find("KIVOPH.DAT cannot be made in " + folder +
                      ". The disk of KIVOPH.DAT is full: make room on it. The calendar is not started."),
            std::string::npos)
      << said;
  EXPECT_EQ(list_dir(folder), (std::set<std::string>{"KIVO.DAT", "filler"}));

  // Once the directory is there, the full disk no longer stops the start.
  fs::remove(folder + "/filler");
  ASSERT_TRUE(calendar::create_missing_data_files(folder).ok());
  fill_up(folder);
  EXPECT_TRUE(calendar::prepare_start_folder(folder).start);
}

}  // namespace
}  // namespace kivo::testing
