// --check beside a running program: a child holds the data folder as kivo
// does and keeps the file open for update, with the changes it committed
// in the file's log. The check reads the file with those changes, calls a
// sound file sound, says that a program is using the folder, and changes
// no byte in the folder (not even the log's index).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>
#include <sstream>

#include "store/folder_lock.h"
#include "tests/support/repair_files.h"

namespace kivo::repair {
namespace {

namespace fs = std::filesystem;
using fixture::kind_of;
using fixture::kPage;
using fixture::slurp;
using fixture::Tool;

std::map<std::string, std::string> folder_bytes(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::directory_iterator(dir))
    out[entry.path().filename().string()] = slurp(entry.path());
  return out;
}

// A program with the folder and the file open for update, having stored
// `stored`, each as a change of its own; it waits until it is killed.
class RunningProgram {
 public:
  RunningProgram(const std::string& dir, const FileKind& kind, const std::vector<std::string>& stored) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      store::FolderLock lock;
      store::KeyedFile file(dir + "/" + kind.file_name, kind.record_length, kind.key_length);
      bool ok =
          lock.acquire(dir) == store::FolderLock::Attempt::Held && file.open(store::OpenMode::Update).ok();
      for (const std::string& record : stored) ok = ok && file.write(record).ok();
      const char said = ok ? 'y' : 'n';
      if (::write(ready[1], &said, 1) != 1) ::_exit(1);
      ::pause();
      ::_exit(0);
    }
    char said = 'n';
    ready_ = ::read(ready[0], &said, 1) == 1 && said == 'y';
    ::close(ready[0]);
    ::close(ready[1]);
  }
  ~RunningProgram() {
    if (child_ <= 0) return;
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  bool ready() const { return ready_; }

 private:
  pid_t child_ = -1;
  bool ready_ = false;
};

struct Case {
  const char* id;
  Tool tool;
  bool damaged;  // a page of records the log holds no copy of is damaged
};

void PrintTo(const Case& one, std::ostream* os) { *os << one.id; }

const Case kCases[] = {
    {"sound calendar", Tool::Daymend, false},
    {"damaged calendar", Tool::Daymend, true},
    {"sound directory", Tool::Telrep, false},
};

class CheckInUse : public ::testing::TestWithParam<Case> {};

TEST_P(CheckInUse, TheCheckReadsTheRunningProgramsLogAndChangesNothing) {
  const Case& one = GetParam();
  const FileKind& kind = kind_of(one.tool);
  kivo::testing::TempDir dir;
  const std::string folder = dir.path().string();
  const std::string path = dir.file(kind.file_name);
  std::vector<std::string> records, stored;
  if (one.tool == Tool::Daymend) {
    for (const std::string& key : fixture::calendar_keys()) records.push_back(fixture::day_record(key));
    for (const char* key : {"940101", "940102", "940103"}) stored.push_back(fixture::day_record(key));
  } else {
    for (int n = 100; n < 300; ++n) {
      const std::string id = std::to_string(n);
      (n < 297 ? records : stored)
          .push_back(phone::PhoneRecord::make("L" + id, "PERSON " + id, "555", "").bytes());
    }
  }
  ASSERT_NO_FATAL_FAILURE(fixture::put_records(path, kind.record_length, kind.key_length, records));
  RunningProgram program(folder, kind, stored);
  ASSERT_TRUE(program.ready());
  ASSERT_GT(fs::file_size(path + "-wal"), 0u) << "the changes are not in the log";
  if (one.damaged) {
    const std::set<std::size_t> logged = fixture::pages_in_log(slurp(path + "-wal"));
    std::size_t page = 5;
    while (logged.count(page) != 0) ++page;
    std::string bytes = slurp(path);
    bytes[(page - 1) * kPage] = static_cast<char>(~bytes[(page - 1) * kPage]);
    fixture::spit(path, bytes);
  }

  const auto before = folder_bytes(folder);
  Options options;
  options.check_only = true;
  options.dir = folder;
  std::ostringstream out;
  const Outcome checked = mend(kind, options, out);
  const std::string said = out.str();
  EXPECT_TRUE(folder_bytes(folder) == before) << "the check changed the folder\n" << said;

  EXPECT_NE(said.find(std::string(kind.tool) + ": note: another Kivo program is using this data folder"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("crash"), std::string::npos) << said;
  if (one.damaged) {
    EXPECT_EQ(checked.verdict, Verdict::Damaged) << said;
    EXPECT_EQ(checked.exit_status, 3);
    EXPECT_NE(said.find("once the other program has ended, run daymend without --check"), std::string::npos)
        << said;
  } else {
    EXPECT_EQ(checked.verdict, Verdict::Sound) << said;
    EXPECT_EQ(checked.exit_status, 0);
    EXPECT_EQ(checked.counts.kept, records.size() + stored.size()) << said;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CheckInUse, ::testing::ValuesIn(kCases), fixture::CaseName());

// With nobody holding the folder, a log left beside the file is a crash's
// and the words say so.
TEST(CheckInUse, AFolderNobodyHoldsIsNotSaidToBeInUse) {
  kivo::testing::TempDir dir;
  const std::string path = dir.file("KIVO.DAT");
  fixture::make_calendar(path, fixture::calendar_keys());
  fixture::crash_leaving(path, calendar::kDayRecordLength, calendar::kDayKeyLength, true,
                         fixture::day_record("940101"));
  EXPECT_FALSE(store::FolderLock::held_by_another(dir.path().string()));
  Options options;
  options.check_only = true;
  options.dir = dir.path().string();
  std::ostringstream out;
  EXPECT_EQ(mend(calendar_kind(), options, out).verdict, Verdict::Sound) << out.str();
  EXPECT_EQ(out.str().find("another Kivo program"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("changes committed before a crash wait in the file's log"), std::string::npos)
      << out.str();
}

}  // namespace
}  // namespace kivo::repair
