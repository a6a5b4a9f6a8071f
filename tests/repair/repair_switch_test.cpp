// The order in which a repair puts the fresh file in place: stopped before
// each step (as a crash would stop it) the data file is the damaged file or
// the fresh one, and a second run finishes the work; a refused hard link, a
// failing rename, an earlier damaged file in the way, the folder held by
// another program, and the year deletion that daymend must leave alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "cli/tool.h"
#include "store/folder_lock.h"
#include "store/replace_file.h"
#include "tests/support/repair_files.h"

namespace kivo::repair {
namespace {

namespace fs = std::filesystem;
using fixture::slurp;
using fixture::spit;

// 20 sound days and two whose keys are no dates.
const std::vector<std::string> kBadKeys = {"931301", "930231"};

class RepairSwitch : public ::testing::Test {
 protected:
  void SetUp() override { make_damaged(); }

  void make_damaged() {
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
    std::vector<std::string> keys = fixture::calendar_keys();
    keys.insert(keys.end(), kBadKeys.begin(), kBadKeys.end());
    fixture::make_calendar(path("KIVO.DAT"), keys);
    damaged_ = slurp(path("KIVO.DAT"));
  }

  Outcome run(const store::ReplaceHook& hook = {}, bool check_only = false) {
    Options options;
    options.dir = dir_.path().string();
    options.hook = hook;
    options.check_only = check_only;
    std::ostringstream out;
    const Outcome outcome = mend(calendar_kind(), options, out);
    said_ = out.str();
    return outcome;
  }

  std::vector<std::string> calendar_keys() const {
    return fixture::keys_of(path("KIVO.DAT"), calendar::kDayRecordLength, calendar::kDayKeyLength);
  }

  // The data file is the damaged one, or the fresh one with the sound days.
  void expect_damaged_or_fresh() {
    const std::string now = slurp(path("KIVO.DAT"));
    if (now == damaged_) return;
    EXPECT_EQ(calendar_keys(), fixture::calendar_keys())
        << "KIVO.DAT is neither the damaged nor the fresh file";
  }

  void expect_finished() {
    EXPECT_EQ(calendar_keys(), fixture::calendar_keys());
    EXPECT_TRUE(slurp(path("KIVO.BAD")) == damaged_);
    EXPECT_FALSE(fs::exists(path("KIVO.FIX")));
    EXPECT_FALSE(fs::exists(path("KIVO.BAD.tmp")));
    const std::vector<std::string> rejected = fixture::rejected_lines(path("KIVO.REJ"));
    // Each once, however many runs it took.
    ASSERT_EQ(rejected.size(), 2u);
    for (const std::string& key : kBadKeys) {
      const bool listed = std::any_of(rejected.begin(), rejected.end(), [&](const std::string& line) {
        return line.rfind("[" + key + "]", 0) == 0;
      });
      EXPECT_TRUE(listed) << key;
    }
    EXPECT_EQ(run().verdict, Verdict::Sound) << said_;
  }

  // The sound calendar, and 1 January 1994 written into it by a child that
  // ends without closing the file, as a crash leaves it: the change is
  // committed and waits in the file's log.
  void make_calendar_with_a_change_in_its_log() {
    fs::remove(path("KIVO.DAT"));
    fixture::make_calendar(path("KIVO.DAT"), fixture::calendar_keys());
    const pid_t child = ::fork();
    if (child == 0) {
      store::KeyedFile file(path("KIVO.DAT"), calendar::kDayRecordLength, calendar::kDayKeyLength);
      const bool stored =
          file.open(store::OpenMode::Update).ok() && file.write(fixture::day_record("940101")).ok();
      ::_exit(stored ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
  }

  std::string path(const char* name) const { return dir_.file(name); }

  std::map<std::string, std::string> folder_bytes() const {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      out[entry.path().filename().string()] = slurp(entry.path().string());
    return out;
  }

  kivo::testing::TempDir dir_;
  std::string damaged_;
  std::string said_;
};

using store::ReplaceStep;
using store::StepAction;

// The steps of the replacement a repair runs, in their order.
const std::vector<ReplaceStep> kRepairSteps = {
    ReplaceStep::MakeFresh,     ReplaceStep::WriteAside,    ReplaceStep::KeepOld,
    ReplaceStep::SyncAfterKeep, ReplaceStep::MoveSideFiles, ReplaceStep::PutFreshInPlace,
    ReplaceStep::SyncAfterPut,
};

store::ReplaceHook stop_at(ReplaceStep step) {
  return [step](ReplaceStep now) { return now == step ? StepAction::Stop : StepAction::Run; };
}
store::ReplaceHook fail_at(ReplaceStep step) {
  return [step](ReplaceStep now) { return now == step ? StepAction::Fail : StepAction::Run; };
}

TEST_F(RepairSwitch, RunsEveryStepOfTheReplacementInOrder) {
  std::vector<ReplaceStep> seen;
  const Outcome whole = run([&](ReplaceStep now) {
    seen.push_back(now);
    return StepAction::Run;
  });
  EXPECT_EQ(whole.verdict, Verdict::Repaired) << said_;
  EXPECT_EQ(seen, kRepairSteps);
}

TEST_F(RepairSwitch, StoppedBeforeAnyStepTheFileIsDamagedOrFreshAndARerunFinishes) {
  for (std::size_t s = 0; s < kRepairSteps.size(); ++s) {
    SCOPED_TRACE(s);
    if (s > 0) make_damaged();
    EXPECT_EQ(run(stop_at(kRepairSteps[s])).verdict, Verdict::Stopped) << said_;
    expect_damaged_or_fresh();
    // Once the fresh file has taken its place, the next run finds it sound.
    const bool put = kRepairSteps[s] > ReplaceStep::PutFreshInPlace;
    const Outcome rerun = run();
    EXPECT_EQ(rerun.verdict, put ? Verdict::Sound : Verdict::Repaired) << said_;
    EXPECT_EQ(rerun.counts, put ? (Counts{20, 20, 0, 0}) : (Counts{22, 20, 2, 0}));
    expect_finished();
  }
}

TEST_F(RepairSwitch, StoppedAtEveryStepInTurnAcrossRuns) {
  for (std::size_t s = 0; s < kRepairSteps.size(); ++s) {
    SCOPED_TRACE(s);
    run(stop_at(kRepairSteps[s]));
    expect_damaged_or_fresh();
  }
  // The last run stopped after the rename, before the final sync.
  EXPECT_EQ(calendar_keys(), fixture::calendar_keys());
  expect_finished();
}

// The file's own log holds a new day and a new version of another, and a
// page the log holds no copy of is damaged: the repair reads the file
// through the log and moves the log away with the damaged file. Stopped
// before any step and run again, it keeps what one whole run keeps, in the
// same versions, and sets each record aside once.
TEST_F(RepairSwitch, StoppedBeforeAnyStepALoggedFileIsRepairedAsOneWholeRunRepairsIt) {
  const auto make = [&] {
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
    std::vector<std::string> keys = fixture::calendar_keys();
    keys.insert(keys.end(), kBadKeys.begin(), kBadKeys.end());
    fixture::make_calendar(path("KIVO.DAT"), keys);
    fixture::crash_leaving(
        path("KIVO.DAT"), calendar::kDayRecordLength, calendar::kDayKeyLength, true,
        {"930120" + kivo::testing::day_with_line(40, "A- moved"), fixture::day_record("940101")});
    const std::set<std::size_t> logged = fixture::pages_in_log(slurp(path("KIVO.DAT-wal")));
    std::size_t page = 5;
    while (logged.count(page) != 0) ++page;
    std::string bytes = slurp(path("KIVO.DAT"));
    bytes[(page - 1) * fixture::kPage] = static_cast<char>(~bytes[(page - 1) * fixture::kPage]);
    spit(path("KIVO.DAT"), bytes);
    return bytes;
  };
  const auto records = [&] {
    return fixture::records_of(path("KIVO.DAT"), calendar::kDayRecordLength, calendar::kDayKeyLength);
  };
  make();
  const Outcome whole = run();
  ASSERT_EQ(whole.verdict, Verdict::Repaired) << said_;
  const std::vector<std::string> kept = records();
  const std::vector<std::string> rejected = fixture::rejected_lines(path("KIVO.REJ"));
  ASSERT_EQ(kept.size(), 21u) << said_;
  ASSERT_EQ(kept.back(), fixture::day_record("940101"));
  ASSERT_EQ(rejected.size(), 2u);

  for (std::size_t s = 0; s < kRepairSteps.size(); ++s) {
    SCOPED_TRACE(s);
    const std::string damaged = make();
    const std::string log = slurp(path("KIVO.DAT-wal"));
    EXPECT_EQ(run(stop_at(kRepairSteps[s])).verdict, Verdict::Stopped) << said_;
    const bool put = kRepairSteps[s] > ReplaceStep::PutFreshInPlace;
    // The check between the runs says what the next run does.
    const std::map<std::string, std::string> before = folder_bytes();
    const Outcome checked = run({}, true);
    EXPECT_TRUE(folder_bytes() == before) << "--check changed the folder";
    const Outcome rerun = run();
    EXPECT_EQ(rerun.verdict, put ? Verdict::Sound : Verdict::Repaired) << said_;
    EXPECT_EQ(checked.counts, rerun.counts);
    if (!put) {
      EXPECT_EQ(rerun.counts, whole.counts) << said_;
    }
    EXPECT_TRUE(records() == kept) << said_;
    EXPECT_EQ(fixture::rejected_lines(path("KIVO.REJ")), rejected);
    EXPECT_TRUE(slurp(path("KIVO.BAD")) == damaged);
    EXPECT_TRUE(slurp(path("KIVO.BAD-wal")) == log);
    EXPECT_FALSE(fs::exists(path("KIVO.DAT-wal")));
  }
}

// A run broken off while it appended the records set aside left the first
// part of their block; the next run appends the rest, and nothing twice.
TEST_F(RepairSwitch, ABlockOfRecordsSetAsideCutShortIsFinished) {
  EXPECT_EQ(run().verdict, Verdict::Repaired) << said_;
  const std::string whole = slurp(path("KIVO.REJ"));
  const std::string earlier = "# an earlier note of the user's\n";
  for (const std::size_t cut : {std::size_t{0}, std::size_t{5}, std::size_t{20}, whole.find('\n') + 1,
                                whole.size() - 10, whole.size()}) {
    SCOPED_TRACE(cut);
    make_damaged();
    spit(path("KIVO.REJ"), earlier + whole.substr(0, cut));
    EXPECT_EQ(run(stop_at(ReplaceStep::SyncAfterPut)).verdict, Verdict::Stopped) << said_;
    const std::string now = slurp(path("KIVO.REJ"));
    ASSERT_EQ(now.size(), earlier.size() + whole.size());
    EXPECT_EQ(now.substr(0, earlier.size()), earlier);
    // Past the time stamp of the comment line, the block as one run writes it.
    EXPECT_EQ(now.substr(now.find(": set aside from")), whole.substr(whole.find(": set aside from")));
  }
}

TEST_F(RepairSwitch, WithoutHardLinksTheDamagedFileIsCopied) {
  EXPECT_EQ(run(fail_at(ReplaceStep::KeepOld)).verdict, Verdict::Repaired) << said_;
  struct stat bad {};
  ASSERT_EQ(::stat(path("KIVO.BAD").c_str(), &bad), 0);
  EXPECT_EQ(bad.st_nlink, 1u);
  expect_finished();
}

TEST_F(RepairSwitch, AFailedRenameLeavesTheDamagedFileAndIsTriedAgain) {
  const Outcome failed = run(fail_at(ReplaceStep::PutFreshInPlace));
  EXPECT_EQ(failed.verdict, Verdict::Refused);
  EXPECT_EQ(failed.exit_status, 1);
  EXPECT_NE(said_.find("putting the fresh file in place failed"), std::string::npos) << said_;
  EXPECT_TRUE(slurp(path("KIVO.DAT")) == damaged_);
  EXPECT_EQ(run().verdict, Verdict::Repaired) << said_;
  expect_finished();
}

TEST_F(RepairSwitch, AnEarlierDamagedFileInTheWayStopsTheRepair) {
  spit(path("KIVO.BAD"), "an earlier damaged file");
  EXPECT_EQ(run().verdict, Verdict::Refused);
  EXPECT_NE(said_.find("KIVO.BAD, kept from an earlier repair, is in the way"), std::string::npos) << said_;
  EXPECT_TRUE(slurp(path("KIVO.DAT")) == damaged_);
  EXPECT_EQ(slurp(path("KIVO.BAD")), "an earlier damaged file");
  EXPECT_FALSE(fs::exists(path("KIVO.REJ")));
}

// The log of an earlier damaged file, or one set aside there, stands
// without KIVO.BAD: keeping this damaged file as KIVO.BAD would pair the two,
// and moving this file's own log there would overwrite it.
TEST_F(RepairSwitch, AnEarlierLogInTheWayStopsTheRepair) {
  ASSERT_NO_FATAL_FAILURE(make_calendar_with_a_change_in_its_log());
  std::string bytes = slurp(path("KIVO.DAT"));
  bytes[6 * std::size_t{8192}] = static_cast<char>(~bytes[6 * std::size_t{8192}]);
  spit(path("KIVO.DAT"), bytes);
  const std::string log = slurp(path("KIVO.DAT-wal"));
  spit(path("KIVO.BAD-wal"), "an earlier log");
  EXPECT_EQ(run().verdict, Verdict::Refused) << said_;
  EXPECT_NE(said_.find("KIVO.BAD-wal, kept from an earlier repair, is in the way"), std::string::npos)
      << said_;
  EXPECT_EQ(slurp(path("KIVO.BAD-wal")), "an earlier log");
  EXPECT_FALSE(fs::exists(path("KIVO.BAD")));
  EXPECT_TRUE(slurp(path("KIVO.DAT")) == bytes);
  EXPECT_TRUE(slurp(path("KIVO.DAT-wal")) == log);
}

TEST_F(RepairSwitch, ALinkedDataFileIsNotReplaced) {
  fs::rename(path("KIVO.DAT"), path("elsewhere.dat"));
  fs::create_symlink("elsewhere.dat", path("KIVO.DAT"));
  EXPECT_EQ(run().verdict, Verdict::Refused);
  EXPECT_NE(said_.find("symbolic link"), std::string::npos) << said_;
  EXPECT_TRUE(fs::is_symlink(path("KIVO.DAT")));
  EXPECT_TRUE(slurp(path("elsewhere.dat")) == damaged_);
}

TEST_F(RepairSwitch, NothingIsDoneWhileAnotherProgramHoldsTheFolder) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    store::FolderLock lock;
    const char held = lock.acquire(dir_.path().string()) == store::FolderLock::Attempt::Held ? 'y' : 'n';
    if (::write(ready[1], &held, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, 'y');

  const std::string dir = dir_.path().string();
  const std::string old = fs::current_path().string();
  fs::current_path(dir);
  char name[] = "daymend";
  char* argv[] = {name, nullptr};
  std::ostringstream out, err;
  const int status = cli::run(cli::tool("daymend"), 1, argv, daymend, out, err);
  fs::current_path(old);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);

  EXPECT_EQ(status, 1);
  EXPECT_NE(err.str().find("daymend: another Kivo program is using this data folder"), std::string::npos)
      << err.str();
  EXPECT_EQ(out.str(), "");
  EXPECT_TRUE(slurp(path("KIVO.DAT")) == damaged_);
  EXPECT_FALSE(fs::exists(path("KIVO.BAD")));
}

TEST_F(RepairSwitch, APendingYearDeletionIsNamedAndLeftAlone) {
  fixture::make_calendar(path("KIVONEW.DAT"), {"930101"});
  spit(path("KIVONAME"), "JUST DELETED\n");
  const std::string fresh = slurp(path("KIVONEW.DAT"));
  EXPECT_EQ(run().verdict, Verdict::Repaired) << said_;
  EXPECT_NE(said_.find("note: a year's deletion waits for the next start"), std::string::npos) << said_;
  EXPECT_TRUE(slurp(path("KIVONEW.DAT")) == fresh);
  EXPECT_EQ(slurp(path("KIVONAME")), "JUST DELETED\n");
}

// Crashes in the middle of storing days: a group of changes too large for
// the engine's cache has already written some of its pages into the file,
// and its journal must take them back; one broken off before anything
// reached the file leaves a journal with nothing in it to take back.
TEST_F(RepairSwitch, AChangeBrokenOffByACrashIsTakenBackFirst) {
  for (const std::size_t days : {1, 800}) {
    SCOPED_TRACE(days);
    fs::remove(path("KIVO.DAT"));
    fixture::make_calendar(path("KIVO.DAT"), fixture::calendar_keys());
    const pid_t child = ::fork();
    if (child == 0) {
      store::KeyedFile file(path("KIVO.DAT"), calendar::kDayRecordLength, calendar::kDayKeyLength);
      bool begun = file.open(store::OpenMode::Update).ok() && file.begin_changes().ok();
      for (std::size_t i = 0; begun && i < days; ++i) {
        begun = file.write(fixture::day_record(std::to_string(940000 + i))).ok();
      }
      ::_exit(begun ? 0 : 1);  // no commit, no close: as a crash leaves it
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(fs::exists(path("KIVO.DAT-journal")));
    const std::string crashed = slurp(path("KIVO.DAT"));
    const bool written_into = days > 1;

    const Outcome checked = run({}, true);
    // The ordinary recovery of the next start finishes it: the file is sound.
    EXPECT_EQ(checked.verdict, Verdict::Sound) << said_;
    EXPECT_EQ(said_.find("a change broken off by a crash waits") != std::string::npos, written_into) << said_;
    EXPECT_TRUE(slurp(path("KIVO.DAT")) == crashed) << "--check changed the file";

    EXPECT_EQ(run().verdict, Verdict::Sound) << said_;
    EXPECT_EQ(said_.find("done: took back a change that a crash had broken off") != std::string::npos,
              written_into)
        << said_;
    EXPECT_EQ(calendar_keys(), fixture::calendar_keys());
    EXPECT_FALSE(fs::exists(path("KIVO.BAD")));
  }
}

// A crash while kivo had the file open leaves committed changes in the
// file's log: they are written into the file, kept, and said to be, and
// neither the log nor its shared-memory file is left beside the file.
TEST_F(RepairSwitch, ChangesCommittedBeforeACrashAreKeptFromTheLog) {
  ASSERT_NO_FATAL_FAILURE(make_calendar_with_a_change_in_its_log());
  ASSERT_GT(fs::file_size(path("KIVO.DAT-wal")), 0u);
  std::vector<std::string> expected = fixture::calendar_keys();
  expected.push_back("940101");
  std::sort(expected.begin(), expected.end());

  run({}, true);
  EXPECT_NE(said_.find("changes committed before a crash wait in the file's log"), std::string::npos)
      << said_;
  EXPECT_EQ(said_.find("taken back"), std::string::npos) << said_;

  EXPECT_EQ(run().verdict, Verdict::Sound) << said_;
  EXPECT_NE(said_.find("done: wrote into the file the changes committed before a crash"), std::string::npos)
      << said_;
  EXPECT_EQ(calendar_keys(), expected);
  EXPECT_FALSE(fs::exists(path("KIVO.DAT-wal")));
  EXPECT_FALSE(fs::exists(path("KIVO.DAT-shm")));
}

// A log is never written into a damaged file: the repair keeps the damaged
// file as it was and its log and the log's index go with it, so that the
// next open of the fresh file has nothing of the old one played into it.
TEST_F(RepairSwitch, TheLogOfADamagedFileGoesWithIt) {
  ASSERT_NO_FATAL_FAILURE(make_calendar_with_a_change_in_its_log());
  const std::string log = slurp(path("KIVO.DAT-wal"));
  ASSERT_FALSE(log.empty());
  // The type byte of page 7, which holds 5 and 6 January and which the log
  // does not hold, flipped.
  std::string bytes = slurp(path("KIVO.DAT"));
  bytes[6 * fixture::kPage] = static_cast<char>(~bytes[6 * fixture::kPage]);
  spit(path("KIVO.DAT"), bytes);

  EXPECT_EQ(run().verdict, Verdict::Repaired) << said_;
  EXPECT_TRUE(slurp(path("KIVO.BAD")) == bytes) << "the log was written into the damaged file";
  EXPECT_TRUE(slurp(path("KIVO.BAD-wal")) == log);
  EXPECT_TRUE(fs::exists(path("KIVO.BAD-shm")));
  EXPECT_FALSE(fs::exists(path("KIVO.DAT-wal")));
  EXPECT_FALSE(fs::exists(path("KIVO.DAT-shm")));
  EXPECT_FALSE(fs::exists(path("KIVO.DAT-journal")));
  // The log's committed pages were read as the newest copies of theirs:
  // the day stored only there is kept, and so is every day of the file.
  const std::vector<std::string> kept = calendar_keys();
  std::vector<std::string> expected = fixture::calendar_keys();
  expected.push_back("940101");
  EXPECT_EQ(kept, expected) << said_;
  EXPECT_EQ(run().verdict, Verdict::Sound) << said_;
  EXPECT_EQ(calendar_keys(), kept);
}

TEST(RepairArguments, UsageHelpAndCheck) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"--help"}, 0, "Usage: telrep [--check]"},
      {{"--bogus"}, 2, "unknown argument '--bogus'"},
      {{"--check", "extra"}, 2, "unknown argument 'extra'"},
  };
  for (const auto& one : cases) {
    std::vector<std::string> words = {"telrep"};
    words.insert(words.end(), one.args.begin(), one.args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    std::ostringstream out, err;
    EXPECT_EQ(cli::run(cli::tool("telrep"), static_cast<int>(argv.size()), argv.data(), telrep, out, err),
              one.status);
    EXPECT_NE((out.str() + err.str()).find(one.says), std::string::npos) << out.str() << err.str();
  }
}

// A count of one takes its noun in the singular, in the counts and in the
// line that says what the fresh file holds.
TEST_F(RepairSwitch, OneRecordIsCountedInTheSingular) {
  fs::remove(path("KIVO.DAT"));
  fixture::make_calendar(path("KIVO.DAT"), {"930101"});
  EXPECT_EQ(run().verdict, Verdict::Sound) << said_;
  EXPECT_NE(said_.find("records: 1 day, all well formed"), std::string::npos) << said_;

  fs::remove(path("KIVO.DAT"));
  fixture::make_calendar(path("KIVO.DAT"), {"930101", "931301"});
  EXPECT_EQ(run().verdict, Verdict::Repaired) << said_;
  EXPECT_NE(said_.find("is now a sound calendar file holding 1 day;"), std::string::npos) << said_;
}

// ... and so do the pages and bytes of a file cut short (15 pages whole).
TEST_F(RepairSwitch, OnePageAndOneByteAreCountedInTheSingular) {
  const struct {
    std::size_t length;
    const char* says;
  } cases[] = {
      {14 * fixture::kPage, "found: the file ends 1 page short of its stated size"},
      {13 * fixture::kPage + 1,
       "found: the file ends inside a page: it holds 13 pages of 8192 bytes and 1 byte more"},
      {fixture::kPage + 1, "it holds 1 page of 8192 bytes and 1 byte more"},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.length);
    make_damaged();
    fs::resize_file(path("KIVO.DAT"), one.length);
    run({}, true);
    EXPECT_NE(said_.find(one.says), std::string::npos) << said_;
  }
}

TEST(RepairEscaping, SetAsideBytesStayOnOneReadableLine) {
  const struct {
    std::string bytes;
    const char* line;
  } cases[] = {
      {"A- Dentist", "A- Dentist"},
      {std::string("a\nb\rc\0d", 7), "a\\x0Ab\\x0Dc\\x00d"},
      {"back\\slash", "back\\\\slash"},
      {"M\xFC"
       "LLER\x7F",
       "M\\xFCLLER\\x7F"},
  };
  for (const auto& one : cases) EXPECT_EQ(escaped(one.bytes), one.line);
}

}  // namespace
}  // namespace kivo::repair
