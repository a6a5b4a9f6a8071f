// Field and form editing through the scripted keyboard: overtyping within
// the width, the editing keys, the keys that end a read, and moving between
// the fields of a form.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "term/field.h"
#include "term/menu_selector.h"
#include "term/scripted_terminal.h"

namespace kivo::term {
namespace {

// Drives single fields, forms and the menu selector with scripted keys, then checks the key that
// ended the read, the edited text and the screen. Each table row gives a script and its expected
// outcome and runs on a terminal and screen of its own, so nothing carries over between rows.
// Where the moment matters, the terminal keeps its history, and screen_before_key(n) gives the
// screen as it stood before key n, counted from 0.
struct EditCase {
  const char* id;
  const char* before;
  const char* script;
  const char* after;
  int key;
};

TEST(FieldRead, EditingKeys) {
  // The length of `before` is the field's width, so results keep their trailing blanks. In
  // stays_in_width the cursor stops on the third column and z replaces y, giving "wxz". In
  // right_left X lands on index 2, the cursor moves on to 3, two steps left reach 1, and Y goes
  // there. The last row's literal is split because "\x81bc" would read b and c as further hex
  // digits.
  const EditCase cases[] = {
      {"untouched", "hello", "{ENTER}", "hello", kKeyEnter},
      {"overtype", "hello", "HE{ESC}", "HEllo", kKeyEsc},
      {"stays_in_width", "abc", "wxyz{F1}", "wxz", 1},
      {"right_left", "abcde", "{RIGHT}{RIGHT}X{LEFT}{LEFT}Y{F2}", "aYXde", 2},
      {"home_end", "ab   ", "{END}c{HOME}Z{F3}", "Zbc  ", 3},
      {"backspace_closes_up", "abcde", "{RIGHT}{RIGHT}{BS}{F4}", "acde ", 4},
      {"backspace_at_start", "abc", "{BS}{F5}", "abc", 5},
      {"delete_closes_up", "abcde", "{RIGHT}{DEL}{F10}", "acde ", 10},
      {"pgup", "abc", "{PGUP}", "abc", kKeyPgUp},
      {"pgdn", "abc", "x{PGDN}", "xbc", kKeyPgDn},
      {"arrows_stay_in_single_field", "abc", "{DOWN}{UP}q{ENTER}", "qbc", kKeyEnter},
      {"cp437_byte", "abc", "ü{F6}",
       "\x81"
       "bc",
       6},
  };
  for (const EditCase& c : cases) {
    ScriptedTerminal terminal(c.script);
    Screen screen;
    std::string value = c.before;
    // The field holds a pointer to `value`, so the edits show up in it directly; the return value
    // is only the key that ended the read.
    const int key = read_field(terminal, screen, Field{5, 10, &value, Attr::Field});
    EXPECT_EQ(value, c.after) << c.id;
    EXPECT_EQ(key, c.key) << c.id;
    EXPECT_EQ(screen.text(5, 10, static_cast<int>(value.size())), value)
        << c.id << ": screen shows the field";
    // The ending key is the last of each script, so a leftover key would mean that the read
    // stopped too early.
    EXPECT_EQ(terminal.keys_left(), 0u) << c.id;
  }
}

// Index 0 is the screen before a, 1 before b and 2 before Enter, so the column goes 20, 21, 22 as
// the two letters are typed.
TEST(FieldRead, CursorStartsOnFirstCharacterAndFollowsTyping) {
  ScriptedTerminal terminal("ab{ENTER}");
  terminal.keep_history(true);
  Screen screen;
  std::string value = "     ";
  read_field(terminal, screen, Field{7, 20, &value});
  EXPECT_EQ(terminal.screen_before_key(0).cursor_col(), 20);
  EXPECT_EQ(terminal.screen_before_key(0).cursor_line(), 7);
  EXPECT_EQ(terminal.screen_before_key(1).cursor_col(), 21);
  EXPECT_EQ(terminal.screen_before_key(2).cursor_col(), 22);
}

// A form of fields read through one key script: the key that ended the
// read, and each field's value afterwards with why it holds it.
struct FormCase {
  const char* id;
  const char* script;
  // A field's position and first text; the length of `before` also sets its width.
  struct Place {
    int line;
    int col;
    const char* before;
  };
  std::vector<Place> fields;
  int key;
  struct Want {
    const char* value;
    // Shown only when the value is wrong; rows leave it out where the result needs no explaining.
    const char* why = "";
  };
  // One entry per field, in the order of `fields`; the test stops if the counts differ.
  std::vector<Want> after;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FormCase; without it a failing row would be printed as raw bytes.
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.id << ": " << c.script; }

// Values show both where a key went and that typing began at the field's start. In the first row
// the third Enter wraps to field 1, where d replaces a. In the last row the fields are numbered 1
// and 2 above 3 and 4: Tab reaches 2, Down 4, Down wraps to 2, where c replaces a, and Up wraps to
// 4, where d replaces b.
const FormCase kFormCases[] = {
    {"EnterMovesOnAndWrapsInsteadOfEndingAFormOfSeveralFields",
     "a{ENTER}b{ENTER}c{ENTER}d{F1}",
     {{3, 18, "    "}, {4, 18, "    "}, {5, 18, "    "}},
     1,
     {{"d   ", "Enter on the last field wraps to the first"}, {"b   "}, {"c   "}}},
    {"UpAndDownGoToTheStartOfTheFieldAndWrap",
     "{RIGHT}{RIGHT}{UP}X{DOWN}{DOWN}Y{ESC}",
     {{3, 18, "....."}, {4, 18, "....."}, {5, 18, "....."}},
     kKeyEsc,
     {{"....."}, {"Y...."}, {"X....", "Up from the first field wraps to the last"}}},
    {"SingleFieldFormEndsOnEnter", "x{ENTER}", {{1, 1, "  "}}, kKeyEnter, {{"x "}}},
    {"TabAndBackTabMoveToTheStartOfTheNextAndPreviousField",
     "ab{TAB}x{BTAB}c{TAB}{TAB}y{F1}",
     {{3, 18, "    "}, {4, 18, "    "}},
     1,
     {{"yb  ", "Tab from the last field wraps to the first"}, {"x   "}}},
    // Two rows of a name and a number, in form order row by row.
    {"UpAndDownInARowOfFieldsKeepToTheColumn",
     "{TAB}a{DOWN}b{DOWN}c{UP}d{ESC}",
     {{5, 2, "   "}, {5, 34, "   "}, {6, 2, "   "}, {6, 34, "   "}},
     kKeyEsc,
     {{"   "},
      {"c  ", "Down from the last row wraps to the first, same column"},
      {"   "},
      {"d  ", "Up from the first row wraps to the last"}}},
};

class FormRead : public ::testing::TestWithParam<FormCase> {};

TEST_P(FormRead, EndsOnItsKeyWithEachFieldAsTyped) {
  const FormCase& c = GetParam();
  ScriptedTerminal terminal(c.script);
  Screen screen;
  std::vector<std::string> values;
  // All the values are in place before any address is taken below: growing the vector later could
  // move the strings and leave the fields with dangling pointers.
  for (const FormCase::Place& place : c.fields) values.emplace_back(place.before);
  std::vector<Field> fields;
  for (std::size_t i = 0; i < c.fields.size(); ++i) {
    fields.push_back(Field{c.fields[i].line, c.fields[i].col, &values[i]});
  }
  EXPECT_EQ(read_form(terminal, screen, fields), c.key);
  // Fatal on purpose, since the loop below indexes both vectors with the same i.
  ASSERT_EQ(c.after.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(values[i], c.after[i].value) << "field " << i + 1 << ": " << c.after[i].why;
  }
}

// The id becomes part of the test's name, so ids must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Rows, FormRead, ::testing::ValuesIn(kFormCases),
                         [](const auto& row) { return std::string(row.param.id); });

// `start` and `item` count menu entries from 1; the flags tell whether F8 or F9 made the choice.
struct SelectorCase {
  const char* id;
  const char* script;
  int start;
  int item;
  bool f8;
  bool f9;
};

// Page Up from item 1 lands on 5 and Page Down from 5 returns to 1. Typed characters neither move
// the arrow nor choose: typing_ignored ends on item 2 through F10 alone.
TEST(MenuSelector, MovesWithWrapAndChoosesOnAnyOtherKey) {
  const SelectorCase cases[] = {
      {"enter_first", "{ENTER}", 1, 1, false, false},
      {"pgup_wraps_to_last", "{PGUP}{ENTER}", 1, 5, false, false},
      {"pgdn_wraps_to_first", "{PGUP}{PGDN}{ESC}", 1, 1, false, false},
      {"pgdn_twice", "{PGDN}{PGDN}{F3}", 1, 3, false, false},
      {"typing_ignored", "xyz{PGDN}q{F10}", 1, 2, false, false},
      {"f8_flag", "{PGDN}{F8}", 1, 2, true, false},
      {"f9_flag", "{F9}", 1, 1, false, true},
      {"starts_on_given_item", "{ENTER}", 4, 4, false, false},
  };
  for (const SelectorCase& c : cases) {
    ScriptedTerminal terminal(c.script);
    Screen screen;
    SelectorSettings settings;
    // Only the start item is set; the wrap to 5 in the table rests on the default settings having
    // five items.
    settings.start_item = c.start;
    const SelectorResult result = run_selector(terminal, screen, settings);
    EXPECT_EQ(result.item, c.item) << c.id;
    EXPECT_EQ(result.f8, c.f8) << c.id;
    EXPECT_EQ(result.f9, c.f9) << c.id;
  }
}

TEST(MenuSelector, ArrowMovesAndHintsShowThenVanish) {
  ScriptedTerminal terminal("x{PGDN}{ENTER}");
  terminal.keep_history(true);
  Screen screen;
  const SelectorSettings settings;  // the front menu's: items from line 12, arrow at 17, hints at 18
  run_selector(terminal, screen, settings);
  const Screen& first = terminal.screen_before_key(0);
  EXPECT_EQ(first.text(12, 17, 3), "==>");
  EXPECT_EQ(first.at(12, 17).attr, Attr::Attention);
  EXPECT_EQ(first.cursor_line(), 12);
  EXPECT_EQ(first.cursor_col(), 17);
  EXPECT_EQ(first.text(18, 17, 41), "==> PgUp or PgDn key moves Arrow selector");
  EXPECT_EQ(first.at(18, 17).attr, Attr::Emphasis);
  // The hint starts at column 17, so PgUp fills columns 21 to 24 and PgDn starts at 29; column 25
  // is the blank after PgUp and shows that the highlight ends with the word.
  EXPECT_EQ(first.at(18, 21).attr, Attr::Attention);
  EXPECT_EQ(first.at(18, 29).attr, Attr::Attention);
  EXPECT_EQ(first.at(18, 25).attr, Attr::Normal);
  EXPECT_EQ(first.text(19, 21, 37), "ENTER key makes the selection choice.");
  EXPECT_EQ(first.at(19, 25).attr, Attr::Attention);
  EXPECT_EQ(first.at(19, 26).attr, Attr::Normal);
  // Key 2 is Enter, so this is the screen after both x and Page Down have been handled.
  const Screen& moved = terminal.screen_before_key(2);
  EXPECT_EQ(moved.text(12, 17, 3), "   ") << "the arrow left the first item";
  EXPECT_EQ(moved.text(13, 17, 3), "==>") << "and shows in full again after typing over it";
  // The history copies still hold the hints; `screen` is the live one, checked after the selector
  // has returned.
  for (int line = 17; line <= 19; ++line) EXPECT_EQ(screen.line_text(line), std::string(80, ' ')) << line;
}

// A doubled brace stands for one literal brace, so the script splits into a, {F10}, {{ and {PGDN}:
// four keys. An unknown name throws, so a misspelt key in a test's script is not taken for text.
TEST(KeyScript, ParsesNamedKeysAndText) {
  const auto keys = parse_keys("a{F10}{{{PGDN}");
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0], Key::character('a'));
  EXPECT_EQ(keys[1], Key::function(10));
  EXPECT_EQ(keys[2], Key::character('{'));
  EXPECT_EQ(key_number(keys[3]), kKeyPgDn);
  EXPECT_THROW(parse_keys("{NOPE}"), std::invalid_argument);
}

}  // namespace
}  // namespace kivo::term
