// The arrow selector of the menus: "==>" moved by PgUp and PgDn with
// wrap-around, any other key choosing the item under it.
#pragma once

#include "term/screen.h"
#include "term/terminal.h"

namespace kivo::term {

struct SelectorSettings {
  int first_line = 12;  // line of item 1
  int arrow_col = 17;
  int item_count = 5;
  int hint_line = 18;
  int start_item = 1;          // the item the arrow starts on
  bool function_flags = true;  // F8 and F9 end the choice as flags
  int hint_offset = 4;         // the hint texts stand this many columns right of "==>"
};

struct SelectorResult {
  int item = 1;
  bool f8 = false;
  bool f9 = false;
};

inline constexpr const char* kSelectorHint1 = "PgUp or PgDn key moves Arrow selector";
inline constexpr const char* kSelectorHint2 = "ENTER key makes the selection choice.";

// Shows the hints at the hint line: "==>" (emphasis) at the arrow column,
// the two hint texts `hint_offset` columns on, their key words in attention.
void show_selector_hints(Screen& screen, const SelectorSettings& settings);

// Shows the hints, then moves the arrow until a key chooses; blanks the
// hint lines (one above the hint line to one below it) before it returns.
SelectorResult run_selector(Terminal& terminal, Screen& screen, const SelectorSettings& settings);

}  // namespace kivo::term
