// The arrow selector of the menus; see menu_selector.h.
#include "term/menu_selector.h"

#include "term/field.h"

namespace kivo::term {

namespace {
constexpr const char* kArrow = "==>";
}

void show_selector_hints(Screen& screen, const SelectorSettings& s) {
  const int text_col = s.arrow_col + s.hint_offset;
  screen.put(s.hint_line, s.arrow_col, kArrow, Attr::Emphasis);
  screen.put(s.hint_line, text_col, kSelectorHint1);
  screen.put(s.hint_line + 1, text_col, kSelectorHint2);
  // These overwrite words of the hints just put, so they must come after them: "PgDn" begins 8
  // columns into the first hint.
  screen.put(s.hint_line, text_col, "PgUp", Attr::Attention);
  screen.put(s.hint_line, text_col + 8, "PgDn", Attr::Attention);
  screen.put(s.hint_line + 1, text_col, "ENTER", Attr::Attention);
}

SelectorResult run_selector(Terminal& terminal, Screen& screen, const SelectorSettings& s) {
  SelectorResult result;
  show_selector_hints(screen, s);
  const int last_line = s.first_line + s.item_count - 1;
  // No old arrow exists on the first pass, so the last line is blanked; if the arrow starts there,
  // the read draws it again.
  int previous = last_line;
  int current = s.first_line + s.start_item - 1;
  int item = s.start_item;
  std::string arrow;
  for (;;) {
    screen.blank(previous, s.arrow_col, 3);
    // The read lets the user type over the arrow, so its text is restored on each pass.
    arrow = kArrow;
    const int key = read_field(terminal, screen, Field{current, s.arrow_col, &arrow, Attr::Attention});
    // Without function_flags, F8 and F9 choose the item as Enter and Esc do.
    if (s.function_flags && (key == kKeyF9 || key == kKeyF8)) {
      (key == kKeyF9 ? result.f9 : result.f8) = true;
      break;
    }
    previous = current;
    if (key == kKeyPgDn || key == kKeyPgUp) {
      const int step = key == kKeyPgDn ? 1 : -1;
      current += step;
      item += step;
      if (current < s.first_line) {
        current = last_line;
        item = s.item_count;
      } else if (current > last_line) {
        current = s.first_line;
        item = 1;
      }
      continue;
    }
    break;
  }
  result.item = item;
  for (int line = s.hint_line - 1; line <= s.hint_line + 1; ++line) screen.blank_line(line);
  return result;
}

}  // namespace kivo::term
