// The switch to the calendar without a deleted year, killed at any of its
// calls that change a file or a name, and finished by the next start: the
// start's preparation of the folder (kivo-start's, in-process) then leaves
// what one whole switch leaves, every file byte for byte: the new calendar
// as KIVO.DAT, the old one as KIVO.BAK, no KIVONEW.DAT, no marker, nothing
// half made, and the start goes on to the calendar.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "calendar/start_folder.h"
#include "tests/fault/kill_scenarios.h"
#include "tests/support/crash_run.h"
#include "tests/support/shell_run.h"
#include "tests/support/temp_dir.h"

namespace kivo::fault {
namespace {

namespace fs = std::filesystem;

// Every call that changes a file or a name, hard links included: the old
// calendar is kept as KIVO.BAK by one.
constexpr const char* kSyscalls[] = {"write",  "pwrite64",  "fsync", "fdatasync", "ftruncate",      "unlink",
                                     "rename", "renameat2", "link",  "linkat",    "copy_file_range"};
constexpr int kMaxCalls = 300;  // of one kind in one run; more means the switch is stuck

// Every name in the folder, with the bytes of its files; a log's index is
// rebuilt from its log, so only that it stands there counts.
std::map<std::string, std::string> left_in(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    if (!entry.is_regular_file() || name.ends_with("-shm")) {
      out[name] = entry.is_directory() ? "<folder>" : "";
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    out[name] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

std::string differences(const std::map<std::string, std::string>& got,
                        const std::map<std::string, std::string>& want) {
  std::string out;
  for (const auto& [name, bytes] : want) {
    const auto it = got.find(name);
    if (it == got.end()) {
      out += " missing " + name + ";";
    } else if (it->second != bytes) {
      out += " " + name + " differs;";
    }
  }
  for (const auto& [name, bytes] : got) {
    if (want.count(name) == 0) out += " more: " + name + ";";
  }
  return out;
}

class SwitchKill : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::have_strace()) GTEST_SKIP() << "strace is not installed";
    const char* bin = std::getenv("KIVO_BIN_DIR");
    ASSERT_NE(bin, nullptr) << "KIVO_BIN_DIR is not set";
    driver_ = std::string(bin) + "/kill_driver";
    ASSERT_TRUE(fs::exists(driver_));
    ASSERT_TRUE(work_.ok());
    seed(kill_scenario("start_switch"), template_dir());
    ASSERT_TRUE(fs::exists(template_dir() + "/KIVONEW.DAT"));
    ASSERT_TRUE(fs::exists(template_dir() + "/KIVONAME"));

    const std::string reference = work_.file("reference");
    fs::copy(template_dir(), reference, fs::copy_options::recursive);
    const testing::ShellOutcome whole =
        testing::run_shell(testing::shell_quoted(driver_) + " start_switch " +
                           testing::shell_quoted(reference) + " /dev/null 2>&1");
    ASSERT_EQ(whole.status, 0) << whole.out;
    const calendar::StartFolder start = calendar::prepare_start_folder(reference);
    ASSERT_TRUE(start.start);
    reference_lines_ = start.lines;
    reference_ = left_in(reference);
    ASSERT_TRUE(reference_.count("KIVO.BAK"));
    ASSERT_FALSE(reference_.count("KIVONEW.DAT"));
    ASSERT_FALSE(reference_.count("KIVONAME"));
    // The new calendar is the one the deletion wrote, the old one is kept.
    EXPECT_EQ(reference_["KIVO.DAT"], left_in(template_dir())["KIVONEW.DAT"]);
    EXPECT_EQ(reference_["KIVO.BAK"], left_in(template_dir())["KIVO.DAT"]);
  }

  std::string template_dir() const { return work_.file("template"); }

  std::string driver_;
  testing::TempDir work_;
  std::vector<std::string> reference_lines_;
  std::map<std::string, std::string> reference_;
};

TEST_F(SwitchKill, KilledAtAnyCallTheNextStartLeavesWhatAWholeSwitchLeaves) {
  const std::string dir = work_.file("run");
  std::map<std::string, int> kills;
  int total = 0;
  for (const char* syscall : kSyscalls) {
    for (int when = 1;; ++when) {
      SCOPED_TRACE(std::string(syscall) + " #" + std::to_string(when));
      ASSERT_LT(when, kMaxCalls);
      fs::remove_all(dir);
      fs::copy(template_dir(), dir, fs::copy_options::recursive);
      const int status = testing::run_killed_at({driver_, "start_switch", dir, "/dev/null"}, syscall, when);
      if (!testing::killed(status)) {
        // The call was not reached: the switch ran to its end.
        EXPECT_TRUE(testing::ended_well(status)) << "status " << status;
        EXPECT_EQ(differences(left_in(dir), reference_), "");
        break;
      }
      ++kills[syscall];
      ++total;
      const calendar::StartFolder next = calendar::prepare_start_folder(dir);
      std::string said;
      for (const std::string& line : next.lines) said += line + "\n";
      EXPECT_TRUE(next.start) << said;
      EXPECT_EQ(next.lines, reference_lines_) << said;
      EXPECT_EQ(differences(left_in(dir), reference_), "");
      if (HasFatalFailure() || (HasFailure() && total > 5)) return;
    }
  }
  std::string figures;
  for (const auto& [syscall, n] : kills) figures += " " + syscall + " " + std::to_string(n);
  std::printf("start_switch: %d kills:%s\n", total, figures.c_str());
  EXPECT_GT(kills["rename"], 0);
  EXPECT_GT(kills["link"] + kills["linkat"], 0);
  EXPECT_GT(kills["fsync"] + kills["fdatasync"], 0);
}

}  // namespace
}  // namespace kivo::fault
