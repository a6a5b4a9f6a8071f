// A journal or log that a crash left beside a data file, when the data file
// was then deleted, replaced by another, put back from an older copy or
// made anew: it is never played into the file standing there. daymend and
// telrep set it aside as KIVO.BAD-1-wal (-journal, -shm; a name no data
// file takes, numbered past any earlier one) and name what only it held,
// kivo-start sets it aside before it makes a missing file, and the
// program's open refuses the file until then.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "calendar/data_files.h"
#include "tests/support/repair_files.h"

namespace kivo::repair {
namespace {

namespace fs = std::filesystem;
using fixture::slurp;

enum class Tool { Daymend, Telrep, KivoStart };
enum class Left { Log, Journal };
enum class Then { Deleted, Replaced, Older, MadeAnew, Emptied };

struct Case {
  const char* id;
  Tool tool;
  Left left;
  Then then;
};

void PrintTo(const Case& one, std::ostream* os) { *os << one.id; }

const Case kCases[] = {
    {"daymend, log, file deleted", Tool::Daymend, Left::Log, Then::Deleted},
    {"daymend, log, file replaced", Tool::Daymend, Left::Log, Then::Replaced},
    {"daymend, log, older copy put back", Tool::Daymend, Left::Log, Then::Older},
    {"daymend, log, file made anew", Tool::Daymend, Left::Log, Then::MadeAnew},
    {"daymend, journal, file deleted", Tool::Daymend, Left::Journal, Then::Deleted},
    {"daymend, journal, file replaced", Tool::Daymend, Left::Journal, Then::Replaced},
    {"daymend, journal, older copy put back", Tool::Daymend, Left::Journal, Then::Older},
    {"daymend, journal, file made anew", Tool::Daymend, Left::Journal, Then::MadeAnew},
    {"telrep, log, file deleted", Tool::Telrep, Left::Log, Then::Deleted},
    {"telrep, log, file replaced", Tool::Telrep, Left::Log, Then::Replaced},
    {"telrep, log, older copy put back", Tool::Telrep, Left::Log, Then::Older},
    {"telrep, log, file made anew", Tool::Telrep, Left::Log, Then::MadeAnew},
    {"kivo-start, log, file deleted", Tool::KivoStart, Left::Log, Then::Deleted},
    {"kivo-start, log, file emptied", Tool::KivoStart, Left::Log, Then::Emptied},
    {"kivo-start, journal, file deleted", Tool::KivoStart, Left::Journal, Then::Deleted},
};

bool is_phone(const Case& one) { return one.tool == Tool::Telrep; }

class SideFiles : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const Case& one = GetParam();
    kind_ = is_phone(one) ? &phone_kind() : &calendar_kind();
    path_ = dir_.file(kind_->file_name);
    bad_ = dir_.file(kind_->bad_name);
    suffix_ = one.left == Left::Log ? "-wal" : "-journal";
    make(path_, 1);
    if (one.then == Then::Older) {
      // The copy is older than the log's start: changes were made and
      // written into the file after it.
      fs::copy_file(path_, dir_.file("OLD"));
      store::KeyedFile file(path_, kind_->record_length, kind_->key_length);
      ASSERT_TRUE(file.open(store::OpenMode::Update).ok());
      ASSERT_TRUE(file.write(record(900)).ok());
      ASSERT_TRUE(file.close().ok());
    }
    crash_leaving_side_file();
    beside_ = slurp(path_ + suffix_);
    ASSERT_FALSE(beside_.empty());
    switch (one.then) {
      case Then::Deleted: fs::remove(path_); break;
      case Then::Replaced:
        make(dir_.file("OTHER"), 500);
        fs::rename(dir_.file("OTHER"), path_);
        break;
      case Then::Older: fs::rename(dir_.file("OLD"), path_); break;
      case Then::MadeAnew:
        fs::remove(path_);
        ASSERT_TRUE(store::KeyedFile::create_if_missing(path_, kind_->record_length, kind_->key_length).ok());
        break;
      case Then::Emptied: fixture::spit(path_, ""); break;
    }
    if (fs::exists(path_)) {
      standing_ = slurp(path_);
      // Its records read alone, from a copy with nothing beside it.
      fs::copy_file(path_, dir_.file("ALONE"));
      standing_records_ = fixture::records_of(dir_.file("ALONE"), kind_->record_length, kind_->key_length);
      fs::remove(dir_.file("ALONE"));
    }
  }

  // A record of the fixture's kind, numbered.
  std::string record(int n) const {
    if (!is_phone(GetParam())) {
      return fixture::day_record(std::to_string(930000 + (n / 28 % 12 + 1) * 100 + n % 28 + 1));
    }
    const std::string name = "PERSON " + std::to_string(1000 + n);
    return phone::PhoneRecord::make("P" + std::to_string(n % 100), name, "555", "").bytes();
  }

  void make(const std::string& path, int first) {
    store::KeyedFile file(path, kind_->record_length, kind_->key_length);
    ASSERT_TRUE(file.open(store::OpenMode::Output).ok());
    for (int n = first; n < first + 10; ++n) ASSERT_TRUE(file.write(record(n)).ok());
    ASSERT_TRUE(file.close().ok());
  }

  // A program that stored a day and was killed: the day is in the log, or
  // a group of changes broken off left its journal (enough days that some
  // of them reached the file).
  void crash_leaving_side_file() {
    const bool log = GetParam().left == Left::Log;
    const std::string stored = is_phone(GetParam())
                                   ? phone::PhoneRecord::make("ONLY", "ONLY IN LOG", "", "").bytes()
                                   : fixture::day_record("940101");
    fixture::crash_leaving(path_, kind_->record_length, kind_->key_length, log, stored);
  }

  int run(std::string& said) {
    if (GetParam().tool == Tool::KivoStart) {
      std::vector<std::string> notes;
      const store::FileStatus made = calendar::create_missing_data_files(dir_.path().string(), &notes);
      for (const std::string& note : notes) said += note + "\n";
      return made.ok() ? 0 : 1;
    }
    Options options;
    options.dir = dir_.path().string();
    std::ostringstream out;
    const Outcome outcome = mend(*kind_, options, out);
    said = out.str();
    return outcome.exit_status;
  }

  kivo::testing::TempDir dir_;
  const FileKind* kind_ = nullptr;
  std::string path_, bad_, suffix_, beside_, standing_;
  std::vector<std::string> standing_records_;
};

TEST_P(SideFiles, AreNeverPlayedIntoTheFileStandingThere) {
  const Case& one = GetParam();
  // The program's open refuses the file while they stand beside it.
  if (one.then != Then::Deleted && one.then != Then::Emptied) {
    store::KeyedFile file(path_, kind_->record_length, kind_->key_length);
    EXPECT_EQ(file.open(store::OpenMode::Input), store::status::kDamaged);
    EXPECT_TRUE(slurp(path_ + suffix_) == beside_);
    EXPECT_TRUE(slurp(path_) == standing_);
  }
  std::string said;
  const int status = run(said);
  EXPECT_EQ(status, one.tool == Tool::KivoStart ? 0 : 3) << said;
  EXPECT_FALSE(fs::exists(path_ + "-wal")) << said;
  EXPECT_FALSE(fs::exists(path_ + "-journal")) << said;
  EXPECT_FALSE(fs::exists(path_ + "-shm")) << said;
  EXPECT_TRUE(slurp(bad_ + "-1" + suffix_) == beside_) << "not set aside whole: " << said;
  EXPECT_NE(said.find(std::string(kind_->bad_name) + "-1" + suffix_), std::string::npos) << said;
  if (one.tool != Tool::KivoStart) {
    EXPECT_NE(said.find(" not belong to " + std::string(kind_->file_name) + " ("), std::string::npos) << said;
  }
  if (one.tool != Tool::KivoStart && one.left == Left::Log) {
    const std::string only = is_phone(one) ? "[ONLY ONLY IN LO]" : "[940101]";
    EXPECT_NE(said.find("record " + only + " stands only in what was set aside"), std::string::npos) << said;
  }
  // What stood there is as it was, or a new empty file, and opens.
  if (one.then != Then::Deleted && one.then != Then::Emptied) {
    EXPECT_TRUE(slurp(path_) == standing_) << "the file standing there was changed";
  }
  store::KeyedFile file(path_, kind_->record_length, kind_->key_length);
  ASSERT_EQ(file.open(store::OpenMode::Update), store::status::kOk) << said;
  file.close();
  EXPECT_EQ(fixture::records_of(path_, kind_->record_length, kind_->key_length), standing_records_);
  if (one.tool != Tool::KivoStart) {
    std::string again;
    EXPECT_EQ(run(again), 0) << again;
  }
}

// A damaged file kept by an earlier repair, with its log, and side files
// set aside before: the new ones take the next free name, never one of
// theirs, and never the damaged file's name, which a repair takes next.
TEST_P(SideFiles, AnEarlierSetAsideIsNeitherOverwrittenNorPairedWith) {
  const std::vector<std::string> earlier = {bad_, bad_ + "-wal", bad_ + "-1" + suffix_, bad_ + "-2-shm"};
  for (const std::string& one : earlier) fixture::spit(one, "earlier " + one);
  std::string said;
  EXPECT_EQ(run(said), GetParam().tool == Tool::KivoStart ? 0 : 3) << said;
  for (const std::string& one : earlier) EXPECT_EQ(slurp(one), "earlier " + one) << said;
  EXPECT_TRUE(slurp(bad_ + "-3" + suffix_) == beside_) << said;
  EXPECT_NE(said.find(std::string(kind_->bad_name) + "-3" + suffix_), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(bad_ + "-3")) << "paired with a file";
  EXPECT_FALSE(fs::exists(path_ + suffix_)) << said;
}

INSTANTIATE_TEST_SUITE_P(Table, SideFiles, ::testing::ValuesIn(kCases), fixture::CaseName());

}  // namespace
}  // namespace kivo::repair
