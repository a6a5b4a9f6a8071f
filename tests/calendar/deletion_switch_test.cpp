// The switch to the calendar without the deleted year, as the start
// procedure runs it: stopped before each of its steps and started again,
// with a refused hard link, a failing rename, a stale KIVO.BAK, and the
// markers and new files that must not be acted on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "calendar/calendar_file.h"
#include "calendar/data_files.h"
#include "calendar/deletion_switch.h"
#include "store/replace_file.h"
#include "tests/support/calendar_days.h"
#include "tests/support/documented_start.h"
#include "tests/support/files.h"
#include "tests/support/program_run.h"

namespace kivo::calendar {
namespace {

namespace fs = std::filesystem;
using kivo::testing::day_with_line;
using kivo::testing::keys_of;
using kivo::testing::put_days;
using kivo::testing::write_bytes;

const std::vector<std::string> kOldKeys = {"891231", "930505", "940101"};
const std::vector<std::string> kNewKeys = {"891231", "940101"};

class DeletionSwitch : public ::testing::Test {
 protected:
  // The files as a deletion of 1993 leaves them.
  void SetUp() override {
    make_calendar(path(kCalendarFileName), kOldKeys);
    make_calendar(path(kNewCalendarFileName), kNewKeys);
    write_bytes(path(kMarkerFileName), "JUST DELETED\n");
  }

  static void make_calendar(const std::string& file, const std::vector<std::string>& keys) {
    ASSERT_TRUE(store::KeyedFile::create_if_missing(file, kDayRecordLength, kDayKeyLength).ok());
    std::vector<std::pair<std::string, std::string>> days;
    for (const std::string& key : keys) days.push_back({key, day_with_line(33, "day " + key)});
    put_days(file, days);
  }

  // Back to the files a deletion leaves.
  void reset() {
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
    SetUp();
  }

  std::string path(const char* name) const { return dir_.file(name); }
  std::string dir() const { return dir_.path().string(); }

  void expect_finished() {
    EXPECT_EQ(keys_of(path(kCalendarFileName)), kNewKeys);
    EXPECT_EQ(keys_of(path(kOldCalendarFileName)), kOldKeys);
    EXPECT_FALSE(fs::exists(path(kNewCalendarFileName)));
    EXPECT_FALSE(fs::exists(path(kMarkerFileName)));
    EXPECT_FALSE(fs::exists(dir_.file("KIVO.BAK.tmp")));
  }

  kivo::testing::TempDir dir_;
};

using store::ReplaceStep;
using store::StepAction;

// The steps of the replacement the switch runs, in their order.
const std::vector<ReplaceStep> kSwitchSteps = {
    ReplaceStep::Settle,          ReplaceStep::RemoveEarlierKept,
    ReplaceStep::KeepOld,         ReplaceStep::SyncAfterKeep,
    ReplaceStep::MoveSideFiles,   ReplaceStep::PutFreshInPlace,
    ReplaceStep::SyncAfterPut,    ReplaceStep::Finish,
    ReplaceStep::SyncAfterFinish,
};

store::ReplaceHook stop_at(ReplaceStep step) {
  return [step](ReplaceStep now) { return now == step ? StepAction::Stop : StepAction::Run; };
}

// Moves the journal, log and index that stand beside `from` to `to`, as a
// copy put back over a file or a hand's rename leaves them.
void move_side_files(const std::string& from, const std::string& to) {
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    if (fs::exists(from + suffix)) fs::rename(from + suffix, to + suffix);
  }
}

TEST_F(DeletionSwitch, RunsEveryStepOfTheReplacementInOrder) {
  std::vector<ReplaceStep> seen;
  EXPECT_EQ(finish_deletion(dir(),
                            [&](ReplaceStep now) {
                              seen.push_back(now);
                              return StepAction::Run;
                            })
                .result,
            SwitchResult::Switched);
  EXPECT_EQ(seen, kSwitchSteps);
  expect_finished();
}

TEST_F(DeletionSwitch, PutsTheNewCalendarInPlaceAndKeepsTheOldOne) {
  EXPECT_EQ(finish_deletion(dir()).result, SwitchResult::Switched);
  expect_finished();
  EXPECT_EQ(finish_deletion(dir()).result, SwitchResult::NoMarker) << "a second start has nothing to do";
  expect_finished();
}

TEST_F(DeletionSwitch, StoppedBeforeAnyStepKIVODATIsOldOrNewAndTheNextStartFinishes) {
  for (std::size_t s = 0; s < kSwitchSteps.size(); ++s) {
    const ReplaceStep step = kSwitchSteps[s];
    SCOPED_TRACE(s);
    if (s > 0) reset();
    EXPECT_EQ(finish_deletion(dir(), stop_at(step)).result, SwitchResult::Stopped);
    const std::vector<std::string> now = keys_of(path(kCalendarFileName));
    EXPECT_TRUE(now == kOldKeys || now == kNewKeys);
    EXPECT_EQ(now == kNewKeys, step > ReplaceStep::PutFreshInPlace);
    // The next start as the README gives it finishes the switch and shows
    // the calendar without the deleted year.
    const kivo::testing::DocumentedStart next = kivo::testing::start_as_documented(dir());
    EXPECT_EQ(next.calendar, kivo::testing::DocumentedStart::Calendar::FrontMenu) << next.describe();
    EXPECT_EQ(next.directory, kivo::testing::DocumentedStart::Directory::Menu) << next.describe();
    // Before the rename the switch starts over; after it only the marker
    // is left, and once that is gone there is nothing to do.
    SwitchResult expected = SwitchResult::Switched;
    if (step > ReplaceStep::PutFreshInPlace) expected = SwitchResult::MarkerCleared;
    if (step > ReplaceStep::Finish) expected = SwitchResult::NoMarker;
    EXPECT_EQ(finish_deletion(dir()).result, expected);
    expect_finished();
  }
}

TEST_F(DeletionSwitch, StoppedAtEveryStepInTurnAcrossRestarts) {
  // Each start gets one step further than the one before it.
  for (std::size_t s = 0; s < kSwitchSteps.size(); ++s) {
    const SwitchReport report = finish_deletion(dir(), stop_at(kSwitchSteps[s]));
    const std::vector<std::string> now = keys_of(path(kCalendarFileName));
    EXPECT_TRUE(now == kOldKeys || now == kNewKeys) << s;
    if (report.result != SwitchResult::Stopped) break;
  }
  EXPECT_NE(finish_deletion(dir()).result, SwitchResult::Failed);
  expect_finished();
}

TEST_F(DeletionSwitch, WithoutHardLinksTheOldCalendarIsCopied) {
  const store::ReplaceHook refuse_link = [](ReplaceStep step) {
    return step == ReplaceStep::KeepOld ? StepAction::Fail : StepAction::Run;
  };
  EXPECT_EQ(finish_deletion(dir(), refuse_link).result, SwitchResult::Switched);
  expect_finished();
  struct stat st {};
  ASSERT_EQ(::stat(path(kOldCalendarFileName).c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u) << "a copy, not a link";
}

TEST_F(DeletionSwitch, AFailedRenameKeepsTheOldCalendarAndIsTriedAgain) {
  const store::ReplaceHook fail_rename = [](ReplaceStep step) {
    return step == ReplaceStep::PutFreshInPlace ? StepAction::Fail : StepAction::Run;
  };
  const SwitchReport report = finish_deletion(dir(), fail_rename);
  EXPECT_EQ(report.result, SwitchResult::Failed);
  EXPECT_NE(report.detail.find("renaming KIVONEW.DAT to KIVO.DAT"), std::string::npos) << report.detail;
  EXPECT_EQ(keys_of(path(kCalendarFileName)), kOldKeys);
  EXPECT_TRUE(fs::exists(path(kNewCalendarFileName)));
  EXPECT_TRUE(fs::exists(path(kMarkerFileName)));
  EXPECT_EQ(finish_deletion(dir()).result, SwitchResult::Switched);
  expect_finished();
}

TEST_F(DeletionSwitch, AJournalTheOldCalendarCannotTakeBackStopsTheSwitch) {
  // A directory where the old calendar's journal goes: it cannot be opened,
  // so its journal could not be rolled back into it.
  const std::string journal = path(kCalendarFileName) + "-journal";
  fs::create_directory(journal);
  EXPECT_EQ(finish_deletion(dir()).result, SwitchResult::Failed);
  fs::remove(journal);
  EXPECT_EQ(keys_of(path(kCalendarFileName)), kOldKeys);
  EXPECT_TRUE(fs::exists(path(kNewCalendarFileName)));
  EXPECT_TRUE(fs::exists(path(kMarkerFileName)));
  EXPECT_EQ(finish_deletion(dir()).result, SwitchResult::Switched);
  expect_finished();
}

// Another calendar's log beside KIVO.DAT, as a copy put back over the file
// a killed program was writing leaves it: it must go into neither the old
// file nor the new one, so the switch waits, and says that DAYMEND, which
// sets such a log aside, is the cure.
TEST_F(DeletionSwitch, AStrangersLogBesideTheOldCalendarStopsTheSwitchAndNamesTheCure) {
  const std::string other = path("OTHER.DAT");
  make_calendar(other, {"950101"});
  const pid_t child = ::fork();
  if (child == 0) {
    store::KeyedFile file(other, kDayRecordLength, kDayKeyLength);
    const bool ok = file.open(store::OpenMode::Update).ok() && file.write(day_with_line(33, "950102")).ok();
    ::_exit(ok ? 0 : 1);  // no close: as a kill leaves it
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  move_side_files(other, path(kCalendarFileName));
  ASSERT_TRUE(fs::exists(path(kCalendarFileName) + "-wal"));

  const SwitchReport report = finish_deletion(dir());
  EXPECT_EQ(report.result, SwitchResult::Failed);
  EXPECT_NE(report.detail.find("the log belongs to another file"), std::string::npos) << report.detail;
  EXPECT_NE(report.detail.find("run daymend"), std::string::npos) << report.detail;
  EXPECT_TRUE(fs::exists(path(kNewCalendarFileName)));
  EXPECT_TRUE(fs::exists(path(kMarkerFileName)));
  EXPECT_FALSE(fs::exists(path(kOldCalendarFileName)));

  // Set aside as DAYMEND sets it aside, the switch goes through.
  move_side_files(path(kCalendarFileName), path("KIVO.BAD-1"));
  EXPECT_EQ(finish_deletion(dir()).result, SwitchResult::Switched);
  expect_finished();
}

TEST_F(DeletionSwitch, AStaleBackupOfAnEarlierDeletionIsReplaced) {
  make_calendar(path(kOldCalendarFileName), {"900101"});
  write_bytes(dir_.file("KIVO.BAK.tmp"), "half a copy");
  EXPECT_EQ(finish_deletion(dir()).result, SwitchResult::Switched);
  expect_finished();
}

TEST_F(DeletionSwitch, AMarkerWhoseNewFileIsGoneIsOnlyRemoved) {
  fs::remove(path(kNewCalendarFileName));
  EXPECT_EQ(finish_deletion(dir()).result, SwitchResult::MarkerCleared);
  EXPECT_EQ(keys_of(path(kCalendarFileName)), kOldKeys);
  EXPECT_FALSE(fs::exists(path(kOldCalendarFileName)));
  EXPECT_FALSE(fs::exists(path(kMarkerFileName)));
}

TEST_F(DeletionSwitch, NothingHappensWithoutAMarkerThatSaysJustDeleted) {
  for (const char* marker : {"", "JUST DELETE\n", "something else\n"}) {
    if (*marker == '\0') {
      fs::remove(path(kMarkerFileName));
    } else {
      write_bytes(path(kMarkerFileName), marker);
    }
    EXPECT_EQ(finish_deletion(dir()).result, SwitchResult::NoMarker) << marker;
    EXPECT_EQ(keys_of(path(kCalendarFileName)), kOldKeys) << marker;
    EXPECT_TRUE(fs::exists(path(kNewCalendarFileName))) << marker;
  }
  // Trailing spaces and a line end of another system still say it.
  write_bytes(path(kMarkerFileName), "JUST DELETED    \r\n");
  EXPECT_EQ(finish_deletion(dir()).result, SwitchResult::Switched);
}

TEST_F(DeletionSwitch, ANewFileThatIsNoCalendarIsLeftAlone) {
  for (const std::string& content : {std::string("not a keyed file"), std::string()}) {
    write_bytes(path(kNewCalendarFileName), content);
    const SwitchReport report = finish_deletion(dir());
    EXPECT_EQ(report.result, SwitchResult::NewFileInvalid);
    EXPECT_EQ(keys_of(path(kCalendarFileName)), kOldKeys);
    EXPECT_TRUE(fs::exists(path(kMarkerFileName)));
    EXPECT_FALSE(fs::exists(path(kOldCalendarFileName)));
  }
  // A keyed file of another record length (the phone file's) is no calendar either.
  fs::remove(path(kNewCalendarFileName));
  ASSERT_TRUE(
      store::KeyedFile::create_if_missing(path(kNewCalendarFileName), kPhoneRecordLength, kPhoneKeyLength)
          .ok());
  EXPECT_EQ(finish_deletion(dir()).result, SwitchResult::NewFileInvalid);
}

TEST_F(DeletionSwitch, WithoutAnOldCalendarTheNewOneStillTakesItsPlace) {
  fs::remove(path(kCalendarFileName));
  EXPECT_EQ(finish_deletion(dir()).result, SwitchResult::Switched);
  EXPECT_EQ(keys_of(path(kCalendarFileName)), kNewKeys);
  EXPECT_FALSE(fs::exists(path(kOldCalendarFileName)));
  EXPECT_FALSE(fs::exists(path(kMarkerFileName)));
}

}  // namespace
}  // namespace kivo::calendar
