// The repair tools on files whose page structure is damaged while the
// records' own bytes are not: every record whose bytes still stand whole in
// the damaged file comes back, unchanged, and the count of those lost is
// exact, or says that it is only a lower bound.
//
// A file cut short counts what its missing pages held: an exact count where
// the index or the records' tree still tells, else a lower bound that is
// more than 0 where the page count in the header shows that records were
// there, else it says that the count is unknown (never "at least 0").
//
// Each record of a fixture carries its own key in its text ("A- day 930101"
// on line 33 of a day; the name of an entry), so a record is intact exactly
// when its bytes are still found in the damaged file.
//
// The calendar holds 365 days on 8 KiB pages, two days a page; the
// directory 30 entries, all on page 3, the root of the records' tree.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>

#include "tests/support/documented_start.h"
#include "tests/support/repair_files.h"

namespace kivo::repair {
namespace {

namespace fs = std::filesystem;
using fixture::kind_of;
using fixture::kPage;
using fixture::slurp;
using fixture::spit;
using fixture::Tool;
using kivo::testing::DocumentedStart;

// 360 days of 1993 and five of other centuries' clocks.
std::vector<std::string> calendar_records() {
  static const int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::vector<std::string> keys;
  for (int month = 1; month <= 12; ++month) {
    for (int day = 1; day <= kMonthDays[month - 1] && keys.size() < 360; ++day) {
      auto two = [](int n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
      keys.push_back("93" + two(month) + two(day));
    }
  }
  for (const char* key : {"000101", "000229", "261224", "261225", "991231"}) keys.emplace_back(key);
  std::vector<std::string> records;
  for (const std::string& key : keys) records.push_back(fixture::day_record(key));
  return records;
}

std::vector<std::string> directory_records() {
  std::vector<std::string> records;
  for (int i = 1; i <= 30; ++i) {
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    records.push_back(phone::PhoneRecord::make("P" + n, "PERSON " + n, "555-01" + n, "entry " + n).bytes());
  }
  return records;
}

// Every bit of `count` bytes at `offset` flipped.
void flip(std::string& bytes, std::size_t offset, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) bytes[offset + i] = static_cast<char>(~bytes[offset + i]);
}
void zero(std::string& bytes, std::size_t offset, std::size_t count) {
  bytes.replace(offset, count, std::string(count, '\0'));
}
std::size_t page_at(std::size_t number) { return (number - 1) * kPage; }

// What the file still shows of how many records it held: all of it (the
// count of the lost is exact), enough for a lower bound above 0, or nothing.
enum class Count { Exact, AtLeast, Unknown };

struct Case {
  const char* id;
  Tool tool;
  std::function<void(std::string& bytes)> damage;
  Count count;
};

void PrintTo(const Case& one, std::ostream* os) { *os << one.id; }

const Case kCases[] = {
    {"six bytes of the directory's only records page header flipped", Tool::Telrep,
     [](std::string& b) { flip(b, page_at(3), 6); }, Count::Exact},
    {"the type of the directory's only records page flipped", Tool::Telrep,
     [](std::string& b) { flip(b, page_at(3), 1); }, Count::Exact},
    {"the directory's cell pointers zeroed", Tool::Telrep,
     [](std::string& b) { zero(b, page_at(3) + 8, 60); }, Count::Exact},
    // The records' page and the index's are gone, and an empty directory
    // has as many pages: nothing tells whether they held any.
    {"the directory cut to 9000 bytes", Tool::Telrep, [](std::string& b) { b.resize(9000); }, Count::Unknown},
    {"one page header flipped", Tool::Daymend, [](std::string& b) { flip(b, page_at(60), 8); }, Count::Exact},
    {"five page headers flipped", Tool::Daymend,
     [](std::string& b) {
       for (const std::size_t page : {20, 60, 100, 140, 180}) flip(b, page_at(page), 8);
     },
     Count::Exact},
    {"24 bytes zeroed at the start of five pages", Tool::Daymend,
     [](std::string& b) {
       for (const std::size_t page : {7, 30, 77, 123, 170}) zero(b, page_at(page), 24);
     },
     Count::Exact},
    {"the cell pointers of three pages zeroed", Tool::Daymend,
     [](std::string& b) {
       for (const std::size_t page : {9, 90, 150}) zero(b, page_at(page) + 8, 4);
     },
     Count::Exact},
    {"the first two pages zeroed", Tool::Daymend, [](std::string& b) { zero(b, 0, 2 * kPage); },
     Count::Exact},
    // The index and the whole records' tree are gone; the header's page
    // count is left.
    {"cut to its first page", Tool::Daymend, [](std::string& b) { b.resize(kPage); }, Count::AtLeast},
    {"cut to its first page, its header gone", Tool::Daymend,
     [](std::string& b) {
       b.resize(kPage);
       zero(b, 0, 100);
     },
     Count::Unknown},
    {"cut after 50 pages", Tool::Daymend, [](std::string& b) { b.resize(50 * kPage); }, Count::Exact},
    {"cut in the middle of page 120", Tool::Daymend,
     [](std::string& b) { b.resize(119 * kPage + kPage / 2); }, Count::Exact},
};

class IntactRecords : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const Case& one = GetParam();
    kind_ = &kind_of(one.tool);
    path_ = dir_.file(kind_->file_name);
    sound_ = one.tool == Tool::Daymend ? calendar_records() : directory_records();
    {
      // One transaction, as a new file is written.
      store::KeyedFile file(path_, kind_->record_length, kind_->key_length);
      ASSERT_TRUE(file.open(store::OpenMode::Output).ok());
      for (const std::string& record : sound_) ASSERT_TRUE(file.write(record).ok());
      ASSERT_TRUE(file.close().ok());
    }
    std::string bytes = slurp(path_);
    one.damage(bytes);
    spit(path_, bytes);
    for (const std::string& record : sound_) {
      if (bytes.find(record) != std::string::npos) intact_.insert(record);
    }
  }

  Outcome run(bool check_only, std::string& said) {
    Options options;
    options.check_only = check_only;
    options.dir = dir_.path().string();
    std::ostringstream out;
    const Outcome outcome = mend(*kind_, options, out);
    said = out.str();
    return outcome;
  }

  kivo::testing::TempDir dir_;
  const FileKind* kind_ = nullptr;
  std::string path_;
  std::vector<std::string> sound_;
  std::set<std::string> intact_;
};

TEST_P(IntactRecords, EveryIntactRecordComesBackAndTheLossIsCounted) {
  const Case& one = GetParam();
  const std::size_t vanished = sound_.size() - intact_.size();
  ASSERT_FALSE(intact_.empty() && one.count == Count::Exact) << "the damage left nothing to find";
  std::string said;

  // The start as the README gives it, on the damaged file.
  static kivo::testing::StartTally starts("IntactRecords, the damaged file");
  const DocumentedStart damaged = kivo::testing::start_as_documented(dir_.path().string());
  starts.add(damaged);
  EXPECT_TRUE(damaged.as_documented()) << damaged.describe();

  const Outcome checked = run(true, said);
  EXPECT_EQ(checked.verdict, Verdict::Damaged) << said;
  EXPECT_EQ(checked.exit_status, 3) << said;
  EXPECT_EQ(checked.counts.kept, intact_.size()) << said;

  const Outcome repaired = run(false, said);
  EXPECT_EQ(repaired.verdict, Verdict::Repaired) << said;
  const std::vector<std::string> records =
      fixture::records_of(path_, kind_->record_length, kind_->key_length);
  const std::set<std::string> back(records.begin(), records.end());
  for (const std::string& record : intact_) {
    EXPECT_EQ(back.count(record), 1u) << "intact, not brought back: " << record.substr(0, kind_->key_length);
  }
  EXPECT_EQ(records.size(), intact_.size()) << said;
  EXPECT_EQ(repaired.counts.kept, intact_.size()) << said;
  EXPECT_EQ(repaired.counts.set_aside, 0u) << said;
  switch (one.count) {
    case Count::Exact:
      EXPECT_EQ(repaired.counts.lost, vanished) << said;
      EXPECT_FALSE(repaired.counts.lost_at_least) << said;
      break;
    case Count::AtLeast:
      EXPECT_GT(repaired.counts.lost, 0u) << said;
      EXPECT_LE(repaired.counts.lost, vanished) << said;
      EXPECT_TRUE(repaired.counts.lost_at_least) << said;
      EXPECT_FALSE(repaired.counts.lost_unknown) << said;
      EXPECT_NE(said.find("at least " + std::to_string(repaired.counts.lost) + " lost"), std::string::npos)
          << said;
      break;
    case Count::Unknown:
      EXPECT_TRUE(repaired.counts.lost_unknown) << said;
      EXPECT_TRUE(repaired.counts.lost_at_least) << said;
      EXPECT_NE(said.find("an unknown number lost"), std::string::npos) << said;
      EXPECT_EQ(said.find("at least 0"), std::string::npos) << said;
      break;
  }
  const bool whole = vanished == 0 && one.count == Count::Exact;
  EXPECT_EQ(repaired.exit_status, whole ? 0 : 3) << said;
  if (!whole) {
    EXPECT_EQ(said.find(", 0 lost"), std::string::npos) << said;
  }
  std::string again;
  EXPECT_EQ(run(false, again).verdict, Verdict::Sound) << again;
  // Once repaired, the calendar and the directory start to their menus.
  const DocumentedStart repaired_start = kivo::testing::start_as_documented(dir_.path().string());
  EXPECT_EQ(repaired_start.calendar, DocumentedStart::Calendar::FrontMenu) << repaired_start.describe();
  EXPECT_EQ(repaired_start.directory, DocumentedStart::Directory::Menu) << repaired_start.describe();
}

INSTANTIATE_TEST_SUITE_P(Table, IntactRecords, ::testing::ValuesIn(kCases), fixture::CaseName());

}  // namespace
}  // namespace kivo::repair
