// What --check says a repair would keep, set aside and lose is what the
// repair then keeps, sets aside and loses, also when a crash left a change
// beside the file that cannot be settled: the repair examines the file with
// its own log beside it, so the check must too.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "tests/support/repair_files.h"

namespace kivo::repair {
namespace {

using fixture::kPage;
using fixture::pages_in_log;
using fixture::slurp;
using fixture::spit;

Outcome run(const std::string& dir, bool check_only, std::string& said) {
  Options options;
  options.check_only = check_only;
  options.dir = dir;
  std::ostringstream out;
  const Outcome outcome = mend(calendar_kind(), options, out);
  said += out.str();
  return outcome;
}

TEST(CheckAgreement, ALogThatCannotBePlayedInIsCountedByTheCheckAsByTheRepair) {
  kivo::testing::TempDir dir;
  const std::string path = dir.file(calendar_kind().file_name);
  fixture::make_calendar(path, fixture::calendar_keys());
  // The day stored last stands only in the log.
  fixture::crash_leaving(path, calendar::kDayRecordLength, calendar::kDayKeyLength, true,
                         fixture::day_record("940101"));
  // A page of days that the log holds no copy of is damaged: read through
  // the log the file is not whole, so the log is not played in.
  const std::set<std::size_t> logged = pages_in_log(slurp(path + "-wal"));
  std::size_t page = 7;
  while (logged.count(page) != 0) ++page;
  std::string bytes = slurp(path);
  ASSERT_GT(bytes.size(), page * kPage);
  bytes[(page - 1) * kPage] = static_cast<char>(~bytes[(page - 1) * kPage]);
  spit(path, bytes);

  std::string said;
  const Outcome checked = run(dir.path().string(), true, said);
  const Outcome repaired = run(dir.path().string(), false, said);
  EXPECT_EQ(checked.verdict, Verdict::Damaged) << said;
  EXPECT_EQ(repaired.verdict, Verdict::Repaired) << said;
  EXPECT_EQ(repaired.counts, (Counts{21, 21, 0, 0})) << said;
  EXPECT_EQ(checked.counts, repaired.counts) << said;
  const std::vector<std::string> keys =
      fixture::keys_of(path, calendar::kDayRecordLength, calendar::kDayKeyLength);
  EXPECT_EQ(keys.size(), 21u);
  EXPECT_EQ(keys.back(), "940101");
}

}  // namespace
}  // namespace kivo::repair
