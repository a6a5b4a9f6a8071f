// Writes that fail in the middle of a run (no file may grow, as on a full
// disk): an add, a move, a change and a deletion say so and lose nothing.
#include <gtest/gtest.h>

#include "term/field.h"
#include "tests/support/golden.h"
#include "tests/support/phone_fixture.h"

namespace kivo::phone::test {
namespace {

using term::Attr;

class PhoneFailureTest : public PhoneTest {};

TEST_F(PhoneFailureTest, FailedAddIsReportedAndKeepsWhatWasTyped) {
  const std::string typed = std::string(kAdd) + "jones{ENTER}bob jones{ENTER}555 ext 1{ENTER}pal{ENTER}";
  const std::string failed = typed + "{F1}";
  const std::string back = failed + "{ENTER}";
  const std::string name_again = back + "{ENTER}";
  const std::string number_again = name_again + "{ENTER}";
  const std::string comment_again = number_again + "{ENTER}";
  block_writes_after(typed);
  unblock_writes_after(comment_again);
  EXPECT_TRUE(run(comment_again + "{ENTER}{F1}{ESC}" + kLeave));

  const term::Screen& message = after(failed);
  EXPECT_GOLDEN(message, "phone/add_write_failed");
  EXPECT_EQ(text_of(message, 20, 1, 38), "FILE WRITE FAILED - ENTRY NOT RECORDED");
  EXPECT_EQ(message.at(20, 1).attr, Attr::Attention);
  EXPECT_EQ(text_of(message, 20, 50, 20), "HIT [ENTER] TO RETRY");
  EXPECT_EQ(message.cursor_line(), 20);
  EXPECT_EQ(message.cursor_col(), 49);
  EXPECT_EQ(text_of(message, 23, 1, 80), std::string(80, ' '));  // no "add more"

  // Back at the locater key, then every field again with what was typed.
  EXPECT_EQ(text_of(after(back), 12, 15, 5), "JONES");
  EXPECT_EQ(after(back).cursor_line(), 12);
  EXPECT_EQ(text_of(after(name_again), 17, 22, 30), text::fit("BOB JONES", 30));
  EXPECT_EQ(text_of(after(number_again), 18, 22, 15), text::fit("555 ext 1", 15));
  EXPECT_EQ(text_of(after(comment_again), 19, 22, 30), text::fit("PAL", 30));

  const auto all = records();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].bytes(), PhoneRecord::make("JONES", "BOB JONES", "555 ext 1", "PAL").bytes());
}

// A move (a new name prefix), a change in place (same name prefix) and a
// deletion (blanked name) that cannot reach the file are reported alike,
// the entry kept as it was.
struct FailedChange {
  const char* id;
  const char* golden;
  std::string keys;  // typed over row 1, from its name field
};

void PrintTo(const FailedChange& change, std::ostream* os) { *os << change.id; }

class PhoneFailedChangeTest : public PhoneTest, public ::testing::WithParamInterface<FailedChange> {};

TEST_P(PhoneFailedChangeTest, IsReportedAndLeavesTheEntryAsItWas) {
  const PhoneRecord john = entry("SMITH", "JOHN SMITHSON", "555-0001", "WORK");
  const PhoneRecord mary = entry("SMITH", "MARY SMITH", "555-0002", "HOME");
  seed({john, mary});
  const std::string typed = std::string(kReview) + "s{ENTER}" + GetParam().keys;
  const std::string failed = typed + "{F1}";
  const std::string listed_again = failed + "{ENTER}";
  block_writes_after(typed);
  unblock_writes_after(listed_again);
  EXPECT_TRUE(run(listed_again + "{ESC}" + kLeave));

  const term::Screen& message = after(failed);
  EXPECT_GOLDEN(message, GetParam().golden);
  EXPECT_EQ(text_of(message, 24, 11, 30), text::fit("JOHN SMITHSON", 30));
  EXPECT_EQ(message.at(24, 11).attr, Attr::Field);
  EXPECT_EQ(text_of(message, 24, 41, 40), "FILE WRITE FAILED - ENTRY LEFT AS IT WAS");
  EXPECT_EQ(message.at(24, 41).attr, Attr::Attention);
  EXPECT_EQ(text_of(message, 25, 11, 11), "HIT [ENTER]");
  EXPECT_EQ(message.cursor_line(), 25);
  EXPECT_EQ(message.cursor_col(), 22);

  EXPECT_EQ(text_of(after(listed_again), 5, 2, 30), text::fit("JOHN SMITHSON", 30));
  EXPECT_EQ(text_of(after(listed_again), 5, 34, 15), text::fit("555-0001", 15));
  const auto all = records();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], john);
  EXPECT_EQ(all[1], mary);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PhoneFailedChangeTest,
    ::testing::Values(FailedChange{"FailedMoveIsReportedAndKeepsTheOldEntry", "phone/move_failed",
                                   text::fit("jack smithson", 30)},
                      FailedChange{"NewNumber", "phone/change_failed", "{TAB}555-9999      "},
                      FailedChange{"BlankedName", "phone/delete_failed", std::string(30, ' ')}),
    [](const ::testing::TestParamInfo<FailedChange>& p) { return std::string(p.param.id); });

}  // namespace
}  // namespace kivo::phone::test
