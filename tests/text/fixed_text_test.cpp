// Fixed-width text: whatever is assigned is padded or cut to the width,
// the field editor cannot change it, and nothing of another width turns
// into one without saying so.
#include "text/fixed_text.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "term/field.h"
#include "term/scripted_terminal.h"

namespace kivo::text {
namespace {

using Five = FixedText<5>;

// A text of another width is made into one only by saying so.
static_assert(!std::is_convertible_v<std::string, Five>);
static_assert(!std::is_convertible_v<FixedText<6>, Five>);
static_assert(std::is_assignable_v<Five&, std::string>);
static_assert(std::is_assignable_v<Five&, const char*>);

TEST(FixedTextTest, AssignmentPadsOrCutsToTheWidth) {
  const struct {
    const char* id;
    std::string assigned;
    std::string held;
  } cases[] = {
      {"empty", "", "     "},
      {"short", "AB", "AB   "},
      {"exact", "ABCDE", "ABCDE"},
      {"long", "ABCDEFGH", "ABCDE"},
      {"cp437 bytes", "M\x81LLER!", "M\x81LLE"},
      {"trailing spaces kept", "A    ", "A    "},
  };
  for (const auto& c : cases) {
    Five text;
    text = c.assigned;
    EXPECT_EQ(text.str(), c.held) << c.id;
    EXPECT_EQ(Five(c.assigned).str(), c.held) << c.id;
  }
  EXPECT_EQ(Five().str(), "     ");
  EXPECT_TRUE(Five().blank());
}

TEST(FixedTextTest, ComparesAndTrimsAsItsBytes) {
  const Five smith("SMITH");
  EXPECT_EQ(smith, "SMITH");
  EXPECT_EQ(Five("AB"), "AB   ");
  EXPECT_FALSE(Five("AB") == "AB") << "the padding is part of the text";
  EXPECT_EQ(Five("AB").trimmed(), "AB");
  EXPECT_EQ(smith, Five("SMITHSON"));
  EXPECT_EQ(smith[4], 'H');
  EXPECT_EQ(::testing::PrintToString(Five("AB")), "\"AB   \"");
}

TEST(FixedTextTest, TheFieldEditorTypesOverItWithoutChangingItsWidth) {
  Five text("AB");
  term::Screen screen;
  term::ScriptedTerminal terminal("XYZUVW{HOME}{DEL}{ENTER}");
  term::read_field(terminal, screen, term::Field{1, 1, text.editable(), term::Attr::Normal});
  // The last column takes every key typed past it.
  EXPECT_EQ(text.str(), "YZUW ");
}

}  // namespace
}  // namespace kivo::text
