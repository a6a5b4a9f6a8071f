// The list of the week's appointments: the week appointment table of the
// last grid build on one or two pages of 19 rows, or a one-line message on
// the grid when the week has none.
//
// Each row's day name and date text come from the date recompute run on the
// row's date, so the working date, its date text and its day name are kept
// on opening and put back when the list ends.
#include <array>
#include <string>
#include <vector>

#include "calendar/day_lines.h"
#include "calendar/screens/week_review.h"
#include "term/field.h"
#include "text/cp437.h"

namespace kivo::calendar {

using term::Attr;
using term::Field;

namespace {

constexpr int kListLines = 24;
constexpr int kFirstRowLine = 5;
constexpr int kPageNumberCol = 75;
constexpr int kPageCountCol = 80;
constexpr int kDayNameCol = 1;
constexpr int kDateTextCol = 11;
constexpr int kTimeCol = 32;
constexpr int kTextCol = 41;
constexpr std::array<int, 3> kBarCols = {10, 30, 40};
constexpr std::size_t kSecondPageFirst = 20;  // entry number of page 2's first row

constexpr int kHintLine = 25;
constexpr int kHintCol = 10;
constexpr const char* kHint = "Hit F10 for Next Page....ESC to End Review.";
constexpr int kHintF10Col = 14;
constexpr int kHintEscCol = 35;

constexpr int kNoneLine = 25;
constexpr int kNoneCol = 11;
constexpr const char* kNone = "NO APPOINTMENTS FOR WEEK...HIT [ENTER]";
constexpr int kNoneWaitCol = 10;

struct SavedDate {
  std::string working;
  DateText date_text;
  DayName day_name;
};

void put(std::string& line, int col, std::string_view text) {
  line.replace(static_cast<std::size_t>(col - 1), text.size(), text);
}

std::vector<std::string> list_layout() {
  const std::string bar = text::cp437_from_utf8("│");
  const char rule = text::cp437_from_utf8("─").front();
  std::vector<std::string> image(kListLines, std::string(term::kColumns, ' '));
  put(image[0], 1, "Appointments for this week");
  put(image[0], 70, "Page");
  put(image[0], 77, "of");
  image[1].assign(term::kColumns, rule);
  put(image[2], 1, "Day");
  put(image[2], 11, "Date");
  put(image[2], 31, "Time");
  put(image[2], 41, "Appointment");
  image[3].assign(term::kColumns, rule);
  for (int line = 3; line <= 23; ++line) {
    for (const int col : kBarCols) put(image[static_cast<std::size_t>(line - 1)], col, bar);
  }
  image[23].assign(term::kColumns, rule);
  return image;
}

// Fills the page whose first entry is `first` (1 or 20) and its page
// numbers. Returns the step a failed recompute leads to, or AppointmentList.
Step fill_page(Session& session, std::vector<std::string>& image, std::size_t first) {
  const std::vector<WeekAppointment>& table = session.week.appointments;
  CalendarDates& dates = session.dates;
  std::size_t n = first;
  for (int r = 1; r <= kListRowsPerPage; ++r, ++n) {
    std::string& row = image[static_cast<std::size_t>(kFirstRowLine + r - 2)];
    put(row, kDayNameCol, DayName());
    put(row, kDateTextCol, DateText());
    put(row, kTimeCol, std::string(kLineTimeWidth, ' '));
    put(row, kTextCol, DayLine());
    if (n > table.size()) continue;
    const WeekAppointment& entry = table[n - 1];
    dates.working = entry.date.mmddyy();
    // A date the recompute refuses ends the program as everywhere else.
    const Step next = recompute(session, Continuation::AppointmentList);
    if (next != Step::AppointmentList) return next;
    put(row, kDayNameCol, dates.day_name);
    put(row, kDateTextCol, dates.date_text);
    put(row, kTimeCol, line_time(entry.line_number));
    put(row, kTextCol, entry.text);
  }
  image[0][kPageCountCol - 1] = table.size() > kListRowsPerPage ? '2' : '1';
  image[0][kPageNumberCol - 1] = n < kSecondPageFirst + 1 ? '1' : '2';
  return Step::AppointmentList;
}

// Shows the page and returns the key number that ended its read.
int show_page(Session& session, const std::vector<std::string>& image) {
  term::Screen& screen = session.screen;
  screen.clear();
  for (int line = 1; line <= kListLines; ++line)
    screen.put(line, 1, image[static_cast<std::size_t>(line - 1)]);
  screen.put(kHintLine, kHintCol, kHint);
  screen.put(kHintLine, kHintF10Col, "F10", Attr::Attention);
  std::string esc = "ESC";
  return term::read_field(session.terminal, screen, Field{kHintLine, kHintEscCol, &esc, Attr::Attention});
}

// Shown over the grid, which is still on the screen.
void show_no_appointments(Session& session) {
  term::Screen& screen = session.screen;
  screen.blank_line(kNoneLine);
  screen.put(kNoneLine, kNoneCol, kNone, Attr::Attention);
  std::string wait = " ";
  term::read_field(session.terminal, screen, Field{kNoneLine, kNoneWaitCol, &wait, Attr::Attention});
}

}  // namespace

Step appointment_list(Session& session) {
  CalendarDates& dates = session.dates;
  const SavedDate saved{dates.working, dates.date_text, dates.day_name};
  if (session.week.appointments.empty()) {
    show_no_appointments(session);
    return Step::WeekGrid;
  }
  std::vector<std::string> image = list_layout();
  Step filled = fill_page(session, image, 1);
  if (filled != Step::AppointmentList) return filled;
  for (;;) {
    const int key = show_page(session, image);
    if (key == term::kKeyEsc) break;
    if (key != term::kKeyF10) continue;
    const bool on_first_page = image[0][kPageNumberCol - 1] == '1';
    if (on_first_page && image[0][kPageCountCol - 1] == '1') break;
    filled = fill_page(session, image, kSecondPageFirst);
    if (filled != Step::AppointmentList) return filled;
  }
  dates.working = saved.working;
  dates.date_text = saved.date_text;
  dates.day_name = saved.day_name;
  return Step::WeekGrid;
}

}  // namespace kivo::calendar
