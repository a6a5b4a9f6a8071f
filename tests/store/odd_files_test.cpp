// Names that hold something other than a regular file, and a line file
// whose one line never ends: each is turned away at once, without waiting
// and without holding more of it than a record.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "store/keyed_file.h"
#include "store/line_file.h"
#include "tests/support/files.h"

namespace kivo::testing {
namespace {

using store::FileStatus;
using store::KeyedFile;
using store::LineFileReader;
using store::OpenMode;

struct OddOpen {
  const char* id;
  std::function<FileStatus(const std::string& path)> open;
};

void PrintTo(const OddOpen& c, std::ostream* os) { *os << c.id; }

class OddFileTest : public ::testing::TestWithParam<OddOpen> {
 protected:
  // An open that waits on a pipe would end the test program here rather
  // than hold up the whole run.
  void SetUp() override { ::alarm(60); }
  void TearDown() override { ::alarm(0); }
};

TEST_P(OddFileTest, APipeOrADirectoryIsRefusedWithoutWaiting) {
  TempDir dir;
  const std::string pipe = dir.file("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  EXPECT_EQ(GetParam().open(pipe), store::status::kWrongFile);
  const std::string folder = dir.file("folder");
  ASSERT_TRUE(fs::create_directory(folder));
  EXPECT_EQ(GetParam().open(folder), store::status::kWrongFile);
  // Nothing was made beside them.
  EXPECT_EQ(list_dir(dir.path().string()), (std::set<std::string>{"pipe", "folder"}));
}

INSTANTIATE_TEST_SUITE_P(Opens, OddFileTest,
                         ::testing::Values(OddOpen{"KeyedInput",
                                                   [](const std::string& path) {
                                                     KeyedFile file(path, 20, 4);
                                                     return file.open(OpenMode::Input);
                                                   }},
                                           OddOpen{"KeyedUpdate",
                                                   [](const std::string& path) {
                                                     KeyedFile file(path, 20, 4);
                                                     return file.open(OpenMode::Update);
                                                   }},
                                           OddOpen{"KeyedCreateIfMissing",
                                                   [](const std::string& path) {
                                                     return KeyedFile::create_if_missing(path, 20, 4);
                                                   }},
                                           OddOpen{"LineReader",
                                                   [](const std::string& path) {
                                                     LineFileReader reader(path, 20);
                                                     return reader.open();
                                                   }}),
                         [](const ::testing::TestParamInfo<OddOpen>& p) { return std::string(p.param.id); });

// What the engine keeps beside a keyed file it opens by name alone: a pipe
// there would be waited on or removed, a link followed out of the folder,
// and a reader that only looks would make the log's index beside it. Each
// open refuses such a file, and nothing in the folder or outside changes.
enum class SideOdd { Pipe, Folder, Link, Dangling };

TEST(OddSideFiles, AKeyedFileWithAnOddSideFileIsRefusedAndNothingChanges) {
  const struct {
    const char* id;
    OpenMode mode;
  } opens[] = {{"input", OpenMode::Input}, {"update", OpenMode::Update}};
  ::alarm(60);
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    for (const SideOdd odd : {SideOdd::Pipe, SideOdd::Folder, SideOdd::Link, SideOdd::Dangling}) {
      for (const auto& open : opens) {
        SCOPED_TRACE(std::string(suffix) + " " + std::to_string(static_cast<int>(odd)) + " " + open.id);
        TempDir dir;
        const std::string data = dir.file("data");
        fs::create_directory(data);
        const std::string path = data + "/KIVO.DAT";
        const std::string target = dir.file("target");
        write_bytes(target, "outside the folder\n");
        ASSERT_TRUE(KeyedFile::create_if_missing(path, 20, 4).ok());
        const std::string side = path + suffix;
        switch (odd) {
          case SideOdd::Pipe: ASSERT_EQ(::mkfifo(side.c_str(), 0644), 0); break;
          case SideOdd::Folder: ASSERT_TRUE(fs::create_directory(side)); break;
          case SideOdd::Link: fs::create_symlink(target, side); break;
          case SideOdd::Dangling: fs::create_symlink(dir.file("missing"), side); break;
        }
        const std::string before = read_bytes(path).value_or("");
        KeyedFile file(path, 20, 4);
        EXPECT_EQ(file.open(open.mode), store::status::kWrongFile);
        file.close();
        EXPECT_EQ(list_dir(data), (std::set<std::string>{"KIVO.DAT", fs::path(side).filename().string()}));
        EXPECT_TRUE(read_bytes(path).value_or("") == before);
        EXPECT_EQ(read_bytes(target).value_or(""), "outside the folder\n");
        EXPECT_EQ(list_dir(dir.path().string()), (std::set<std::string>{"data", "target"}));
        EXPECT_EQ(fs::symlink_status(side).type(), odd == SideOdd::Pipe     ? fs::file_type::fifo
                                                   : odd == SideOdd::Folder ? fs::file_type::directory
                                                                            : fs::file_type::symlink);
      }
    }
  }
  ::alarm(0);
}

// A reader settles a log a crash left in a private copy; when the copy
// cannot be made it refuses, rather than read the file in place and make
// the log's index beside it.
TEST(OddSideFiles, AReaderWhoseCopyCannotBeMadeCreatesNothingBesideTheFile) {
  TempDir dir;
  const std::string path = dir.file("KIVO.DAT");
  ASSERT_TRUE(KeyedFile::create_if_missing(path, 20, 4).ok());
  const pid_t child = ::fork();
  if (child == 0) {
    KeyedFile file(path, 20, 4);
    const bool stored = file.open(OpenMode::Update).ok() && file.write("9305 a day").ok();
    ::_exit(stored ? 0 : 1);  // no close: the change stays in the log, as a crash leaves it
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  fs::remove(path + "-shm");
  const std::set<std::string> before = list_dir(dir.path().string());
  ASSERT_EQ(before, (std::set<std::string>{"KIVO.DAT", "KIVO.DAT-wal"}));

  const char* tmp = std::getenv("TMPDIR");
  const std::string kept = tmp != nullptr ? tmp : "";
  ::setenv("TMPDIR", dir.file("no such folder").c_str(), 1);
  KeyedFile file(path, 20, 4);
  const FileStatus opened = file.open(OpenMode::Input);
  file.close();
  if (tmp != nullptr) {
    ::setenv("TMPDIR", kept.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_TRUE(opened.failed()) << opened.str();
  EXPECT_EQ(list_dir(dir.path().string()), before);
  // With its copy, the reader sees the change.
  KeyedFile again(path, 20, 4);
  ASSERT_TRUE(again.open(OpenMode::Input).ok());
  ASSERT_TRUE(again.start_equal("9305").ok());
  const auto record = again.read_next();
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(record->substr(0, 10), "9305 a day");
  again.close();
  EXPECT_EQ(list_dir(dir.path().string()), before);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

// The data segment of this process in bytes, as /proc counts it.
std::size_t data_segment_size() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmData:", 0) == 0) return std::stoul(line.substr(7)) * 1024;
  }
  return 0;
}

TEST(LineFileBound, AnEndlessLineIsSkippedWithoutBeingHeldWhole) {
  if (kUnderAddressSanitizer) GTEST_SKIP() << "the sanitizer's own memory hides the bound";
  constexpr std::size_t kRecord = 1288;
  constexpr std::size_t kLongLine = 64u << 20;
  // However long the line, a read holds no more than this of it.
  ASSERT_LE(LineFileReader::longest_kept_line(kRecord), 2 * kRecord + 2);
  TempDir dir;
  const std::string path = dir.file("KIVO93Q.02");
  {
    std::ofstream out(path, std::ios::binary);
    const std::string piece(1 << 20, 'x');
    for (std::size_t written = 0; written < kLongLine; written += piece.size()) out << piece;
    out << "\nsecond line\n";
  }
  // In a child whose data segment may grow by a quarter of the line: a
  // reader that held the line whole would fail to get the memory.
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit limit{data_segment_size() + kLongLine / 4, data_segment_size() + kLongLine / 4};
    if (::setrlimit(RLIMIT_DATA, &limit) != 0) ::_exit(kChildCannotSetUp);
    LineFileReader reader(path, kRecord);
    int code = 0;
    try {
      if (!reader.open().ok()) code = 1;
      const auto endless = code == 0 ? reader.read() : base::fail(store::status::kNotOpen);
      if (code == 0 && !(endless.ok() && endless->cut)) code = 2;
      if (code == 0 && endless->record != std::string(kRecord, 'x')) code = 3;
      const auto second = code == 0 ? reader.read() : base::fail(store::status::kNotOpen);
      if (code == 0 && (!second.ok() || second->record.rfind("second line  ", 0) != 0)) code = 4;
      if (code == 0 && reader.read().cause_or(store::status::kOk) != store::status::kAtEnd) code = 5;
    } catch (const std::bad_alloc&) {
      code = 6;
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == kChildCannotSetUp) GTEST_SKIP() << "no memory limit can be set here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1 open, 2 status, 3 record, 4 next line, 5 end, 6 out of memory";
}

}  // namespace
}  // namespace kivo::testing
