// Change the date: the month from a list under the arrow selector, then the
// day and the year typed in, then the recompute and the front menu.
//
// Nothing leaves before a day and a year are accepted. The day and year
// fields take digits only, so what is checked is always what was typed; a
// day left with a space in it (by Backspace or Delete) is refused like any
// day outside its month.
#include <optional>
#include <string>

#include "calendar/screens/session.h"
#include "term/field.h"
#include "term/menu_selector.h"

namespace kivo::calendar {

using term::Attr;
using term::Field;

namespace {

constexpr int kListFirstLine = 8;
constexpr int kBlankToLine = 24;
constexpr int kMonthCol = 17;

constexpr int kDayLine = 22;
constexpr int kLabelCol = 17;
constexpr int kEntryCol = 22;
constexpr const char* kDayLabel = "Day=       hit [ENTER]";
constexpr int kPromptFirstLine = 21;
constexpr int kDayErrorCol = 40;
constexpr const char* kDayError = "DAY ERROR...TRY AGAIN...HIT [ENTER]!";
constexpr int kDayErrorWaitCol = 75;  // the message's "!"

constexpr int kYearLine = 23;
constexpr const char* kYearLabel = "Yr=19      hit [ENTER]";
constexpr int kDayHintCol = 28;
constexpr int kDayHintWidth = 12;
constexpr int kFirstYear = 90;

// Passes on every key but a character other than a digit, which it refuses
// with the bell; the field editor itself is left as every screen uses it.
class DigitsOnly : public term::Terminal {
 public:
  explicit DigitsOnly(term::Terminal& inner) : inner_(inner) {}
  void show(const term::Screen& screen) override { inner_.show(screen); }
  void beep() override { inner_.beep(); }
  term::Key read_key() override {
    for (;;) {
      const term::Key key = inner_.read_key();
      if (key.code != term::KeyCode::Char || (key.ch >= '0' && key.ch <= '9')) return key;
      inner_.beep();
    }
  }

 private:
  term::Terminal& inner_;
};

// The date the fields make: the month chosen, the day and the year as
// typed; nothing while a field holds a space (left by Backspace or Delete).
std::optional<Day> typed_date(int month, const std::string& dd, const std::string& yy) {
  return Day::from_mmddyy(two_digits(month) + dd + yy);
}

int choose_month(Session& session, const Day& before) {
  term::Screen& screen = session.screen;
  for (int line = kListFirstLine; line <= kBlankToLine; ++line) screen.blank_line(line);
  for (int m = 0; m < 12; ++m)
    screen.put(kListFirstLine + m, kMonthCol, kMonthNames[static_cast<std::size_t>(m)]);
  const int month = before.month();
  // F8 and F9 choose like Enter here.
  const term::SelectorSettings settings{.first_line = kListFirstLine,
                                        .arrow_col = 14,
                                        .item_count = 12,
                                        .hint_line = 21,
                                        .start_item = month >= 1 && month <= 12 ? month : 1,
                                        .function_flags = false};
  return term::run_selector(session.terminal, screen, settings).item;
}

}  // namespace

Step change_date(Session& session) {
  term::Screen& screen = session.screen;
  const Day before = session.dates.working_day();
  const int month = choose_month(session, before);

  DigitsOnly digits(session.terminal);
  std::string day = two_digits(before.day());
  // February counts 29 only in a leap year of the date that stood before
  // this change.
  const std::string year_before = two_digits(before.year_digits());
  for (;;) {
    for (int line = kPromptFirstLine; line <= kBlankToLine; ++line) screen.blank_line(line);
    screen.put(kDayLine, kLabelCol, kDayLabel);
    term::read_field(digits, screen, Field{kDayLine, kEntryCol, &day, Attr::Normal});
    const std::optional<Day> typed = typed_date(month, day, year_before);
    if (typed && typed->exists()) break;
    screen.put(kDayLine, kDayErrorCol, kDayError);
    std::string wait = "!";
    term::read_field(session.terminal, screen, Field{kDayLine, kDayErrorWaitCol, &wait, Attr::Normal});
  }

  std::string year = year_before;
  std::optional<Day> typed;
  for (;;) {
    screen.blank(kDayLine, kDayHintCol, kDayHintWidth);
    screen.put(kYearLine, kLabelCol, kYearLabel);
    term::read_field(digits, screen, Field{kYearLine, kEntryCol, &year, Attr::Normal});
    typed = typed_date(month, day, year);
    if (typed && typed->year_digits() >= kFirstYear) break;
    year = "00";
  }
  session.dates.working = typed->mmddyy();
  return recompute(session, Continuation::FrontMenu);
}

}  // namespace kivo::calendar
