// The directory's menu with its arrow selector, leaving the directory, and
// the damaged-file screen.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/golden.h"
#include "tests/support/phone_fixture.h"

namespace kivo::phone::test {
namespace {

using term::Attr;

class PhoneMenuTest : public PhoneTest {};

TEST_F(PhoneMenuTest, MenuScreen) {
  EXPECT_FALSE(run(""));
  EXPECT_GOLDEN(shown(), "phone/menu");
  EXPECT_EQ(text_at(7, 18, 30), "P H O N E    D I R E C T O R Y");
  EXPECT_EQ(text_at(8, 18, 30), "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒");
  EXPECT_EQ(text_at(10, 21, 16), "Review directory");
  EXPECT_EQ(text_at(11, 21, 21), "Add person or company");
  EXPECT_EQ(text_at(12, 21, 20), "EXIT Phone Directory");
  // The hints stand three columns right of the sample arrow.
  EXPECT_EQ(text_at(15, 18, 3), "==>");
  EXPECT_EQ(attr_at(15, 18), Attr::Emphasis);
  EXPECT_EQ(text_at(15, 21, 37), "PgUp or PgDn key moves Arrow selector");
  EXPECT_EQ(text_at(16, 21, 37), "ENTER key makes the selection choice.");
  EXPECT_EQ(attr_at(15, 21), Attr::Attention);
  EXPECT_EQ(attr_at(15, 29), Attr::Attention);
  EXPECT_EQ(attr_at(15, 25), Attr::Normal);
  EXPECT_EQ(attr_at(16, 21), Attr::Attention);
  EXPECT_EQ(attr_at(16, 26), Attr::Normal);
  // The arrow waits on the first entry.
  EXPECT_EQ(text_at(10, 18, 3), "==>");
  EXPECT_EQ(attr_at(10, 18), Attr::Attention);
  EXPECT_EQ(shown().cursor_line(), 10);
  EXPECT_EQ(shown().cursor_col(), 18);
}

TEST_F(PhoneMenuTest, ArrowWrapsBothWays) {
  struct Case {
    const char* id;
    const char* keys;
    int arrow_line;
  };
  const Case cases[] = {
      {"2.1", "{PGUP}", 12},              // from Review directory up to EXIT
      {"2.2", "{PGDN}{PGDN}{PGDN}", 10},  // from EXIT down to Review directory
      {"2.3", "{PGDN}", 11},
      {"2.4", "{PGUP}{PGUP}", 11},
  };
  for (const Case& c : cases) {
    term::ScriptedTerminal terminal(c.keys);
    term::Screen screen;
    EXPECT_THROW(PHONE(terminal, screen, path_), term::ScriptExhausted) << c.id;
    for (int line = 10; line <= 12; ++line) {
      const bool here = line == c.arrow_line;
      EXPECT_EQ(terminal.screen().text(line, 18, 3), here ? "==>" : "   ") << c.id << " line " << line;
    }
  }
}

TEST_F(PhoneMenuTest, EveryKeyButPagingChoosesTheEntryUnderTheArrow) {
  // Esc chooses like Enter: on the first entry it opens the review.
  EXPECT_FALSE(run("{ESC}{ESC}{PGDN}{F1}"));
  EXPECT_EQ(text::utf8_from_cp437(terminal_.screen_before_key(1).text(1, 1, 28)),
            "Phones for People-Companies.");
  // Esc at the letter prompt is back at the menu; F1 on the second entry
  // opens the add screens.
  EXPECT_EQ(text_at(12, 14, 38), "[     ] Give 1-5 position alphabetical");
}

TEST_F(PhoneMenuTest, LeavingClosesTheFileAndClearsTheScreen) {
  EXPECT_TRUE(run(std::string("{PGDN}{PGDN}{ESC}")));
  EXPECT_EQ(shown(), term::Screen{});
  // The directory opens again on its next call.
  EXPECT_TRUE(run(kLeave));
  EXPECT_EQ(terminal_.keys_left(), 0u);
}

TEST_F(PhoneMenuTest, MissingFileShowsTheDamagedScreenAndCreatesNothing) {
  std::filesystem::remove(path_);
  EXPECT_FALSE(run(""));
  EXPECT_GOLDEN(shown(), "phone/damaged");
  EXPECT_EQ(text_at(6, 11, 51), "Phone File Damaged. Run TELREP to fix. Hit [ENTER]!");
  EXPECT_EQ(attr_at(6, 11), Attr::Normal);
  for (int col = 35; col < 41; ++col) EXPECT_EQ(attr_at(6, col), Attr::Attention) << col;
  for (int col = 55; col < 60; ++col) EXPECT_EQ(attr_at(6, col), Attr::Attention) << col;
  EXPECT_EQ(attr_at(6, 54), Attr::Normal);
  EXPECT_EQ(shown().cursor_col(), 55);
  // Whatever is typed into ENTER, any key ends it.
  EXPECT_TRUE(run("xy{F3}"));
  EXPECT_EQ(shown(), term::Screen{});
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(PhoneMenuTest, DamagedFileShowsTheDamagedScreen) {
  std::filesystem::remove(path_);
  std::ofstream(path_) << "this is not a directory file\n";
  EXPECT_TRUE(run("{ENTER}"));
  EXPECT_EQ(terminal_.keys_read(), 1u);
  EXPECT_EQ(terminal_.screen_before_key(0).text(6, 11, 18), "Phone File Damaged");
  EXPECT_EQ(shown(), term::Screen{});
  std::ifstream in(path_);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "this is not a directory file");
}

}  // namespace
}  // namespace kivo::phone::test
