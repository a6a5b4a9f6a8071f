// A repair that meets a name beside the data files gone odd after its
// check (a name planted while it works, just before the step that writes
// it): the records set aside are never appended through a symbolic link
// nor into a named pipe, and the copy of the damaged file, where the disk
// has no hard links, is never written through a link at its temporary
// name. The check at the start refuses such names; these are what stands
// behind it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "tests/support/repair_files.h"

namespace kivo::repair {
namespace {

namespace fs = std::filesystem;
using fixture::slurp;
using fixture::spit;

class RepairNamesBeside : public ::testing::Test {
 protected:
  void SetUp() override {
    ::alarm(60);  // an append that waits on a pipe would end the test program here
    fs::create_directories(data());
    fixture::make_calendar(path("KIVO.DAT"), {"930101", "931301"});
    damaged_ = slurp(path("KIVO.DAT"));
    spit(target(), "outside the folder\n");
  }
  void TearDown() override { ::alarm(0); }

  // Runs daymend with `plant` done just before `step`, which `action` then
  // makes of it.
  Outcome run(store::ReplaceStep step, const std::function<void()>& plant,
              store::StepAction action = store::StepAction::Run) {
    using store::StepAction;
    Options options;
    options.dir = data();
    options.hook = [&](store::ReplaceStep now) {
      if (now != step) return StepAction::Run;
      plant();
      return action;
    };
    std::ostringstream out;
    const Outcome outcome = mend(calendar_kind(), options, out);
    said_ = out.str();
    return outcome;
  }

  std::string data() const { return dir_.file("data"); }
  std::string path(const std::string& name) const { return data() + "/" + name; }
  std::string target() const { return dir_.file("target"); }

  kivo::testing::TempDir dir_;
  std::string damaged_;
  std::string said_;
};

TEST_F(RepairNamesBeside, TheRecordsSetAsideAreNotAppendedThroughALink) {
  const Outcome outcome =
      run(store::ReplaceStep::WriteAside, [&] { fs::create_symlink(target(), path("KIVO.REJ")); });
  EXPECT_EQ(outcome.verdict, Verdict::Refused) << said_;
  EXPECT_NE(said_.find("writing the records set aside failed"), std::string::npos) << said_;
  EXPECT_EQ(slurp(target()), "outside the folder\n");
  EXPECT_TRUE(slurp(path("KIVO.DAT")) == damaged_);
}

TEST_F(RepairNamesBeside, TheRecordsSetAsideAreNotWrittenIntoAPipe) {
  const Outcome outcome =
      run(store::ReplaceStep::WriteAside, [&] { ASSERT_EQ(::mkfifo(path("KIVO.REJ").c_str(), 0644), 0); });
  EXPECT_EQ(outcome.verdict, Verdict::Refused) << said_;
  struct stat info {};
  ASSERT_EQ(::lstat(path("KIVO.REJ").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_TRUE(slurp(path("KIVO.DAT")) == damaged_);
}

// Without hard links the damaged file is copied under KIVO.BAD.tmp first.
TEST_F(RepairNamesBeside, TheCopyOfTheDamagedFileIsNotWrittenThroughALink) {
  const Outcome outcome = run(
      store::ReplaceStep::KeepOld, [&] { fs::create_symlink(target(), path("KIVO.BAD.tmp")); },
      store::StepAction::Fail);
  EXPECT_EQ(outcome.verdict, Verdict::Repaired) << said_;
  EXPECT_EQ(slurp(target()), "outside the folder\n");
  EXPECT_TRUE(slurp(path("KIVO.BAD")) == damaged_);
  EXPECT_FALSE(fs::exists(fs::symlink_status(path("KIVO.BAD.tmp"))));
}

// --check reads a settled copy of a file a crash left a log beside; when
// the copy cannot be made it says so, and writes nothing in the folder.
TEST_F(RepairNamesBeside, ACheckWhoseCopyCannotBeMadeWritesNothing) {
  fixture::crash_leaving(path("KIVO.DAT"), calendar::kDayRecordLength, calendar::kDayKeyLength, true,
                         fixture::day_record("930505"));
  fs::remove(path("KIVO.DAT-shm"));
  const auto before = kivo::testing::list_dir(data());
  const char* tmp = std::getenv("TMPDIR");
  const std::string kept = tmp != nullptr ? tmp : "";
  ::setenv("TMPDIR", dir_.file("no such folder").c_str(), 1);
  Options options;
  options.dir = data();
  options.check_only = true;
  std::ostringstream out;
  const Outcome outcome = mend(calendar_kind(), options, out);
  if (tmp != nullptr) {
    ::setenv("TMPDIR", kept.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_EQ(outcome.verdict, Verdict::Refused) << out.str();
  EXPECT_NE(out.str().find("the copy cannot be made in the temporary folder"), std::string::npos)
      << out.str();
  EXPECT_EQ(kivo::testing::list_dir(data()), before);
}

}  // namespace
}  // namespace kivo::repair
