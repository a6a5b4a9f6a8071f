// A disk that fails once: every write, sync and truncate that SQLite makes
// for a feature is failed in turn, one per run (through the failing VFS).
// Each time the screen says that the change failed, before the next key is
// read, and the folder holds exactly what the screen had confirmed before:
// nothing stored earlier is lost and the failed change is not half made.
// Or, where the program tries again by itself, nothing is said and the run
// ends exactly as one without the failure.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "calendar/calendar_file.h"
#include "calendar/data_files.h"
#include "platform/screen.h"
#include "tests/fault/kill_scenarios.h"
#include "tests/support/crash_run.h"
#include "tests/support/failing_vfs.h"
#include "tests/support/temp_dir.h"

namespace kivo::fault {
namespace {

namespace fs = std::filesystem;
using Op = testing::FailingVfs::Op;

// What the screens say when a change could not be stored.
constexpr std::array<const char*, 7> kFailureTexts = {
    "can't be updated",
    "F1 FAILED: THE DAY WAS NOT RECORDED",
    "FILE WRITE FAILED - ENTRY NOT RECORDED",
    "FILE WRITE FAILED - ENTRY LEFT AS IT WAS",
    "THE YEAR WAS NOT DELETED",
    "NOT RETRIEVED: THE CALENDAR COULD NOT BE WRITTEN",
    "BACKUP NOT MADE",
};

bool shows_failure(const platform::Screen& screen) {
  for (int line = 1; line <= platform::kLines; ++line) {
    const std::string text = screen.line_text(line);
    for (const char* failure : kFailureTexts) {
      if (text.find(failure) != std::string::npos) return true;
    }
  }
  return false;
}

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
            [&](const platform::Screen& screen) {
              if (!vfs.failed() || looked) return true;
              looked = true;
              shown = shows_failure(screen);
              return !shown;
            });
        ASSERT_TRUE(vfs.failed());
      }
      ++injected;
      EXPECT_TRUE(shown || ran_to_end) << "the failure was not shown, and the run did not go on";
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
  std::printf("%s: %d failed calls, %d of them overcome\n", GetParam().c_str(), injected, overcome);
}

// The features whose writes go through SQLite; the backup's file is a line
// file, which the full-disk tests fail.
INSTANTIATE_TEST_SUITE_P(Features, IoFaultTest,
                         ::testing::Values("day_stores", "directory", "year_copy", "retrieval"),
                         [](const auto& param) { return param.param; });

}  // namespace
}  // namespace kivo::fault
