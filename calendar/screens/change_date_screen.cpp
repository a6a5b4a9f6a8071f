// Change the date: the month from a list under the arrow selector, then the
// day and the year typed in, then the recompute and the front menu.
//
// Nothing leaves before a day and a year are accepted. The day and year
// fields take digits only, so what is checked is always what was typed; a
// day left with a space in it (by Backspace or Delete) is refused like any
// day outside its month.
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
constexpr const char* kFirstYear = "90";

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

// The day against month `mm`, February counting 29 only in a leap
// `year_before` (the year that stood before this change).
bool day_accepted(int month, const std::string& dd, const std::string& year_before) {
  const int day = two_digit_value(dd);
  if (day < 0) return false;
  if (day <= kMonthDays[static_cast<std::size_t>(month - 1)]) return day != 0;
  return month == 2 && day == 29 && is_leap(year_before);
}

int choose_month(Session& session) {
  term::Screen& screen = session.screen;
  for (int line = kListFirstLine; line <= kBlankToLine; ++line) screen.blank_line(line);
  for (int m = 0; m < 12; ++m)
    screen.put(kListFirstLine + m, kMonthCol, kMonthNames[static_cast<std::size_t>(m)]);
  const int month = two_digit_value(session.dates.working.substr(0, 2));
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
  std::string& working = session.dates.working;
  working.resize(6, ' ');
  const int month = choose_month(session);
  working.replace(0, 2, two_digits(month));

  DigitsOnly digits(session.terminal);
  const std::string year_before = working.substr(4, 2);
  for (;;) {
    for (int line = kPromptFirstLine; line <= kBlankToLine; ++line) screen.blank_line(line);
    screen.put(kDayLine, kLabelCol, kDayLabel);
    std::string day = working.substr(2, 2);
    term::read_field(digits, screen, Field{kDayLine, kEntryCol, &day, Attr::Normal});
    working.replace(2, 2, day);
    if (day_accepted(month, day, year_before)) break;
    screen.put(kDayLine, kDayErrorCol, kDayError);
    std::string wait = "!";
    term::read_field(session.terminal, screen, Field{kDayLine, kDayErrorWaitCol, &wait, Attr::Normal});
  }

  for (;;) {
    screen.blank(kDayLine, kDayHintCol, kDayHintWidth);
    screen.put(kYearLine, kLabelCol, kYearLabel);
    std::string year = working.substr(4, 2);
    term::read_field(digits, screen, Field{kYearLine, kEntryCol, &year, Attr::Normal});
    working.replace(4, 2, year);
    if (year >= kFirstYear) break;
    working.replace(4, 2, "00");
  }
  return recompute(session, Continuation::FrontMenu);
}

}  // namespace kivo::calendar
