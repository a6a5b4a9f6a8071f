// The week grid: its image, the build that reads the seven day records of a
// week, and the screen that shows the grid and acts on its keys.
//
// The image is kept in the session for as long as the week is shown; a
// build clears and sets every marker cell and refills the week appointment
// table, and showing the grid only draws what the last build left.
#include <array>
#include <string>
#include <string_view>

#include "calendar/day_lines.h"
#include "calendar/screens/week_review.h"
#include "term/field.h"
#include "text/cp437.h"

namespace kivo::calendar {

using term::Attr;
using term::Field;

namespace {

constexpr int kPanelCol = 63;
constexpr int kPanelWidth = 18;
constexpr int kHourLabelCol = 57;
constexpr int kSundayTextLine = 2;
constexpr int kSundayTextCol = 63;
constexpr int kArrowsCol = 64;
constexpr int kArrowFieldCol = 65;
constexpr int kSelectorLine = 25;
constexpr int kDaysCaptionCol = 57;
constexpr int kFirstBarCol = 7;

constexpr unsigned char kMessageMark = 0x09;      // ○
constexpr unsigned char kAppointmentMark = 0x0F;  // ☼
constexpr unsigned char kArrowMark = 0x19;        // ↓
constexpr char kUnreadableMark = '?';
constexpr int kUnreadableLegendLine = 6;
constexpr const char* kUnreadableLegend = " ?? = Not readable";
constexpr const char* kUnreadableCure = " Run DAYMEND";

// Columns 63-80 of lines 1 to 24. The legend places hold "░", "▓" and "!!"
// as stored; prepare_week_grid puts the marks there.
constexpr std::array<const char*, kHourRows> kPanel = {
    "Week begins Sunday",
    "",
    "",
    " ░ = Message",
    " ▓ = Appointment",
    "",
    "",
    " !! Function Keys ",
    "░░░░░░░░░░░░░░░░░░",
    " F1 Review Sun   ░",
    " F2  \"  \"  Mon   ░",
    " F3  \"  \"  Tues  ░",
    " F4  \"  \"  Weds  ░",
    " F5  \"  \"  Thur  ░",
    " F6  \"  \"  Fri   ░",
    " F7  \"  \"  Sat   ░",
    "-----------------░",
    " F8  Appointments░",
    "-----------------░",
    " F9  See last wk.░",
    "F10  See next wk.░",
    "-----------------░",
    "ESC  Exit review.░",
    "░░░░░░░░░░░░░░░░░░",
};

constexpr std::array<const char*, kDaysInWeek> kDayCaptions = {"Sun=F1", "Mon=F2", "Tue=F3", "Wed=F4",
                                                               "Thr=F5", "Fri=F6", "Sat=F7"};

// "12AM", " 1AM" .. "11PM" for hour 0..23.
std::string hour_label(int hour) {
  const int twelve = hour % 12 == 0 ? 12 : hour % 12;
  std::string label = twelve >= 10 ? std::to_string(twelve) : " " + std::to_string(twelve);
  return label + (hour < 12 ? "AM" : "PM");
}

void put(std::string& line, int col, std::string_view text) {
  line.replace(static_cast<std::size_t>(col - 1), text.size(), text);
}

char& cell(WeekView& week, int line, int col) {
  return week.grid[static_cast<std::size_t>(line - 1)][static_cast<std::size_t>(col - 1)];
}

// Scans the four lines of one hour of one day: sets the two flags and adds
// every appointment line to the week appointment table.
void scan_hour(WeekView& week, const Day& date, std::string_view text, int row, bool& message_seen,
               bool& appointment_seen) {
  for (int n = 4 * (row - 1) + 1; n <= 4 * row; ++n) {
    const std::string_view line = day_line(text, n);
    if (text::is_blank(line)) continue;
    if (!is_appointment_line(line)) {
      message_seen = true;
      continue;
    }
    appointment_seen = true;
    // A full table keeps its first 37 and the last line found as the 38th,
    // overwritten in place.
    if (week.appointments.size() < kWeekAppointmentLimit) {
      week.appointments.push_back(WeekAppointment{date, n, DayLine(line)});
    } else {
      WeekAppointment& last = week.appointments.back();
      last.date = date;
      last.line_number = n;
      last.text = line;
    }
  }
}

// A day without a record holds only spaces, so its scan is left out. A day
// whose record could not be read is not shown empty: every hour of it
// carries the unreadable mark, which the legend explains.
void mark_day(WeekView& week, int d, const Day& date, const base::Result<StoredDay, store::FileStatus>& day) {
  const char message_marker = cell(week, kMessageLegendLine, kLegendCol);
  const char appointment_marker = cell(week, kAppointmentLegendLine, kLegendCol);
  for (int row = 1; row <= kHourRows; ++row) {
    bool message_seen = false;
    bool appointment_seen = false;
    const char blank = day.ok() ? ' ' : kUnreadableMark;
    cell(week, row, appointment_col(d)) = blank;
    cell(week, row, message_col(d)) = blank;
    if (day.ok() && day->on_file) scan_hour(week, date, day->text, row, message_seen, appointment_seen);
    if (message_seen) cell(week, row, message_col(d)) = message_marker;
    if (appointment_seen) cell(week, row, appointment_col(d)) = appointment_marker;
  }
}

void draw_grid(Session& session) {
  term::Screen& screen = session.screen;
  const WeekView& week = session.week;
  screen.clear();
  for (int line = 1; line <= kGridLines; ++line) {
    screen.put(line, 1, week.grid[static_cast<std::size_t>(line - 1)]);
  }
  screen.put(kSundayTextLine, kSundayTextCol, week.sunday_text, Attr::Field);
  screen.put(kArrowsLine, kArrowsCol, week.grid[kArrowsLine - 1].substr(kArrowsCol - 1, 2), Attr::Attention);
  if (week.some_day_unreadable) {
    screen.put(kUnreadableLegendLine, kPanelCol, kUnreadableLegend, Attr::Attention);
    screen.put(kUnreadableLegendLine + 1, kPanelCol, kUnreadableCure, Attr::Attention);
  }
}

}  // namespace

void prepare_week_grid(WeekView& week) {
  const std::string bar = text::cp437_from_utf8("│");
  week.grid.assign(kGridLines, std::string(term::kColumns, ' '));
  for (int row = 1; row <= kHourRows; ++row) {
    std::string& line = week.grid[static_cast<std::size_t>(row - 1)];
    const std::string label = hour_label(row - 1);
    put(line, 1, label + "..");
    for (int d = 0; d <= kDaysInWeek; ++d) put(line, kFirstBarCol + 7 * d, bar);
    put(line, kHourLabelCol, label);
    put(line, 61, text::cp437_from_utf8("▒▒"));
    put(line, kPanelCol,
        text::fit(text::cp437_from_utf8(kPanel[static_cast<std::size_t>(row - 1)]), kPanelWidth));
  }
  std::string& selector = week.grid[kSelectorLine - 1];
  for (int d = 0; d < kDaysInWeek; ++d) {
    put(selector, kFirstBarCol + 7 * d, bar + kDayCaptions[static_cast<std::size_t>(d)]);
  }
  put(selector, kFirstBarCol + 7 * kDaysInWeek, bar);
  put(selector, kDaysCaptionCol, " <--Days");

  // The legend marks, set once: the scan copies the markers from here.
  cell(week, kMessageLegendLine, kLegendCol) = static_cast<char>(kMessageMark);
  cell(week, kAppointmentLegendLine, kLegendCol) = static_cast<char>(kAppointmentMark);
  cell(week, kArrowsLine, kArrowsCol) = static_cast<char>(kArrowMark);
  cell(week, kArrowsLine, kArrowsCol + 1) = static_cast<char>(kArrowMark);
}

Step week_review(Session& session) {
  CalendarDates& dates = session.dates;
  WeekView& week = session.week;
  if (week.grid.size() != kGridLines) prepare_week_grid(week);

  dates.build_week();
  dates.working = dates.week[0].mmddyy();
  dates.recompute(RecomputeStage::WeekGrid);  // makes the date text only, so it cannot fail
  week.sunday_text = dates.date_text;
  dates.working = dates.selected.mmddyy();

  week.appointments.clear();
  week.some_day_unreadable = false;
  // The seven days are read in one read of the file.
  const store::KeyedFile::ReadGroup read_week(session.calendar.keyed());
  for (int d = 1; d <= kDaysInWeek; ++d) {
    const Day& date = dates.week[static_cast<std::size_t>(d - 1)];
    const base::Result<StoredDay, store::FileStatus> day = session.calendar.read_day(date.key());
    if (!day.ok()) week.some_day_unreadable = true;
    mark_day(week, d, date, day);
  }
  dates.working = dates.selected.mmddyy();
  return Step::WeekGrid;
}

Step week_grid(Session& session) {
  draw_grid(session);
  std::string arrow(1, static_cast<char>(kArrowMark));
  const int key = term::read_field(session.terminal, session.screen,
                                   Field{kArrowsLine, kArrowFieldCol, &arrow, Attr::Attention});
  CalendarDates& dates = session.dates;
  if (key == term::kKeyEsc) return recompute(session, Continuation::FrontMenu);
  // F1 to F7 pick a day of the week.
  if (key >= term::kKeyF1 && key < term::kKeyF1 + kDaysInWeek) {
    dates.selected = dates.week[static_cast<std::size_t>(key - term::kKeyF1)];
    dates.working = dates.selected.mmddyy();
    return recompute(session, Continuation::DayRecorder);
  }
  if (key == term::kKeyF9) {
    dates.working = dates.week.front().previous().mmddyy();
    return recompute(session, Continuation::WeekReview);
  }
  if (key == term::kKeyF10) {
    dates.working = dates.week.back().next().mmddyy();
    return recompute(session, Continuation::WeekReview);
  }
  return Step::AppointmentList;
}

}  // namespace kivo::calendar
