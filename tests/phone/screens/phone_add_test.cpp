// Adding people and companies: the screens field by field, the refusals
// and the retry that keeps what was typed, the confirmation and "add more".
#include <gtest/gtest.h>

#include "tests/support/golden.h"
#include "tests/support/phone_fixture.h"

namespace kivo::phone::test {
namespace {

using term::Attr;

// Plays key scripts against the directory's add screens and checks what stands on the screen and
// what reaches the file. Scripts grow by appending, so one string is both the keys to type and,
// through after(), the place in the run whose screen is examined. run() gives true when the
// directory was left and false when the keys ran out first, which leaves the last screen in
// shown() for the tests that stop halfway. Tests that end in a recorded or dropped entry read the
// file back with records() or names().
class PhoneAddTest : public PhoneTest {
 protected:
  // A blank locater key, a blank name and a taken key are all refused in the same words, so this
  // cannot tell which field was at fault. The tests add a check that the next field was never
  // asked. The cursor belongs on column 49, just left of the text that starts at 50.
  static bool refusal_shown(const term::Screen& s) {
    return text_of(s, 20, 1, 44) == "THIS LOCATER-NAME ALREADY EXISTS OR IS BLANK" &&
           text_of(s, 20, 50, 20) == "HIT [ENTER] TO RETRY" && s.at(20, 1).attr == Attr::Attention &&
           s.at(20, 50).attr == Attr::Attention && s.at(20, 49).attr == Attr::Attention &&
           s.cursor_line() == 20 && s.cursor_col() == 49;
  }
};

// The script stops right after the menu choice, so run() is false and shown() is the locater key
// prompt still waiting for its first character.
TEST_F(PhoneAddTest, LocaterKeyScreen) {
  EXPECT_FALSE(run(kAdd));
  EXPECT_GOLDEN(shown(), "phone/add_locater");
  EXPECT_EQ(text_at(12, 14, 38), "[     ] Give 1-5 position alphabetical");
  EXPECT_EQ(text_at(13, 22, 39), "locater key for the one being added and");
  EXPECT_EQ(text_at(14, 22, 34), "hit [ENTER]....or [ESC] to ignore!");
  // The line starts at column 22 and "hit [" takes five columns, which puts the key word at 27.
  EXPECT_EQ(text_at(14, 27, 5), "ENTER");
  EXPECT_EQ(attr_at(14, 27), Attr::Attention);
  EXPECT_EQ(text_at(14, 41, 3), "ESC");
  EXPECT_EQ(attr_at(14, 41), Attr::Attention);
  // Columns 15 to 19 are the five positions between the brackets at 14 and 20.
  for (int col = 15; col < 20; ++col) EXPECT_EQ(attr_at(12, col), Attr::Field) << col;
  EXPECT_EQ(text_at(16, 11, 54), "==>The locater key keeps the phone book in name order.");
  EXPECT_EQ(text_at(17, 14, 46), "Ex: JONES  might be your answer for Bob Jones.");
  // The menu's title stays above; its entries and hints are gone.
  EXPECT_EQ(text_at(7, 18, 30), "P H O N E    D I R E C T O R Y");
  EXPECT_EQ(text_at(10, 1, 80), std::string(80, ' '));
  EXPECT_EQ(text_at(15, 1, 80), std::string(80, ' '));
  EXPECT_EQ(shown().cursor_line(), 12);
  EXPECT_EQ(shown().cursor_col(), 15);
}

// Stops at the confirmation without answering it. Earlier screens are fetched by counting the keys
// read before them.
TEST_F(PhoneAddTest, FieldsAskedOneAfterAnother) {
  EXPECT_FALSE(run(std::string(kAdd) + "jones{ENTER}bob jones{ENTER}555-1234 ext 9{ENTER}old friend{ENTER}"));
  // Counts from zero: eight keys come first, so index 8 is the screen on which the "b" of the name
  // is read.
  const std::size_t at_name = 2 + 5 + 1;  // menu keys, locater key and Enter
  const term::Screen& name_screen = terminal_.screen_before_key(at_name);
  // The locater key is shown upper-cased, the key words of line 14 are
  // gone and the example lines are blank.
  EXPECT_EQ(name_screen.text(12, 15, 5), "JONES");
  EXPECT_EQ(name_screen.text(14, 22, 34), "hit [     ]....or [   ] to ignore!");
  EXPECT_EQ(name_screen.text(16, 1, 80), std::string(80, ' '));
  EXPECT_EQ(name_screen.text(17, 11, 10), "Give Name:");
  EXPECT_EQ(name_screen.text(18, 15, 6), "Phone:");
  EXPECT_EQ(name_screen.text(19, 13, 8), "Comment:");
  EXPECT_EQ(name_screen.text(17, 55, 11), "hit [ENTER]");
  EXPECT_EQ(name_screen.at(17, 22).attr, Attr::Field);
  EXPECT_EQ(name_screen.cursor_line(), 17);
  EXPECT_EQ(name_screen.cursor_col(), 22);

  const term::Screen& number_screen = terminal_.screen_before_key(at_name + 10);
  EXPECT_EQ(number_screen.text(17, 55, 11), std::string(11, ' '));
  EXPECT_EQ(number_screen.text(18, 55, 11), "hit [ENTER]");
  EXPECT_EQ(number_screen.cursor_line(), 18);
  EXPECT_EQ(number_screen.cursor_col(), 22);

  EXPECT_GOLDEN(shown(), "phone/add_confirm");
  // The name stays as typed on the screen; the comment is shown again
  // upper-cased in the normal attribute.
  EXPECT_EQ(text_at(17, 22, 30), "bob jones                     ");
  // The number alone keeps its lower case, here and in the record.
  EXPECT_EQ(text_at(18, 22, 15), "555-1234 ext 9 ");
  EXPECT_EQ(text_at(19, 22, 30), "OLD FRIEND                    ");
  EXPECT_EQ(attr_at(19, 22), Attr::Normal);
  EXPECT_EQ(text_at(19, 55, 11), std::string(11, ' '));
  EXPECT_EQ(text_at(21, 11, 51), "If this is good, hit [F1] to record, else hit [ESC]");
  EXPECT_EQ(attr_at(21, 11), Attr::Attention);
  // The question starts at column 11 and ESC stands 47 characters into it, so the cursor rests on
  // its first letter.
  EXPECT_EQ(shown().cursor_col(), 58);
}

TEST_F(PhoneAddTest, RecordedEntryIsUpperCasedExceptItsNumber) {
  const std::string typed =
      std::string(kAdd) + "jones{ENTER}bob jones{ENTER}555-1234 ext 9{ENTER}old friend{ENTER}{F1}";
  // The first Esc answers "add more"; only then do the menu's leaving keys apply.
  EXPECT_TRUE(run(typed + "{ESC}" + kLeave));
  const term::Screen& more = after(typed);
  EXPECT_GOLDEN(more, "phone/add_more");
  EXPECT_EQ(text_of(more, 21, 1, 80), std::string(80, ' '));
  EXPECT_EQ(text_of(more, 23, 11, 37), "Hit [ENTER] to add more, or hit [ESC]");
  EXPECT_EQ(more.at(23, 11).attr, Attr::Normal);
  EXPECT_EQ(more.at(23, 44).attr, Attr::Normal);
  EXPECT_EQ(more.cursor_col(), 44);
  // Esc there is back at the menu.
  EXPECT_EQ(text_of(after(typed + "{ESC}"), 10, 18, 19), "==>Review directory");
  const auto all = records();
  ASSERT_EQ(all.size(), 1u);
  // Comparing bytes covers the whole stored record, padding included, and would catch an
  // upper-cased "EXT".
  EXPECT_EQ(all[0].bytes(), PhoneRecord::make("JONES", "BOB JONES", "555-1234 ext 9", "OLD FRIEND").bytes());
}

// In code page 437 the small u-umlaut is 0x81 and the small e-acute is 0x82. Both come through
// unchanged while the plain letters around them are upper-cased.
TEST_F(PhoneAddTest, CharactersAbove127StayAsTyped) {
  EXPECT_TRUE(run(add_script("m\u00fcl", "m\u00fcller", "", "caf\u00e9") + kLeave));
  const auto all = records();
  ASSERT_EQ(all.size(), 1u);
  // Five positions of locater key and ten of name, each padded with spaces.
  EXPECT_EQ(all[0].key, "M\x81L  M\x81LLER    ");
  EXPECT_EQ(all[0].name.str().substr(0, 6), "M\x81LLER");
  EXPECT_EQ(all[0].comment.str().substr(0, 4), "CAF\x82");
}

TEST_F(PhoneAddTest, LocaterKeyOfDigitsAndPunctuationIsAccepted) {
  EXPECT_TRUE(run(add_script("#1-a", "hash", "", "") + add_script("9", "nine", "", "") + kLeave));
  const auto all = records();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].key, "#1-A HASH      ");
  EXPECT_EQ(all[1].key, "9    NINE      ");
}

TEST_F(PhoneAddTest, BlankLocaterKeyIsRefusedBeforeTheName) {
  const std::string blank = std::string(kAdd) + "{ENTER}";
  // F3 only dismisses the refusal; the Esc after it leaves the locater key prompt for the menu.
  EXPECT_TRUE(run(blank + "{F3}{ESC}" + kLeave));
  const term::Screen& refused = after(blank);
  EXPECT_TRUE(refusal_shown(refused));
  EXPECT_GOLDEN(refused, "phone/add_refused");
  EXPECT_EQ(text_of(refused, 17, 11, 10), std::string(10, ' '));  // the name was never asked
  // Any key: line 20 goes and the locater key screen is back.
  const term::Screen& again = after(blank + "{F3}");
  EXPECT_EQ(text_of(again, 20, 1, 80), std::string(80, ' '));
  EXPECT_EQ(text_of(again, 16, 11, 3), "==>");
  EXPECT_EQ(again.cursor_line(), 12);
  EXPECT_TRUE(records().empty());
}

// The script ends on the refusal itself, so the screen examined is the last one shown.
TEST_F(PhoneAddTest, BlankNameIsRefusedBeforeTheNumber) {
  EXPECT_FALSE(run(std::string(kAdd) + "jones{ENTER}{ENTER}"));
  EXPECT_TRUE(refusal_shown(shown()));
  EXPECT_EQ(text_at(18, 55, 11), std::string(11, ' '));  // the number was never asked
}

// The key takes only ten characters of the name: JOHN SMITHSON and JOHN SMITHSONIAN both give
// "SMITHJOHN SMITH", so the second is refused although the full names differ. Changing the locater
// key to SMYTH frees it.
TEST_F(PhoneAddTest, ExistingLocaterNameKeyIsRefusedRightAfterTheName) {
  seed({entry("SMITH", "JOHN SMITHSON", "555-0001")});
  const std::string dup = std::string(kAdd) + "smith{ENTER}john smithsonian{ENTER}";
  const std::string retry = dup + "{ENTER}";
  // The retry has SMITH standing in the field, so Home goes to its start and the five letters
  // overtype all of it.
  const std::string relocated = retry + "{HOME}smyth{ENTER}";
  // The three Enters accept the kept name, then the empty number and comment.
  EXPECT_TRUE(run(relocated + "{ENTER}{ENTER}{ENTER}{F1}{ESC}" + kLeave));
  EXPECT_TRUE(refusal_shown(after(dup)));
  EXPECT_EQ(text_of(after(dup), 18, 55, 11), std::string(11, ' '));
  // The retry shows what was typed: the locater key, then the name.
  EXPECT_EQ(text_of(after(retry), 12, 15, 5), "SMITH");
  EXPECT_EQ(after(retry).at(12, 15).attr, Attr::Field);
  EXPECT_EQ(text_of(after(relocated), 17, 22, 30), "JOHN SMITHSONIAN              ");
  EXPECT_EQ(after(relocated).cursor_line(), 17);
  ASSERT_EQ(names(), (std::vector<std::string>{"JOHN SMITHSON", "JOHN SMITHSONIAN"}));
  EXPECT_EQ(records()[1].key, "SMYTHJOHN SMITH");
}

// In the name, number and comment fields Esc ends the field as Enter does and keeps its text. The
// last Esc answers "add more".
TEST_F(PhoneAddTest, EscInsideTheFieldsDoesNotStopTheAdd) {
  EXPECT_TRUE(run(std::string(kAdd) + "ann{ENTER}ann{ESC}123{ESC}x{ESC}{F1}{ESC}" + kLeave));
  const auto all = records();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].bytes(), PhoneRecord::make("ANN", "ANN", "123", "X").bytes());
}

// F2 and Enter leave the question standing; only Esc drops the entry, and the screen then starts
// over with nothing kept.
TEST_F(PhoneAddTest, ConfirmationEscStartsAnEmptyAddAndOtherKeysAskAgain) {
  const std::string typed = std::string(kAdd) + "ann{ENTER}ann{ENTER}1{ENTER}c{ENTER}";
  const std::string asked_again = typed + "{F2}{ENTER}";
  const std::string dropped = asked_again + "{ESC}";
  const std::string next_name = dropped + "bo{ENTER}";
  // The second add is dropped too. Its first Esc refuses the confirmation, the next one leaves the
  // empty locater key prompt.
  EXPECT_TRUE(run(next_name + "bob{ENTER}{ENTER}{ENTER}{ESC}{ESC}" + kLeave));
  EXPECT_EQ(text_of(after(asked_again), 21, 11, 16), "If this is good,");
  EXPECT_EQ(after(asked_again).cursor_col(), 58);
  EXPECT_EQ(text_of(after(dropped), 12, 15, 5), "     ");
  EXPECT_EQ(text_of(after(dropped), 17, 14, 3), "Ex:");
  EXPECT_EQ(text_of(after(dropped), 18, 1, 80), std::string(80, ' '));
  EXPECT_EQ(after(dropped).cursor_line(), 12);
  // The next add asks its name in an empty field.
  EXPECT_EQ(text_of(after(next_name), 17, 22, 30), std::string(30, ' '));
  EXPECT_TRUE(records().empty());
}

// F4 stands for the keys other than Esc. Unlike a retry after a refusal, the new add must not show
// ANN's values again.
TEST_F(PhoneAddTest, AnyKeyButEscAfterAWriteStartsAnEmptyAdd) {
  const std::string first = std::string(kAdd) + "ann{ENTER}ann{ENTER}1{ENTER}c{ENTER}{F1}{F4}";
  const std::string second = first + "bo{ENTER}";
  EXPECT_TRUE(run(second + "bob{ENTER}{ENTER}{ENTER}{F1}{ESC}" + kLeave));
  EXPECT_EQ(text_of(after(first), 12, 15, 5), "     ");
  EXPECT_EQ(text_of(after(first), 23, 1, 80), std::string(80, ' '));
  EXPECT_EQ(text_of(after(second), 17, 22, 30), std::string(30, ' '));
  EXPECT_EQ(names(), (std::vector<std::string>{"ANN", "BOB"}));
}

TEST_F(PhoneAddTest, EscAtTheLocaterKeyGoesBackToTheMenu) {
  // Text already typed in the locater key does not hold Esc back: the add is given up and nothing
  // is written.
  const std::string escaped = std::string(kAdd) + "abc{ESC}";
  EXPECT_TRUE(run(escaped + kLeave));
  EXPECT_EQ(text_of(after(escaped), 10, 21, 16), "Review directory");
  EXPECT_EQ(after(escaped).cursor_line(), 10);
  EXPECT_TRUE(records().empty());
}

}  // namespace
}  // namespace kivo::phone::test
