// The directory's menu (title box, three entries, the arrow selector) and
// the screen shown instead when the directory file cannot be opened.
#pragma once

#include "phone/screens/directory.h"
#include "term/menu_selector.h"

namespace kivo::phone {

inline constexpr term::SelectorSettings kMenuSelector{.first_line = 10,
                                                      .arrow_col = 18,
                                                      .item_count = 3,
                                                      .hint_line = 15,
                                                      .start_item = 1,
                                                      .function_flags = false,
                                                      .hint_offset = 3};

// The menu image, lines 1 to 12, on a cleared screen.
void draw_menu(term::Screen& screen);
// The state an item of the menu leads to.
State after_menu(int item);
// Shows the menu, runs the selector and says what comes next.
State menu_screen(Directory& directory);

void draw_damaged_file(term::Screen& screen);
// Shows why the directory file at `path` could not be opened (`status`):
// the damaged-file screen for a missing or unsound file, else the cause the
// disk puts in the way; waits for a key and clears the screen.
void damaged_file_screen(term::Terminal& terminal, term::Screen& screen, const std::string& path,
                         store::FileStatus status);

}  // namespace kivo::phone
