// The repair tools on a table of damaged files: what each keeps, sets aside
// and reports lost, that --check changes nothing, and that the repaired file
// is sound and holds every record kept, unchanged.
//
// The sound calendar holds 20 days, 1 to 20 January 1993, on 14 pages of
// 8 KiB: page 1 the schema, 2 the file's description, 3 the root of the
// records' tree, 4 the index of their keys, and pages 5 to 14 two days each
// (930101 and 930102 on page 5, and so on).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <random>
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

// Damages sound files in known ways and checks what the repair tools make of them. For each case
// SetUp builds the sound calendar or directory, lets the case spoil it and keeps a copy of the
// resulting bytes. The test then runs mend three times on the same directory: as a check, which
// must leave everything as it was; as a repair, which must reach the case's counts, verdict and
// exit status; and once more, to find the repaired file sound. The order matters, since the repair
// changes the file that the check is to examine.
struct Case {
  const char* id;
  Tool tool;
  // Damages the sound file at the path (or makes the file it stands for).
  std::function<void(const std::string& path)> damage;
  Counts counts;  // present, kept, set aside, lost; whether that is a lower bound, or unknown
  Verdict verdict;
  int exit_status;
};

void PrintTo(const Case& one, std::ostream* os) { *os << one.id; }

// Flips every bit of `count` bytes at `offset`.
void flip(const std::string& path, std::size_t offset, std::size_t count) {
  // Offsets count from 0, so page 7 begins at 6 * kPage. The range must lie inside the file.
  // Inverting, unlike writing a fixed value, is sure to change each byte.
  std::string bytes = slurp(path);
  for (std::size_t i = 0; i < count; ++i) bytes[offset + i] = static_cast<char>(~bytes[offset + i]);
  spit(path, bytes);
}

void cut(const std::string& path, std::size_t length) { fs::resize_file(path, length); }

std::string random_bytes(std::size_t length) {
  // The fixed seed gives the same bytes on each run, and the C++ standard lays down what mt19937
  // yields, so the file does not depend on the library.
  std::mt19937 generator(10);
  std::string bytes(length, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

std::vector<std::string> phone_records() {
  std::vector<std::string> records;
  for (const char* name : {"BOB JONES", "ANN SMITHSON", "MüLLER", "JOHN DOE", "ACME TOOLS"}) {
    // The name's first four bytes serve as locater; they differ for all five names, so no two
    // records share a key.
    records.push_back(phone::PhoneRecord::make(std::string(name).substr(0, 4), name, "555-0100", "").bytes());
  }
  return records;
}

void add_records(const std::string& path, Tool tool, const std::vector<std::string>& records) {
  // The lengths come from the tool and not from the path, so a case can put directory records into
  // a file with the calendar's name. The file is made when it is not there.
  const FileKind& kind = kind_of(tool);
  fixture::put_records(path, kind.record_length, kind.key_length, records);
}

void add_days(const std::string& path, const std::vector<std::string>& keys) {
  std::vector<std::string> records;
  for (const std::string& key : keys) records.push_back(fixture::day_record(key));
  add_records(path, Tool::Daymend, records);
}

// Writes `to` over the first `from` in page `page` (from 1) of the file.
void replace_in_page(const std::string& path, std::size_t page, const std::string& from,
                     const std::string& to) {
  std::string bytes = slurp(path);
  const std::size_t at = bytes.find(from, (page - 1) * kPage);
  ASSERT_LT(at, page * kPage) << "no " << from << " on page " << page;
  bytes.replace(at, to.size(), to);
  spit(path, bytes);
}

// Flips the type byte of each page that holds one of `texts`, once.
void flip_pages_of(const std::string& path, const std::vector<std::string>& texts) {
  const std::string bytes = slurp(path);
  std::set<std::size_t> pages;
  for (const std::string& text : texts) {
    const std::size_t at = bytes.find(text);
    ASSERT_NE(at, std::string::npos) << text;
    pages.insert(at / kPage);
  }
  for (const std::size_t page : pages) flip(path, page * kPage, 1);
}

void sqlite3_or_skip(const std::string& path, const std::string& sql) {
  // Fails the test when the SQL cannot be run; the skip is made in SetUp, before the damage.
  // ASSERT_TRUE leaves only this function, not the lambda that called it.
  ASSERT_TRUE(fixture::sqlite3_program(path, sql)) << sql;
}

const Case kCases[] = {
    {"sound calendar", Tool::Daymend, [](const std::string&) {}, {20, 20, 0, 0}, Verdict::Sound, 0},
    {"zero-length calendar", Tool::Daymend, [](const std::string& p) { spit(p, ""); }, {}, Verdict::Made, 0},
    {"missing calendar", Tool::Daymend, [](const std::string& p) { fs::remove(p); }, {}, Verdict::Made, 0},
    {"a cell offset of page 7 flipped",
     Tool::Daymend,
     [](const std::string& p) { flip(p, 6 * kPage + 10, 2); },
     {20, 20, 0, 0},
     Verdict::Repaired,
     0},
    {"the type of page 7 flipped",
     Tool::Daymend,
     [](const std::string& p) { flip(p, 6 * kPage, 1); },
     {20, 20, 0, 0},
     Verdict::Repaired,
     0},
    // The index no longer names the day by its key, but by its row id: the
    // day is found, and nothing is lost ...
    {"the key of an index entry changed",
     Tool::Daymend,
     [](const std::string& p) { replace_in_page(p, 4, "930105", "930199"); },
     {20, 20, 0, 0},
     Verdict::Repaired,
     0},
    // ... nor when its row id changed too: the day found that no entry
    // names is the one the entry that names nothing stood for.
    {"the key and the row id of an index entry changed",
     Tool::Daymend,
     [](const std::string& p) {
       replace_in_page(p, 4, std::string("930105\x05"), std::string("9301ZZ\x7F"));
     },
     {20, 20, 0, 0},
     Verdict::Repaired,
     0},
    // Days whose keys are no dates, on a page whose structure is broken:
    // the index names their keys, so they are found and set aside.
    {"bad day keys on a page whose type is flipped",
     Tool::Daymend,
     [](const std::string& p) {
       add_days(p, {"931301", "930231"});
       flip_pages_of(p, {"A- day 931301", "A- day 930231"});
     },
     {22, 20, 2, 0},
     Verdict::Repaired,
     3},
    // The first child of the records' root (page 3) turned to page 1, the
    // schema's, and the index page's type flipped: the schema's rows are
    // no records of the tree, and nothing left tells how many it had.
    {"the records' root pointing at the schema, the index broken",
     Tool::Daymend,
     [](const std::string& p) {
       replace_in_page(p, 3, std::string("\0\0\0\x05", 4), std::string("\0\0\0\x01", 4));
       flip(p, 3 * kPage, 1);
     },
     {20, 20, 0, 0, true, true},
     Verdict::Repaired,
     3},
    {"cut inside the header",
     Tool::Daymend,
     [](const std::string& p) { cut(p, 50); },
     {0, 0, 0, 0, true, true},
     Verdict::Repaired,
     3},
    {"cut after the index page",
     Tool::Daymend,
     [](const std::string& p) { cut(p, 4 * kPage); },
     {20, 0, 0, 20},
     Verdict::Repaired,
     3},
    {"cut in the middle of page 10",
     Tool::Daymend,
     [](const std::string& p) { cut(p, 9 * kPage + kPage / 2); },
     {20, 10, 0, 10},
     Verdict::Repaired,
     3},
    {"cut before the last page",
     Tool::Daymend,
     [](const std::string& p) { cut(p, 13 * kPage); },
     {20, 18, 0, 2},
     Verdict::Repaired,
     3},
    // The engine reads the bytes past the end as zeros, and its integrity
    // check passes the file: the day whose bytes were cut is lost.
    {"the last 100 bytes cut off",
     Tool::Daymend,
     [](const std::string& p) { cut(p, 14 * kPage - 100); },
     {20, 19, 0, 1},
     Verdict::Repaired,
     3},
    {"the first 100 bytes cut off",
     Tool::Daymend,
     [](const std::string& p) { spit(p, slurp(p).substr(100)); },
     {20, 20, 0, 0},
     Verdict::Repaired,
     0},
    {"the first page overwritten with zeros",
     Tool::Daymend,
     [](const std::string& p) { spit(p, std::string(kPage, '\0') + slurp(p).substr(kPage)); },
     {20, 20, 0, 0},
     Verdict::Repaired,
     0},
    {"random bytes",
     Tool::Daymend,
     [](const std::string& p) { spit(p, random_bytes(16 * kPage)); },
     {0, 0, 0, 0, true, true},
     Verdict::Repaired,
     3},
    {"bad day keys",
     Tool::Daymend,
     // Month 13, 31 February, a letter; 29 February of 1992, of "00" and
     // of 1993 (Change the date accepts it when the year typed after the
     // day is a common one), and a year outside the nineties, are days the
     // program can show.
     [](const std::string& p) {
       add_days(p, {"931301", "930231", "9A0101", "920229", "000229", "930229", "261224"});
     },
     {27, 24, 3, 0},
     Verdict::Repaired,
     3},
    {"a record of the wrong length",
     Tool::Daymend,
     [](const std::string& p) {
       sqlite3_or_skip(p, "UPDATE records SET r = substr(r, 1, 100) WHERE k = CAST('930105' AS BLOB)");
     },
     {20, 19, 1, 0},
     Verdict::Repaired,
     3},
    {"a directory file in the calendar's place",
     Tool::Daymend,
     [](const std::string& p) {
       fs::remove(p);
       add_records(p, Tool::Telrep, phone_records());
     },
     {5, 0, 5, 0},
     Verdict::Repaired,
     3},
    {"a foreign database",
     Tool::Daymend,
     [](const std::string& p) {
       fs::remove(p);
       sqlite3_or_skip(p, "CREATE TABLE notes(title TEXT, body BLOB); INSERT INTO notes VALUES('x', x'00');");
     },
     {0, 0, 0, 0, true, true},
     Verdict::Repaired,
     3},
    {"sound directory", Tool::Telrep, [](const std::string&) {}, {5, 5, 0, 0}, Verdict::Sound, 0},
    {"zero-length directory", Tool::Telrep, [](const std::string& p) { spit(p, ""); }, {}, Verdict::Made, 0},
    {"bad directory keys",
     Tool::Telrep,
     [](const std::string& p) {
       const std::string blank_name(30, ' ');
       const std::string rest(45, ' ');
       add_records(p, Tool::Telrep,
                   {phone::PhoneRecord::make("SMITH", "JOHN SMITHSON", "", "").bytes(),
                    "SMITHJANE DOE  " + std::string("JOHN DOE") + std::string(22, ' ') + rest,
                    "     JOHN SMITH" + std::string("JOHN SMITH") + std::string(20, ' ') + rest,
                    "SMITH          " + blank_name + rest});
     },
     {9, 6, 3, 0},
     Verdict::Repaired,
     3},
    {"the type of the directory's only records page flipped",
     Tool::Telrep,
     // Five entries fit on page 3, the root of the records' tree.
     [](const std::string& p) { flip(p, 2 * kPage, 1); },
     {5, 5, 0, 0},
     Verdict::Repaired,
     0},
    {"a calendar in the directory's place",
     Tool::Telrep,
     [](const std::string& p) {
       fs::remove(p);
       add_days(p, {"930101", "930102"});
     },
     {2, 0, 2, 0},
     Verdict::Repaired,
     3},
};

class DamagedFile : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const Case& one = GetParam();
    kind_ = &kind_of(one.tool);
    path_ = dir_.file(kind_->file_name);
    if (one.tool == Tool::Daymend) {
      fixture::make_calendar(path_, fixture::calendar_keys());
    } else {
      add_records(path_, Tool::Telrep, phone_records());
    }
    // The cases that need the sqlite3 program are known by words in their id, so a new one that
    // calls sqlite3_or_skip must carry one of them or be added here. A skip in SetUp also keeps
    // the test body from running.
    if (std::string(one.id).find("wrong length") != std::string::npos ||
        std::string(one.id).find("foreign") != std::string::npos) {
      if (!fixture::have_sqlite3_program()) GTEST_SKIP() << "the sqlite3 program is not installed";
    }
    one.damage(path_);
    existed_ = fs::exists(path_);
    // Copied after the damage: the check must leave these bytes alone, and the repair must keep
    // them under the bad name.
    if (existed_) before_ = slurp(path_);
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

  std::string file(const char* name) const { return dir_.file(name); }

  kivo::testing::TempDir dir_;
  const FileKind* kind_ = nullptr;
  std::string path_;
  bool existed_ = false;
  std::string before_;
};

TEST_P(DamagedFile, CheckChangesNothingAndRepairKeepsWhatItCan) {
  const Case& one = GetParam();
  const std::string at_least = one.counts.lost_at_least ? "at least " : "";
  const std::string unknown = "an unknown number";
  const bool known = !one.counts.lost_unknown;
  const std::string counts_line =
      "records: " + (known ? at_least + std::to_string(one.counts.present) : unknown) + " present, " +
      std::to_string(one.counts.kept) + " kept, " + std::to_string(one.counts.set_aside) + " set aside, " +
      (known ? at_least + std::to_string(one.counts.lost) : unknown) + " lost";
  std::string said;

  // The start as the README gives it, on the damaged file.
  static kivo::testing::StartTally starts("DamagedFile, the damaged file");
  const DocumentedStart damaged = kivo::testing::start_as_documented(dir_.path().string());
  starts.add(damaged);
  EXPECT_TRUE(damaged.as_documented()) << damaged.describe();

  const Outcome checked = run(true, said);
  EXPECT_EQ(checked.verdict, one.verdict == Verdict::Sound ? Verdict::Sound : Verdict::Damaged) << said;
  EXPECT_EQ(checked.exit_status, one.verdict == Verdict::Sound ? 0 : 3) << said;
  EXPECT_EQ(checked.counts, one.counts) << said;
  EXPECT_EQ(fs::exists(path_), existed_);
  if (existed_) {
    EXPECT_TRUE(slurp(path_) == before_) << "--check changed the file";
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), existed_ ? 1 : 0)
      << "--check left a file behind";

  const std::string check_said = said;
  const Outcome repaired = run(false, said);
  EXPECT_EQ(repaired.verdict, one.verdict) << said;
  // Nouns agree with their counts in all that is said.
  for (const std::string& words : {check_said, said}) {
    for (const char* wrong : {" 1 pages", " 1 bytes", " 1 records", " 1 days", " 1 entries", "the own of"}) {
      EXPECT_EQ(words.find(wrong), std::string::npos) << words;
    }
  }
  EXPECT_EQ(repaired.counts, one.counts) << said;
  EXPECT_EQ(repaired.exit_status, one.exit_status) << said;

  // Afterwards the file is sound and holds the records kept, unchanged.
  const std::vector<std::string> records =
      fixture::records_of(path_, kind_->record_length, kind_->key_length);
  EXPECT_EQ(records.size(), one.counts.kept);
  for (const std::string& record : records) {
    const base::Result<> well_formed = kind_->check(record);
    EXPECT_TRUE(well_formed.ok()) << record.substr(0, kind_->key_length) << ": " << well_formed.reason();
    if (one.tool == Tool::Daymend) {
      EXPECT_EQ(record, fixture::day_record(record.substr(0, 6)));
    }
  }
  std::string again;
  EXPECT_EQ(run(false, again).verdict, Verdict::Sound) << again;
  // Once repaired, the calendar and the directory start to their menus.
  const DocumentedStart repaired_start = kivo::testing::start_as_documented(dir_.path().string());
  EXPECT_EQ(repaired_start.calendar, DocumentedStart::Calendar::FrontMenu) << repaired_start.describe();
  EXPECT_EQ(repaired_start.directory, DocumentedStart::Directory::Menu) << repaired_start.describe();

  switch (one.verdict) {
    case Verdict::Sound:
      EXPECT_TRUE(slurp(path_) == before_) << "a sound file was changed";
      EXPECT_NE(said.find("is sound; nothing was changed"), std::string::npos) << said;
      break;
    case Verdict::Made:
      EXPECT_NE(said.find("done: made " + std::string(kind_->file_name) + " an empty"), std::string::npos)
          << said;
      EXPECT_FALSE(fs::exists(file(kind_->bad_name)));
      break;
    default:
      EXPECT_NE(said.find(counts_line), std::string::npos) << said;
      EXPECT_TRUE(slurp(file(kind_->bad_name)) == before_) << "the damaged file is not kept as it was";
      EXPECT_EQ(fixture::rejected_lines(file(kind_->reject_name)).size(), one.counts.set_aside);
      EXPECT_FALSE(fs::exists(file(kind_->fresh_name)));
      EXPECT_EQ(said.find("nothing could be saved") != std::string::npos,
                one.counts.kept == 0 && (one.counts.present > 0 || one.counts.lost_at_least))
          << said;
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedFile, ::testing::ValuesIn(kCases), fixture::CaseName());

}  // namespace
}  // namespace kivo::repair
