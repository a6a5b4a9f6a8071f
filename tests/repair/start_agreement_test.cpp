// daymend and the calendar's start judge a file alike: the start refuses
// only a file whose structure is damaged, never one that `daymend --check`
// calls sound, and after daymend says sound or repaired the calendar
// starts. Records with malformed keys are daymend's to set aside; they do
// not stop the start.
//
// Each start runs on a copy of the folder, so that daymend then judges the
// very state the start saw.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <sstream>

#include "calendar/data_files.h"
#include "calendar/screens/session.h"
#include "tests/support/documented_start.h"
#include "tests/support/golden.h"
#include "tests/support/repair_files.h"

namespace kivo::repair {
namespace {

namespace fs = std::filesystem;
using fixture::slurp;
using fixture::spit;

constexpr std::size_t kPage = 8192;

// 300 days: enough pages that the records' tree has an interior page.
std::vector<std::string> many_keys() {
  std::vector<std::string> keys;
  for (int d = 0; d < 300; ++d) {
    keys.push_back("93" + std::to_string(101 + d / 28).substr(1) + std::to_string(101 + d % 28).substr(1));
  }
  return keys;
}

// Turns `count` bytes from `from` of the middle page of a b-tree type
// (0x0D records, 0x05 the tree above them, 0x0A the keys' index) to 0xFF.
void damage_page(const std::string& path, unsigned char type, std::size_t from, std::size_t count) {
  std::string bytes = slurp(path);
  std::vector<std::size_t> pages;
  for (std::size_t at = kPage; at + kPage <= bytes.size(); at += kPage) {
    if (static_cast<unsigned char>(bytes[at]) == type) pages.push_back(at);
  }
  ASSERT_FALSE(pages.empty());
  const std::size_t at = pages[pages.size() / 2];
  for (std::size_t i = from; i < from + count; ++i) bytes[at + i] = '\xff';
  spit(path, bytes);
}

// A program that was killed after it stored a day (the day stands in the
// log), or inside a group of changes (its journal is left to roll back).
void crash_leaving(const std::string& path, bool log) {
  fixture::crash_leaving(path, calendar::kDayRecordLength, calendar::kDayKeyLength, log,
                         fixture::day_record("940101"));
}

struct Case {
  const char* id;
  std::function<void(const std::string& path)> damage;
  bool needs_repair;  // what daymend --check says
  bool starts;        // whether the calendar starts to its front menu
};

void PrintTo(const Case& one, std::ostream* os) { *os << one.id; }

const Case kCases[] = {
    {"sound", [](const std::string&) {}, false, true},
    {"a record with a malformed key",
     [](const std::string& p) {
       fixture::put_records(p, calendar::kDayRecordLength, calendar::kDayKeyLength,
                            {fixture::day_record("931301")});
     },
     true, true},
    {"damaged records page", [](const std::string& p) { damage_page(p, 0x0D, 1, 7); }, true, false},
    {"damaged tree page", [](const std::string& p) { damage_page(p, 0x05, 1, 7); }, true, false},
    // The keys no longer match the records: only the full check sees it.
    {"damaged index", [](const std::string& p) { damage_page(p, 0x0A, kPage - 3000, 2000); }, true, false},
    // The program's open finds the file shorter than its header says; the
    // engine would read the bytes past its end as zeros.
    {"cut inside its last page",
     [](const std::string& p) { std::filesystem::resize_file(p, std::filesystem::file_size(p) - 100); }, true,
     false},
    {"another file's log beside it",
     [](const std::string& p) {
       const std::string other = fs::path(p).parent_path() / "OTHER";
       fixture::make_calendar(other, {"930101"});
       crash_leaving(other, true);
       fs::rename(other + "-wal", p + "-wal");
       std::error_code ignored;
       fs::rename(other + "-shm", p + "-shm", ignored);
     },
     true, false},
    {"a journal of its own to roll back", [](const std::string& p) { crash_leaving(p, false); }, false, true},
    {"a committed log of its own", [](const std::string& p) { crash_leaving(p, true); }, false, true},
};

class StartAgreement : public ::testing::TestWithParam<Case> {
 protected:
  // daymend on the folder; true when it says a repair is needed. A check's
  // verdict and its status say the same: sound only with status 0 (side
  // files of another file make kivo refuse the file, so a check that finds
  // them does not call it sound).
  bool daymend_says_needs_repair(bool check_only, std::string& said) {
    Options options;
    options.dir = dir_.path().string();
    options.check_only = check_only;
    std::ostringstream out;
    const Outcome outcome = mend(calendar_kind(), options, out);
    said = out.str();
    if (check_only) {
      EXPECT_EQ(outcome.verdict == Verdict::Sound, outcome.exit_status == 0) << said;
    }
    return outcome.verdict != Verdict::Sound;
  }

  // The calendar started on a copy of the folder: true when it waits on
  // the front menu, false on the calendar file's error screen.
  bool calendar_starts() {
    kivo::testing::TempDir copy;
    fs::copy(dir_.path(), copy.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    calendar::FixedClock clock{"930505"};
    term::ScriptedTerminal terminal;
    calendar::Session session(terminal, clock, copy.file(calendar::kCalendarFileName));
    session.phone_path = copy.file(calendar::kPhoneFileName);
    try {
      calendar::run_program(session);
    } catch (const term::ScriptExhausted&) {
    }
    const bool front_menu = kivo::testing::on_front_menu(terminal.screen());
    if (!front_menu) {
      EXPECT_GOLDEN(terminal.screen(), "front_menu/calendar_file_error");
    }
    if (session.calendar.is_open()) session.calendar.close();
    return front_menu;
  }

  kivo::testing::TempDir dir_;
};

TEST_P(StartAgreement, DaymendAndTheStartJudgeTheFileAlike) {
  const Case& one = GetParam();
  ASSERT_TRUE(calendar::create_missing_data_files(dir_.path().string()).ok());
  const std::string path = dir_.file(calendar::kCalendarFileName);
  fs::remove(path);
  fixture::make_calendar(path, many_keys());
  one.damage(path);
  if (HasFatalFailure()) return;

  std::string said;
  const bool needs_repair = daymend_says_needs_repair(true, said);
  const bool starts = calendar_starts();
  // Through kivo-start as well: the front menu, or the screen naming DAYMEND.
  const kivo::testing::DocumentedStart start = kivo::testing::start_as_documented(dir_.path().string());
  EXPECT_EQ(start.calendar, starts ? kivo::testing::DocumentedStart::Calendar::FrontMenu
                                   : kivo::testing::DocumentedStart::Calendar::Daymend)
      << start.describe();
  EXPECT_EQ(needs_repair, one.needs_repair) << said;
  EXPECT_EQ(starts, one.starts);
  // Never refused when daymend calls it sound.
  if (!needs_repair) {
    EXPECT_TRUE(starts) << said;
  }

  if (needs_repair) {
    daymend_says_needs_repair(false, said);
    std::string again;
    EXPECT_FALSE(daymend_says_needs_repair(true, again)) << said << again;
  }
  EXPECT_TRUE(calendar_starts()) << "after daymend: " << said;
}

INSTANTIATE_TEST_SUITE_P(Table, StartAgreement, ::testing::ValuesIn(kCases), fixture::CaseName());

}  // namespace
}  // namespace kivo::repair
