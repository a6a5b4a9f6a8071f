// A repair killed at any of its calls that change a file or a name, and run
// again, leaves what one whole repair of the same file leaves: the same
// records, byte for byte (so in the same versions), the same records set
// aside, each once in the text file, the damaged file and its log kept as
// they were, and the same counts.
//
// The file's own log holds five committed changes and one page of the file
// that the log holds no copy of is damaged, so the log cannot be played in:
// the repair reads the file through it and moves it away with the damaged
// file, and a run after a kill must read the file as the first run did.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/tool.h"
#include "tests/support/crash_run.h"
#include "tests/support/repair_files.h"
#include "tests/support/shell_run.h"

namespace kivo::repair {
namespace {

namespace fs = std::filesystem;
using fixture::kind_of;
using fixture::kPage;
using fixture::slurp;
using fixture::Tool;

// Every call that changes a file or a name.
constexpr const char* kSyscalls[] = {"write",  "pwrite64",  "fsync", "fdatasync", "ftruncate",      "unlink",
                                     "rename", "renameat2", "link",  "linkat",    "copy_file_range"};
constexpr int kMaxCalls = 300;  // of one kind in one run; more means the tool is stuck

std::string calendar_record(const std::string& key, const std::string& text) {
  return key + kivo::testing::day_with_line(33, text);
}

std::string phone_record(int n, const std::string& number) {
  const std::string id = std::to_string(n);
  return phone::PhoneRecord::make("L" + id, "PERSON " + id, number, "").bytes();
}

// The records of the file before the crash, and the five changes its log
// holds: new versions of records near the end of the file and one new
// record, each committed on its own.
struct Contents {
  std::vector<std::string> records;
  std::vector<std::string> logged;
};

Contents contents(Tool tool) {
  Contents out;
  if (tool == Tool::Daymend) {
    for (const std::string& key : fixture::calendar_keys()) out.records.push_back(fixture::day_record(key));
    // Month 13 and 31 February: set aside.
    for (const char* key : {"931301", "930231"}) out.records.push_back(fixture::day_record(key));
    for (const char* key : {"930117", "930118", "930119", "930120"})
      out.logged.push_back(calendar_record(key, std::string("A- moved ") + key));
    out.logged.push_back(calendar_record("940101", "A- only in the log"));
  } else {
    // Enough entries for several pages of them.
    for (int n = 100; n < 400; ++n) out.records.push_back(phone_record(n, "555-0100"));
    // An entry whose key does not match its name: set aside.
    out.records.push_back("SMITHJANE DOE  " + std::string("JOHN DOE") + std::string(22, ' ') +
                          std::string(45, ' '));
    for (int n = 395; n < 399; ++n) out.logged.push_back(phone_record(n, "555-0199"));
    out.logged.push_back(phone_record(400, "555-0400"));
  }
  return out;
}

// What a run leaves in the folder that a whole repair must leave alike.
struct Left {
  std::vector<std::string> records;           // of the data file, in key order
  std::vector<std::string> rejected;          // the set-aside lines of the text file
  int headers = 0;                            // its comment lines: one a run that set records aside
  std::map<std::string, std::string> others;  // every other name, with its bytes
};

Left left_in(const std::string& dir, const FileKind& kind) {
  Left left;
  left.records = fixture::records_of(dir + "/" + kind.file_name, kind.record_length, kind.key_length);
  const std::string rejects = dir + "/" + kind.reject_name;
  left.rejected = fixture::rejected_lines(rejects);
  std::istringstream in(slurp(rejects));
  for (std::string line; std::getline(in, line);) left.headers += line.rfind('#', 0) == 0 ? 1 : 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name == kind.file_name || name == kind.reject_name) continue;
    // A log's index is rebuilt from the log: only that it is there counts.
    const bool index = name.size() > 4 && name.compare(name.size() - 4, 4, "-shm") == 0;
    left.others[name] = index ? "" : slurp(entry.path().string());
  }
  return left;
}

// The line of a run's words that gives its counts.
std::string counts_line(const std::string& said) {
  const std::size_t at = said.find(": records: ");
  if (at == std::string::npos) return "";
  return said.substr(at, said.find('\n', at) - at);
}

// The keys of the records of `one` that `other` does not hold byte for byte.
std::string differing(const std::vector<std::string>& one, const std::vector<std::string>& other,
                      std::size_t key_length) {
  std::string keys;
  for (const std::string& record : one) {
    if (std::find(other.begin(), other.end(), record) == other.end())
      keys += " [" + record.substr(0, key_length) + "]";
  }
  return keys;
}

void expect_same(const Left& got, const Left& want, std::size_t key_length) {
  EXPECT_TRUE(got.records == want.records)
      << got.records.size() << " records where a whole repair keeps " << want.records.size()
      << "; not kept as it keeps them:" << differing(want.records, got.records, key_length)
      << "; kept, but not by it:" << differing(got.records, want.records, key_length);
  EXPECT_TRUE(got.rejected == want.rejected)
      << got.rejected.size() << " records set aside where a whole repair sets aside " << want.rejected.size();
  EXPECT_EQ(got.headers, want.headers);
  std::vector<std::string> got_names, want_names;
  for (const auto& [name, bytes] : got.others) got_names.push_back(name);
  for (const auto& [name, bytes] : want.others) want_names.push_back(name);
  EXPECT_EQ(got_names, want_names);
  for (const auto& [name, bytes] : want.others) {
    const auto it = got.others.find(name);
    EXPECT_TRUE(it == got.others.end() || it->second == bytes) << name << " differs";
  }
}

class RepairKill : public ::testing::TestWithParam<Tool> {
 protected:
  void SetUp() override {
    if (!kivo::testing::have_strace()) GTEST_SKIP() << "strace is not installed";
    ASSERT_TRUE(work_.ok());
    kind_ = &kind_of(GetParam());
    program_ = kivo::testing::bin(kind_->tool);
    ASSERT_TRUE(fs::exists(program_)) << program_;
    fs::create_directories(template_dir());
    const std::string path = template_dir() + "/" + kind_->file_name;
    const Contents made = contents(GetParam());
    ASSERT_NO_FATAL_FAILURE(
        fixture::put_records(path, kind_->record_length, kind_->key_length, made.records));
    ASSERT_NO_FATAL_FAILURE(
        fixture::crash_leaving(path, kind_->record_length, kind_->key_length, true, made.logged));
    ASSERT_NO_FATAL_FAILURE(damage_a_page_outside_the_log(path));

    const std::string reference = work_.file("reference");
    fs::copy(template_dir(), reference);
    const kivo::testing::ShellOutcome whole = run_tool(reference);
    reference_said_ = whole.out;
    reference_status_ = whole.status;
    ASSERT_EQ(reference_status_, cli::kIncomplete) << whole.out;
    ASSERT_NE(whole.out.find("is now a sound"), std::string::npos) << whole.out;
    reference_ = left_in(reference, *kind_);
    // The log's versions are the ones kept, and records were set aside.
    for (const std::string& record : made.logged) {
      EXPECT_NE(std::find(reference_.records.begin(), reference_.records.end(), record),
                reference_.records.end())
          << record.substr(0, kind_->key_length) << "\n"
          << whole.out;
    }
    ASSERT_FALSE(reference_.rejected.empty()) << whole.out;
    ASSERT_TRUE(reference_.others.count(std::string(kind_->bad_name) + "-wal")) << whole.out;
  }

  // The type byte of the first page of records that the log holds no copy
  // of, flipped: read through the log the file is not whole.
  static void damage_a_page_outside_the_log(const std::string& path) {
    const std::set<std::size_t> logged = fixture::pages_in_log(slurp(path + "-wal"));
    std::string bytes = slurp(path);
    std::size_t page = 0;
    for (std::size_t number = 3; number * kPage <= bytes.size(); ++number) {
      if (logged.count(number) == 0 && bytes[(number - 1) * kPage] == '\x0D') {
        page = number;
        break;
      }
    }
    ASSERT_NE(page, 0u);
    bytes[(page - 1) * kPage] = static_cast<char>(~bytes[(page - 1) * kPage]);
    fixture::spit(path, bytes);
  }

  std::string template_dir() const { return work_.file("template"); }

  kivo::testing::ShellOutcome run_tool(const std::string& dir) const {
    return kivo::testing::run_shell("KIVO_DATA=" + kivo::testing::shell_quoted(dir) + " " +
                                    kivo::testing::shell_quoted(program_) + " 2>&1");
  }

  kivo::testing::TempDir work_;
  const FileKind* kind_ = nullptr;
  std::string program_;
  std::string reference_said_;
  int reference_status_ = -1;
  Left reference_;
};

TEST_P(RepairKill, KilledAtAnyCallAndRunAgainItLeavesWhatAWholeRepairLeaves) {
  const std::string dir = work_.file("run");
  const std::string said = work_.file("said");
  const std::string whole_counts = counts_line(reference_said_);
  ASSERT_FALSE(whole_counts.empty()) << reference_said_;
  const std::string sound_counts =
      ": records: " + cli::counted(reference_.records.size(), kind_->record, kind_->records) +
      ", all well formed";
  std::map<std::string, int> kills;
  int total = 0;
  for (const char* syscall : kSyscalls) {
    for (int when = 1;; ++when) {
      SCOPED_TRACE(std::string(syscall) + " #" + std::to_string(when));
      ASSERT_LT(when, kMaxCalls);
      fs::remove_all(dir);
      fs::copy(template_dir(), dir);
      const int status =
          kivo::testing::run_killed_at({"env", "KIVO_DATA=" + dir, program_}, syscall, when, said);
      if (!kivo::testing::killed(status)) {
        // The call was not reached: the repair ran to its end.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == reference_status_) << slurp(said);
        expect_same(left_in(dir, *kind_), reference_, kind_->key_length);
        break;
      }
      ++kills[syscall];
      ++total;
      const kivo::testing::ShellOutcome again = run_tool(dir);
      const std::string first = slurp(said);
      SCOPED_TRACE("killed run:\n" + first + "run again:\n" + again.out);
      expect_same(left_in(dir, *kind_), reference_, kind_->key_length);
      // Once the fresh file stands in place, the run again finds it sound.
      if (again.out.find(sound_counts) != std::string::npos) {
        EXPECT_EQ(again.status, cli::kDone);
      } else {
        EXPECT_EQ(counts_line(again.out), whole_counts);
        EXPECT_EQ(again.status, reference_status_);
      }
      if (HasFatalFailure() || (HasFailure() && total > 5)) return;
    }
  }
  std::string figures;
  for (const auto& [syscall, n] : kills) figures += " " + syscall + " " + std::to_string(n);
  std::printf("%s: %d kills:%s\n", kind_->tool, total, figures.c_str());
  EXPECT_GT(kills["rename"], 0);
  EXPECT_GT(kills["fsync"] + kills["fdatasync"], 0);
}

INSTANTIATE_TEST_SUITE_P(Tools, RepairKill, ::testing::Values(Tool::Daymend, Tool::Telrep),
                         [](const auto& one) { return std::string(kind_of(one.param).tool); });

}  // namespace
}  // namespace kivo::repair
