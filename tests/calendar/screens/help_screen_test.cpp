// The help page: its fixed text and the marks under the words they point
// at, and the read on the word ENTER.
#include <gtest/gtest.h>

#include "calendar/screens/help_screen.h"
#include "term/scripted_terminal.h"
#include "tests/support/golden.h"

namespace kivo::calendar {
namespace {

TEST(HelpScreen, PageLayoutAndPrompt) {
  term::ScriptedTerminal terminal("xyz{ESC}");
  terminal.keep_history(true);
  term::Screen screen;
  screen.put(24, 1, "left over");
  help_screen(terminal, screen);
  const term::Screen& shown = terminal.screen_before_key(0);
  EXPECT_GOLDEN(shown, "help/page");
  // The rows of "~" stand under the words they mark.
  EXPECT_EQ(shown.text(3, 40, 4), "PgDn");
  EXPECT_EQ(shown.text(4, 40, 4), "~~~~");
  EXPECT_EQ(shown.text(5, 40, 4), "PgUp");
  EXPECT_EQ(shown.text(6, 40, 4), "~~~~");
  EXPECT_EQ(shown.text(7, 46, 4), "[F1]");
  EXPECT_EQ(shown.text(8, 46, 4), "~~~~");
  EXPECT_EQ(shown.text(9, 58, 2), "A-");
  EXPECT_EQ(shown.text(10, 58, 2), "~~");
  EXPECT_EQ(shown.text(17, 61, 2), "F9");
  EXPECT_EQ(shown.text(18, 61, 2), "~~");
  EXPECT_EQ(shown.text(2, 4, 66), std::string(66, '~'));
  EXPECT_EQ(shown.text(15, 1, 77), std::string(76, '~') + " ");
  for (int line : {11, 13, 19, 21, 23, 24, 25})
    EXPECT_EQ(shown.line_text(line), std::string(80, ' ')) << line;
  EXPECT_EQ(shown.text(22, 16, 33), "Hit [ENTER] to leave this screen.");
  EXPECT_EQ(shown.at(22, 21).attr, term::Attr::Attention);
  EXPECT_EQ(shown.at(22, 26).attr, term::Attr::Normal);
  EXPECT_EQ(shown.cursor_line(), 22);
  EXPECT_EQ(shown.cursor_col(), 21);
  EXPECT_EQ(terminal.keys_left(), 0u) << "typing over ENTER does not leave; Esc does";
}

}  // namespace
}  // namespace kivo::calendar
