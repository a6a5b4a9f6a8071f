// Tests of the calendar file: finding, storing and scanning day records in a
// fresh file under a temporary directory, and the lines of a day text.
#include "calendar/calendar_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace kivo::calendar {
namespace {

std::string blank_day() { return std::string(kDayTextLength, ' '); }

std::string day_with(int n, std::string_view line) {
  std::string text = blank_day();
  set_day_line(text, n, line);
  return text;
}

class DayRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    path_ = dir_.file(kCalendarFileName);
    ASSERT_TRUE(store::KeyedFile::create_if_missing(path_, kDayRecordLength, kDayKeyLength).ok());
    file_ = std::make_unique<CalendarFile>(path_);
    ASSERT_TRUE(file_->open().ok());
  }

  void TearDown() override {
    if (file_) file_->close();
    file_.reset();
  }

  CalendarFile& file() { return *file_; }

  // Every key in the file, in the order it reads back.
  std::vector<std::string> keys() {
    std::vector<std::string> out;
    file().scan("000000", [&](const std::string& record) {
      out.push_back(record.substr(0, kDayKeyLength));
      return true;
    });
    return out;
  }

  void store_new(std::string_view key, const std::string& text) {
    const Stored stored = file().store(key, text, false);
    ASSERT_TRUE(stored.ok()) << key;
    ASSERT_TRUE(*stored) << key;
  }

  // The day as read back; a day that cannot be read stands out.
  StoredDay day(std::string_view key) {
    return file().read_day(key).value_or(StoredDay{"<unreadable>", false});
  }

  kivo::testing::TempDir dir_;
  std::string path_;
  std::unique_ptr<CalendarFile> file_;
};

TEST_F(DayRecords, NewDateFindsABlankDay) {
  const StoredDay none = day("900101");
  EXPECT_FALSE(none.on_file);
  EXPECT_EQ(none.text, blank_day());
}

TEST_F(DayRecords, StoreAddsOnceThenRewrites) {
  StoredDay read = day("920229");
  ASSERT_FALSE(read.on_file);
  std::string text = read.text;

  set_day_line(text, 33, "A- John Doe");
  Stored stored = file().store("920229", text, read.on_file);
  ASSERT_TRUE(stored.ok());
  EXPECT_TRUE(*stored);
  EXPECT_EQ(keys(), std::vector<std::string>{"920229"});

  set_day_line(text, 34, "bring the contract");
  stored = file().store("920229", text, *stored);
  ASSERT_TRUE(stored.ok());
  EXPECT_TRUE(*stored);
  EXPECT_EQ(keys(), std::vector<std::string>{"920229"});

  read = day("920229");
  ASSERT_TRUE(read.on_file);
  EXPECT_EQ(read.text, text);
  EXPECT_EQ(day_line(read.text, 33), std::string("A- John Doe").append(29, ' '));

  // Still there after the file is closed and opened again.
  ASSERT_TRUE(file().close().ok());
  ASSERT_TRUE(file().open().ok());
  read = day("920229");
  ASSERT_TRUE(read.on_file);
  EXPECT_EQ(read.text, text);
}

TEST_F(DayRecords, StoreReportsWhatTheFileRefused) {
  store_new("900105", day_with(1, "first"));

  // Written again as new: the duplicate is reported, and the record that is
  // there counts as found so the next store rewrites it.
  const Stored dup = file().store("900105", day_with(1, "second"), false);
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.cause().status.cls(), '2');
  EXPECT_TRUE(on_file_after(dup));
  const StoredDay read = day("900105");
  ASSERT_TRUE(read.on_file);
  EXPECT_EQ(day_line(read.text, 1).substr(0, 5), "first");

  // Rewritten although it is not there: reported, and it counts as not
  // found, so the next store writes it.
  const Stored missing = file().store("900106", day_with(1, "third"), true);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.cause().status.cls(), '2');
  EXPECT_FALSE(on_file_after(missing));
  const Stored written = file().store("900106", day_with(1, "third"), on_file_after(missing));
  ASSERT_TRUE(written.ok());
  EXPECT_TRUE(*written);
  EXPECT_EQ(keys(), (std::vector<std::string>{"900105", "900106"}));
}

TEST_F(DayRecords, BlankRecordStaysButReadsLikeNone) {
  store_new("930704", blank_day());
  EXPECT_EQ(keys(), std::vector<std::string>{"930704"});

  const StoredDay stored = day("930704");
  const StoredDay missing = day("930705");
  EXPECT_TRUE(stored.on_file);
  EXPECT_FALSE(missing.on_file);
  EXPECT_EQ(stored.text, missing.text);
  EXPECT_EQ(stored.text, blank_day());
}

TEST_F(DayRecords, KeysOrderByYearThenMonthThenDay) {
  for (const char* key : {"910101", "991231", "901231", "900105", "910930", "900201"}) {
    store_new(key, day_with(96, key));
  }
  EXPECT_EQ(keys(), (std::vector<std::string>{"900105", "900201", "901231", "910101", "910930", "991231"}));
}

TEST_F(DayRecords, ScanFromAKeyUntilTheVisitorStops) {
  for (const char* key : {"900105", "901231", "910101", "910930", "920101"}) {
    store_new(key, day_with(1, key));
  }

  // From a key that is not in the file: the next one on.
  std::vector<std::string> seen;
  store::FileStatus status = file().scan("910000", [&](const std::string& record) {
    EXPECT_EQ(record.size(), kDayRecordLength);
    seen.push_back(record.substr(0, kDayKeyLength));
    EXPECT_EQ(record.substr(kDayKeyLength, kDayKeyLength), seen.back());  // line 1 holds the key
    return true;
  });
  EXPECT_EQ(status.cls(), '1');
  EXPECT_EQ(seen, (std::vector<std::string>{"910101", "910930", "920101"}));

  // A year at a time: the visitor stops at the first record of the next year.
  seen.clear();
  status = file().scan("900000", [&](const std::string& record) {
    if (record.compare(0, 2, "90") != 0) return false;
    seen.push_back(record.substr(0, kDayKeyLength));
    return true;
  });
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(seen, (std::vector<std::string>{"900105", "901231"}));

  // Nothing at or after the key: the visitor is never called.
  int calls = 0;
  status = file().scan("930000", [&](const std::string&) {
    ++calls;
    return true;
  });
  EXPECT_EQ(status.cls(), '2');
  EXPECT_EQ(calls, 0);
}

TEST_F(DayRecords, ClosedFileFindsNothingAndRefusesStores) {
  ASSERT_TRUE(file().close().ok());
  const auto read = file().read_day("900101");
  ASSERT_FALSE(read.ok()) << "a closed file is not taken for an empty day";
  EXPECT_EQ(read.cause(), store::status::kNotOpen);
  const Stored stored = file().store("900101", blank_day(), false);
  EXPECT_FALSE(stored.ok());
  EXPECT_FALSE(on_file_after(stored));
}

TEST(DayLines, LinesSitFortyCharactersApart) {
  std::string text = blank_day();
  set_day_line(text, 1, "first line of 12AM");
  set_day_line(text, 33, "A- first line of 8AM");
  set_day_line(text, 96, std::string(45, 'z'));  // cut to the line's width
  EXPECT_EQ(text.size(), kDayTextLength);
  EXPECT_EQ(text.substr(0, 18), "first line of 12AM");
  EXPECT_EQ(text.substr(std::size_t{kLineWidth} * 32, 20), "A- first line of 8AM");
  EXPECT_EQ(text.substr(3800), std::string(40, 'z'));
  EXPECT_EQ(day_line(text, 96), std::string(40, 'z'));
  EXPECT_EQ(day_line(text, 33), std::string("A- first line of 8AM").append(20, ' '));

  // A shorter line clears what was there before.
  set_day_line(text, 1, "new");
  EXPECT_EQ(day_line(text, 1), std::string("new").append(37, ' '));
  EXPECT_EQ(day_line(text, 2), std::string(40, ' '));

  // Outside 1..96 nothing is read or written.
  const std::string before = text;
  set_day_line(text, 0, "no");
  set_day_line(text, 97, "no");
  EXPECT_EQ(text, before);
  EXPECT_TRUE(day_line(text, 0).empty());
  EXPECT_TRUE(day_line(text, 97).empty());
}

}  // namespace
}  // namespace kivo::calendar
