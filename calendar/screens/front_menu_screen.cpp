// The front menu: the title box, the working date and the five items, with
// the arrow selector and the F8 and F9 keys.
#include <string>

#include "calendar/screens/session.h"
#include "term/menu_selector.h"
#include "term/title_box.h"

namespace kivo::calendar {

using term::Attr;

namespace {

// Draws the menu from the session's dates and turns one choice into the next step, leaving the
// main loop to run it. The date and day name are shown as the last recompute left them; nothing is
// computed here. Drawing fills session.screen first, then the selector works on that same screen
// with the places set in kSelector.
constexpr int kTitleCol = 17;
constexpr int kDateLine = 9;
constexpr int kDayLine = 10;
constexpr int kValueCol = 29;
constexpr int kItemCol = 21;
constexpr int kHintLine = 25;
constexpr int kHintCol = 10;
constexpr const char* kFunctionKeyHint = "Hit F8 for backup/retrieval....Hit F9 to delete a year.";
// Both lie inside the hint, which starts at column 10: F8 is 4 characters in, at 14, and F9 is 35
// in, at 45.
constexpr int kF8Col = 14;
constexpr int kF9Col = 45;

// The items as the selector numbers them, from 1 at the top.
enum class Item { ReviewDate = 1, ReviewWeek, ChangeDate, PhoneNumbers, Exit };
constexpr const char* kItems[] = {"Review this date", "Review this week", "Change the date", "Phone numbers.",
                                  "EXIT \"KIVO\""};

constexpr term::SelectorSettings kSelector{.first_line = 12,
                                           .arrow_col = 17,
                                           .item_count = 5,
                                           .hint_line = 18,
                                           .start_item = 1,
                                           .function_flags = true};

}  // namespace

void draw_front_menu(Session& session) {
  term::Screen& screen = session.screen;
  screen.clear();
  const auto& box = term::title_box_lines();
  for (int i = 0; i < 6; ++i) screen.put(i + 1, kTitleCol, box[static_cast<std::size_t>(i)]);
  screen.put(kDateLine, 23, "Date:");
  screen.put(kDayLine, 24, "Day:");
  for (int i = 0; i < 5; ++i) screen.put(kSelector.first_line + i, kItemCol, kItems[i]);
  screen.put(kDateLine, kValueCol, session.dates.date_text);
  screen.put(kDayLine, kValueCol, session.dates.day_name);
  screen.put(kHintLine, kHintCol, kFunctionKeyHint);
  screen.put(kHintLine, kF8Col, "F8", Attr::Attention);
  screen.put(kHintLine, kF9Col, "F9", Attr::Attention);
}

Step front_menu(Session& session) {
  draw_front_menu(session);
  // Goes round again only for an item number outside 1-5, as each case returns. The menu is not
  // redrawn then, and the function key hint stays blank.
  for (;;) {
    const term::SelectorResult choice = term::run_selector(session.terminal, session.screen, kSelector);
    session.screen.blank_line(kHintLine);
    // The key flags are tested before the item number, so F9 or F8 wins over whatever item the
    // arrow stands on.
    if (choice.f9) return Step::DeleteYear;
    if (choice.f8) return Step::BackupRetrieve;
    switch (static_cast<Item>(choice.item)) {
      case Item::Exit: return Step::End;
      case Item::PhoneNumbers: return Step::Phone;
      case Item::ReviewDate: return Step::DayRecorder;
      case Item::ReviewWeek: return Step::WeekReview;
      case Item::ChangeDate: return Step::ChangeDate;
    }
  }
}

}  // namespace kivo::calendar
