// Kills in the middle of every feature that writes: the driver child is
// stopped at each write, sync, truncate, unlink, rename and copy it makes,
// one system call at a time, and then at random moments. After every kill
// the data files open, pass SQLite's integrity check, hold every change the
// screen had confirmed, and stand exactly as before or after the change that
// was under way (a retrieval, which may store day by day, third by third),
// with nothing twice.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "calendar/calendar_file.h"
#include "calendar/data_files.h"
#include "tests/fault/kill_scenarios.h"
#include "tests/support/crash_run.h"
#include "tests/support/documented_start.h"
#include "tests/support/temp_dir.h"

namespace kivo::fault {
namespace {

namespace fs = std::filesystem;

// Every call that changes a file or a name; copy_file_range is how a file
// is copied whole.
constexpr const char* kSyscalls[] = {"pwrite64", "write",  "fdatasync", "fsync",          "ftruncate",
                                     "unlink",   "rename", "renameat2", "copy_file_range"};
constexpr int kRandomKills = 40;  // a scenario
constexpr int kMaxCalls = 400;    // of one kind in one run; more means the driver is stuck

int confirmations(const std::string& log) {
  std::ifstream in(log);
  int n = 0;
  std::string line;
  while (std::getline(in, line)) ++n;
  return n;
}

std::string describe(const Folder& folder) {
  std::string out;
  for (const auto& [name, value] : folder) out += "  " + name + ": " + value.substr(0, 60) + "\n";
  return out;
}

class KillTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!testing::have_strace()) GTEST_SKIP() << "strace is not installed";
    const char* bin = std::getenv("KIVO_BIN_DIR");
    ASSERT_NE(bin, nullptr) << "KIVO_BIN_DIR is not set";
    driver_ = std::string(bin) + "/kill_driver";
    ASSERT_TRUE(fs::exists(driver_));
    ASSERT_TRUE(work_.ok());
    seed(scenario(), template_dir());
    // The states the folder goes through when nothing stops it.
    const std::string reference = work_.file("reference");
    fs::copy(template_dir(), reference, fs::copy_options::recursive);
    states_.push_back(folder_state(reference));
    ASSERT_TRUE(
        run_scenario(scenario(), reference, [&](int) { states_.push_back(checked_state(reference)); }));
    for (std::size_t i = 1; i < states_.size(); ++i) {
      ASSERT_NE(states_[i], states_[i - 1]) << "confirmation " << i << " changed nothing:\n"
                                            << describe(states_[i]);
    }
    ASSERT_GT(states_.size(), 1u);
  }

  const Scenario& scenario() const { return kill_scenario(GetParam()); }
  std::string template_dir() const { return work_.file("template"); }

  Folder checked_state(const std::string& dir) const {
    if (scenario().finish_before_check) {
      EXPECT_TRUE(finish_pending_deletion(dir));
    }
    return folder_state(dir);
  }

  // A fresh copy of the starting folder; returns the path of the run's
  // confirmation log.
  std::string fresh(const std::string& dir) const {
    fs::remove_all(dir);
    fs::copy(template_dir(), dir, fs::copy_options::recursive);
    return dir + ".confirmed";
  }

  // After a kill: the start as the README gives it, on the folder as the
  // kill left it; integrity, then the state against the confirmed changes.
  void check_after_kill(const std::string& dir, const std::string& log) {
    const testing::DocumentedStart start = testing::start_as_documented(dir);
    starts_.add(start);
    EXPECT_TRUE(start.as_documented()) << start.describe();
    for (const char* file : {calendar::kCalendarFileName, calendar::kPhoneFileName}) {
      EXPECT_EQ(testing::integrity(dir + "/" + file), "ok") << file;
    }
    const int confirmed = confirmations(log);
    ASSERT_LT(static_cast<std::size_t>(confirmed), states_.size());
    const Folder after = checked_state(dir);
    const Folder& done = states_[static_cast<std::size_t>(confirmed)];
    const Folder* next = static_cast<std::size_t>(confirmed) + 1 < states_.size()
                             ? &states_[static_cast<std::size_t>(confirmed) + 1]
                             : nullptr;
    if (!scenario().record_by_record) {
      EXPECT_TRUE(after == done || (next != nullptr && after == *next))
          << confirmed << " confirmed; the folder holds\n"
          << describe(after) << "expected\n"
          << describe(done);
      return;
    }
    std::set<std::string> names;
    for (const Folder* f : {&after, &done, next}) {
      if (f == nullptr) continue;
      for (const auto& entry : *f) names.insert(entry.first);
    }
    const auto value = [](const Folder& f, const std::string& name) {
      const auto it = f.find(name);
      return it == f.end() ? std::string("<absent>") : it->second;
    };
    for (const std::string& name : names) {
      const std::string now = value(after, name);
      EXPECT_TRUE(now == value(done, name) || (next != nullptr && now == value(*next, name)))
          << confirmed << " confirmed; " << name << " holds " << now.substr(0, 60);
    }
  }

  std::string driver_;
  testing::TempDir work_;
  std::vector<Folder> states_;
  testing::StartTally starts_;
};

TEST_P(KillTest, AtEveryWriteAndSync) {
  const std::string dir = work_.file("run");
  int kills = 0;
  for (const char* syscall : kSyscalls) {
    for (int when = 1;; ++when) {
      SCOPED_TRACE(std::string(syscall) + " #" + std::to_string(when));
      const std::string log = fresh(dir);
      fs::remove(log);
      const int status = testing::run_killed_at({driver_, GetParam(), dir, log}, syscall, when);
      if (!testing::killed(status)) {
        // The call was not reached: the scenario ran to its end.
        ASSERT_TRUE(testing::ended_well(status)) << "status " << status;
        EXPECT_EQ(checked_state(dir), states_.back());
        break;
      }
      ++kills;
      ASSERT_LT(when, kMaxCalls);
      check_after_kill(dir, log);
      if (HasFatalFailure() || (HasFailure() && kills > 20)) return;
    }
  }
  EXPECT_GT(kills, 5);
  RecordProperty("kills", kills);
  std::printf("%s: killed at %d system calls; %s\n", GetParam().c_str(), kills, starts_.str().c_str());
}

// The same at moments chosen by chance (with a fixed seed, though timing
// makes every run differ), spread over the time an unstopped run takes.
TEST_P(KillTest, AtRandomMoments) {
  const std::string dir = work_.file("run");
  const auto start = std::chrono::steady_clock::now();
  const std::string log = fresh(dir);
  ASSERT_TRUE(testing::ended_well(testing::run_killed_after({driver_, GetParam(), dir, log}, 60'000'000)));
  const auto took =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  std::mt19937 random(20261224);
  std::uniform_int_distribution<long> moment(0, std::max<long>(took.count(), 1000));
  int kills = 0;
  for (int i = 0; i < kRandomKills; ++i) {
    const long micros = moment(random);
    SCOPED_TRACE("killed after " + std::to_string(micros) + " us");
    const std::string run_log = fresh(dir);
    fs::remove(run_log);
    const int status = testing::run_killed_after({driver_, GetParam(), dir, run_log}, micros);
    if (testing::killed(status)) ++kills;
    check_after_kill(dir, run_log);
    if (HasFatalFailure()) return;
  }
  RecordProperty("kills", kills);
  std::printf("%s: %d of %d random kills landed before the end; %s\n", GetParam().c_str(), kills,
              kRandomKills, starts_.str().c_str());
}

struct ToolRun {
  int status = -1;
  std::string out;  // standard output and standard error together
};

ToolRun run_tool(const std::string& dir, const std::string& command) {
  ToolRun run;
  const std::string line = "cd '" + dir + "' && KIVO_DATA= " + command + " 2>&1";
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Every file of the folder with its bytes, side files included.
std::map<std::string, std::string> bytes_of(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    out[entry.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

// An export without its stamps of the time it was made.
std::string without_stamps(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("DTSTAMP:", 0) != 0) out += line + "\n";
  }
  return out;
}

// What a tool said, without the note of a check that a crash left a change
// for the next start to finish.
std::string without_notes(const std::string& said) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t end; (end = said.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = said.substr(at, end - at + 1);
    if (line.find(": note: ") == std::string::npos) out += line;
  }
  return out + said.substr(at);
}

// After a kill inside a commit, and before anything opens the folder for
// update, the tools that only read see what the next start will see (the
// change broken off taken back, the committed log played in): each says
// what it says once the start's own recovery has run, nothing of damage,
// and writes nothing in the folder.
TEST_P(KillTest, ReadOnlyToolsReadWhatTheNextStartWillSee) {
  if (scenario().finish_before_check || scenario().kind == Scenario::Kind::Switch) {
    GTEST_SKIP() << "the start's switch, not the data file's recovery";
  }
  const std::string bin = std::string(std::getenv("KIVO_BIN_DIR"));
  const std::string dir = work_.file("run");
  const std::string out = work_.file("out");
  fs::create_directories(out);
  const std::vector<std::string> tools = {
      bin + "/kivo-export --ics '" + out + "/days.ics' --messages --vcf '" + out + "/entries.vcf'",
      bin + "/kivo-agenda --date 050593 --week --all", bin + "/daymend --check", bin + "/telrep --check"};
  // Runs every tool; with `unchanged`, checks that none changed the folder.
  const auto run_all = [&](bool unchanged) {
    std::vector<ToolRun> runs;
    for (const std::string& tool : tools) {
      const auto before = bytes_of(dir);
      runs.push_back(run_tool(dir, tool));
      if (!unchanged) continue;
      const auto after = bytes_of(dir);
      for (const auto& [name, bytes] : after) {
        const auto it = before.find(name);
        EXPECT_TRUE(it != before.end() && it->second == bytes) << tool << " changed " << name;
      }
      for (const auto& entry : before)
        EXPECT_TRUE(after.count(entry.first)) << tool << " removed " << entry.first;
    }
    runs.push_back({0, without_stamps(out + "/days.ics") + without_stamps(out + "/entries.vcf")});
    return runs;
  };
  int kills = 0;
  for (const char* syscall : {"pwrite64", "write", "fdatasync", "fsync"}) {
    for (int when = 1;; ++when) {
      SCOPED_TRACE(std::string(syscall) + " #" + std::to_string(when));
      const std::string log = fresh(dir);
      fs::remove(log);
      const int status = testing::run_killed_at({driver_, GetParam(), dir, log}, syscall, when);
      if (!testing::killed(status)) break;
      ++kills;
      ASSERT_LT(when, kMaxCalls);
      const std::vector<ToolRun> read = run_all(true);
      // The start's own recovery (and the check that it holds what was
      // confirmed), then the same tools again.
      check_after_kill(dir, log);
      const std::vector<ToolRun> later = run_all(false);
      for (std::size_t i = 0; i < read.size(); ++i) {
        const std::string what = i < tools.size() ? tools[i] : "the exported files";
        EXPECT_EQ(read[i].status, later[i].status) << what << "\n" << read[i].out;
        EXPECT_EQ(without_notes(read[i].out), later[i].out) << what;
        for (const char* word : {"damaged", "file status", "cannot"}) {
          EXPECT_EQ(read[i].out.find(word), std::string::npos) << what << "\n" << read[i].out;
        }
      }
      if (HasFatalFailure() || (HasFailure() && kills > 5)) return;
    }
  }
  EXPECT_GT(kills, 0);
  std::printf("%s: read-only tools after %d kills\n", GetParam().c_str(), kills);
}

INSTANTIATE_TEST_SUITE_P(Features, KillTest, ::testing::ValuesIn(scenario_names()),
                         [](const auto& param) { return param.param; });

}  // namespace
}  // namespace kivo::fault
