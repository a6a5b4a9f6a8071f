// A disk that fails once: every write, sync and truncate that SQLite makes
// for a feature is failed in turn, one per run (through the failing VFS).
// Each time the screen says that the change failed, before the next key is
// read, and the folder holds exactly what the screen had confirmed before:
// nothing stored earlier is lost and the failed change is not half made.
// Or, where the program tries again by itself, nothing is said and the run
// ends exactly as one without the failure.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "calendar/calendar_file.h"
#include "calendar/data_files.h"
#include "term/screen.h"
#include "tests/fault/kill_scenarios.h"
#include "tests/support/crash_run.h"
#include "tests/support/documented_start.h"
#include "tests/support/failing_vfs.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace kivo::fault {
namespace {

namespace fs = std::filesystem;
using Op = testing::FailingVfs::Op;

// What the screens say when a change could not be stored.
constexpr std::array<const char*, 8> kFailureTexts = {
    "can't be updated",
    "is full: make room on it",
    "F1 FAILED: THE DAY WAS NOT RECORDED",
    "FILE WRITE FAILED - ENTRY NOT RECORDED",
    "FILE WRITE FAILED - ENTRY LEFT AS IT WAS",
    "THE YEAR WAS NOT DELETED",
    "NOT RETRIEVED: THE CALENDAR COULD NOT BE WRITTEN",
    "BACKUP NOT MADE",
};

// The failure text the screen shows, or nothing.
std::string failure_shown(const term::Screen& screen) {
  for (int line = 1; line <= term::kLines; ++line) {
    const std::string text = screen.line_text(line);
    for (const char* failure : kFailureTexts) {
      if (text.find(failure) != std::string::npos) return failure;
    }
  }
  return {};
}

bool shows_failure(const term::Screen& screen) { return !failure_shown(screen).empty(); }

const char* op_name(Op op) {
  switch (op) {
    case Op::Write: return "write";
    case Op::Sync: return "sync";
    case Op::Truncate: return "truncate";
  }
  return "?";
}

class IoFaultTest : public ::testing::TestWithParam<std::string> {};

TEST_P(IoFaultTest, EachFailedCallIsShownAndLosesNothing) {
  const Scenario& scenario = kill_scenario(GetParam());
  testing::TempDir work;
  ASSERT_TRUE(work.ok());
  const std::string start = work.file("start");
  seed(scenario, start);

  // The unfailed run: its states, and how many calls of each kind it makes.
  std::vector<Folder> states;
  std::array<int, 3> calls{};
  {
    const std::string reference = work.file("reference");
    fs::copy(start, reference, fs::copy_options::recursive);
    states.push_back(folder_state(reference));
    testing::FailingVfs vfs;
    ASSERT_TRUE(run_scenario(scenario, reference, [&](int) {}));
    for (const Op op : {Op::Write, Op::Sync, Op::Truncate})
      calls[static_cast<std::size_t>(op)] = vfs.calls(op);
  }
  {
    const std::string again = work.file("again");
    fs::copy(start, again, fs::copy_options::recursive);
    ASSERT_TRUE(run_scenario(scenario, again, [&](int) { states.push_back(folder_state(again)); }));
  }

  int injected = 0;
  int overcome = 0;  // failures the program got over without a word
  testing::StartTally starts;
  const std::string dir = work.file("run");
  for (const Op op : {Op::Write, Op::Sync, Op::Truncate}) {
    for (int n = 1; n <= calls[static_cast<std::size_t>(op)]; ++n) {
      SCOPED_TRACE(std::string(op_name(op)) + " #" + std::to_string(n));
      fs::remove_all(dir);
      fs::copy(start, dir, fs::copy_options::recursive);
      int confirmed = 0;  // before the failure
      bool looked = false;
      bool shown = false;
      bool ran_to_end = false;
      {
        testing::FailingVfs vfs;
        vfs.fail_at(op, n);
        // At the first key after the failure the screen says so, and the run
        // stops there; or the program got over it (a retrieval tries again
        // day by day) and runs on to the end.
        ran_to_end = run_scenario(
            scenario, dir, [&](int k) { confirmed = vfs.failed() ? confirmed : k; },
            [&](const term::Screen& screen) {
              if (!vfs.failed() || looked) return true;
              looked = true;
              shown = shows_failure(screen);
              return !shown;
            });
        ASSERT_TRUE(vfs.failed());
      }
      ++injected;
      EXPECT_TRUE(shown || ran_to_end) << "the failure was not shown, and the run did not go on";
      // The next start, as the README gives it, on the folder as the failure left it.
      const testing::DocumentedStart next = testing::start_as_documented(dir);
      starts.add(next);
      EXPECT_TRUE(next.as_documented()) << next.describe();
      for (const char* file : {calendar::kCalendarFileName, calendar::kPhoneFileName}) {
        EXPECT_EQ(testing::integrity(dir + "/" + file), "ok") << file;
      }
      if (scenario.finish_before_check) {
        EXPECT_TRUE(finish_pending_deletion(dir));
      }
      const Folder after = folder_state(dir);
      if (!shown) {
        EXPECT_EQ(after, states.back()) << "a failure nobody was told of changed the outcome";
      } else if (scenario.record_by_record) {
        // Third by third: each as before the retrieval or as after it.
        for (const auto& [name, value] : after) {
          const auto before = states.front().find(name);
          const auto done = states.back().find(name);
          EXPECT_TRUE((before != states.front().end() && before->second == value) ||
                      (done != states.back().end() && done->second == value))
              << name;
        }
      } else {
        EXPECT_EQ(after, states.at(static_cast<std::size_t>(confirmed))) << confirmed << " confirmed";
      }
      overcome += shown ? 0 : 1;
      if (HasFailure() && injected > 10) return;
    }
  }
  EXPECT_GT(injected, 0);
  RecordProperty("faults", injected);
  std::printf("%s: %d failed calls, %d of them overcome; %s\n", GetParam().c_str(), injected, overcome,
              starts.str().c_str());
}

// The features whose writes go through SQLite; the backup's file is a line
// file, which the full-disk tests fail.
INSTANTIATE_TEST_SUITE_P(Features, IoFaultTest,
                         ::testing::Values("day_stores", "directory", "year_copy", "retrieval"),
                         [](const auto& param) { return param.param; });

}  // namespace
}  // namespace kivo::fault

namespace kivo::fault {
namespace {

// Fills the file system of `dir` until a write fails for want of room.
void fill_to_the_brim(const std::string& dir) {
  std::FILE* filler = std::fopen((dir + "/filler").c_str(), "wb");
  ASSERT_NE(filler, nullptr);
  const std::string block(4096, 'x');
  while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
  }
  std::fclose(filler);
  // The last few bytes that a whole block no longer fitted.
  filler = std::fopen((dir + "/filler2").c_str(), "wb");
  if (filler != nullptr) {
    while (std::fputc('x', filler) != EOF && std::fflush(filler) == 0) {
    }
    std::fclose(filler);
  }
}

class FullDiskTest : public ::testing::TestWithParam<std::string> {};

// Every feature on a small file system filled to the brim once the program
// is running: the screen says the change failed, or (the start procedure's
// switch, which only renames) it is done; nothing stored is lost.
TEST_P(FullDiskTest, EveryFeatureSaysSoAndKeepsWhatWasStored) {
  const Scenario& scenario = kill_scenario(GetParam());
  testing::TempDir work;
  ASSERT_TRUE(work.ok());
  testing::SmallTmpfs small(work, 2 << 20);
  if (!small.ok()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  const std::string dir = small.file("data");
  seed(scenario, dir);
  const Folder before = folder_state(dir);
  std::vector<Folder> states = {before};
  {
    // The outcome of a run with room to spare.
    const std::string roomy = work.file("roomy");
    fs::copy(dir, roomy, fs::copy_options::recursive);
    ASSERT_TRUE(run_scenario(scenario, roomy, [&](int) {}));
    if (scenario.finish_before_check) {
      ASSERT_TRUE(finish_pending_deletion(roomy));
    }
    states.push_back(folder_state(roomy));
  }
  // Filled once the program has started, so that the feature itself meets
  // the full disk (the switch, which runs before, meets it from the start).
  bool full = false;
  if (scenario.kind == Scenario::Kind::Switch) {
    fill_to_the_brim(dir);
    full = true;
  }
  std::string said;
  const bool ran_to_end = run_scenario(
      scenario, dir, [](int) {},
      [&](const term::Screen& screen) {
        if (!full) {
          fill_to_the_brim(dir);
          full = true;
          return true;
        }
        said = failure_shown(screen);
        return said.empty();
      });
  const bool shown = !said.empty();
  std::printf("%s on a full disk: %s\n", GetParam().c_str(), shown ? said.c_str() : "done, nothing to say");
  EXPECT_TRUE(shown || (ran_to_end && scenario.kind == Scenario::Kind::Switch))
      << "the full disk was not shown, and the run " << (ran_to_end ? "went on" : "stopped");
  // The next start on the full disk: nothing needs making, so it is not
  // refused; kivo names the full disk where it cannot open the calendar for
  // update. Once room is made, the calendar starts as documented.
  {
    const testing::DocumentedStart next = testing::start_as_documented(dir, false);
    const bool names_full_disk = next.screen.find("is full: make room on it") != std::string::npos;
    EXPECT_TRUE(next.as_documented() || names_full_disk) << next.describe();
    const std::string made_room = work.file("made-room");
    fs::copy(dir, made_room, fs::copy_options::recursive);
    fs::remove(made_room + "/filler");
    fs::remove(made_room + "/filler2");
    EXPECT_TRUE(testing::starts_as_documented(made_room));
  }
  for (const char* file : {calendar::kCalendarFileName, calendar::kPhoneFileName}) {
    EXPECT_EQ(testing::integrity(dir + "/" + file), "ok") << file;
  }
  if (scenario.finish_before_check) finish_pending_deletion(dir);  // may fail for want of room
  const Folder after = folder_state(dir);
  EXPECT_TRUE(after == before || (!shown && after == states.back())) << "the folder changed on a full disk";
}

INSTANTIATE_TEST_SUITE_P(Features, FullDiskTest, ::testing::ValuesIn(scenario_names()),
                         [](const auto& param) { return param.param; });

}  // namespace
}  // namespace kivo::fault
