// The day recorder: reads and writes one day of the calendar file.
//
// The whole day is held in memory for the visit; each page shows 22 of its
// 96 lines as entry fields. PgDn and PgUp move four hours, F1 stores the
// day, F10 shows the help page and Esc (or F2-F9) leaves without storing.
// A store that fails is reported on line 25 and the lines stay in memory,
// so F1 can be tried again.
#include "calendar/screens/day_recorder_screen.h"

#include <array>
#include <string>
#include <vector>

#include "calendar/screens/help_screen.h"
#include "term/field.h"
#include "text/cp437.h"

namespace kivo::calendar {

using term::Attr;
using term::Field;

namespace {

constexpr int kFirstEntryLine = 3;
constexpr int kEntryCol = 18;
constexpr int kLabelWidth = 14;
constexpr int kPageStep = 16;

constexpr int kDayNameCol = 1;
constexpr int kDateTextCol = 63;
constexpr int kHelpKeyLine = 25;
constexpr int kHelpKeyCol = 22;
constexpr int kHelpTextCol = 26;
constexpr const char* kHelpText = "key for HELP!";

constexpr int kStoreFailedLine = 25;
constexpr const char* kStoreFailed =
    "F1 FAILED: THE DAY WAS NOT RECORDED (DISK FULL OR FILE READ-ONLY). HIT [ENTER]";
// A day whose record is there but could not be read shows blank; storing
// the blank page would put it over the day, so F1 is refused for the visit.
constexpr const char* kDayUnreadable =
    "DAY ON FILE UNREADABLE: RUN DAYMEND. F1 WILL NOT RECORD OVER IT. HIT [ENTER]";
constexpr const char* kStoreRefused =
    "F1 REFUSED: THE DAY ON FILE IS UNREADABLE; IT IS KEPT. RUN DAYMEND. HIT [ENTER]";

struct ImageText {
  int line;
  int col;
  const char* utf8;
};

// The fixed texts of the page, columns 15 to 80 of lines 1 to 24.
constexpr ImageText kImage[] = {
    {1, 22, "APPOINTMENT OR MESSAGE"},
    {2, 17, "─────────────────────────────────────────"},
    {2, 63, "Time Display"},
    {3, 65, "Commands"},
    {4, 61, "───────────────────"},
    {5, 60, "░PgDn=Increase 4 hrs"},
    {6, 60, "░PgUp=Decrease 4 hrs"},
    {7, 60, "░"},
    {8, 60, "░"},
    {8, 63, "F1=Record your"},
    {9, 60, "░"},
    {9, 66, "activity info."},
    {10, 60, "░"},
    {11, 60, "░"},
    {11, 62, "ESC=Day review end!"},
    {12, 61, "───────────────────"},
    {13, 60, "....................."},
    {14, 60, ": Move up/down screen"},
    {15, 60, ": with Arrow keys or"},
    {16, 60, ": [ENTER] keys."},
    {17, 60, ":...................."},
    {19, 60, "Type A- before any"},
    {20, 60, "appointment if you"},
    {21, 60, "want an appt. list!"},
    {22, 63, "Ex: A- John Doe"},
};

// The key names of the command panel, shown again in attention.
constexpr ImageText kKeyNames[] = {{5, 61, "PgDn"}, {6, 61, "PgUp"}, {8, 63, "F1"}, {11, 62, "ESC"}};

struct Visit {
  std::string key;
  std::string text = std::string(kDayTextLength, ' ');
  bool found = false;
  bool unreadable = false;
  int top = kStartPageTop;
  std::array<DayLine, kEntryLines> entries{};
};

void load_page(Visit& visit, const std::string& pattern) {
  for (int s = 0; s < kEntryLines; ++s) {
    const int n = visit.top + s;
    visit.entries[static_cast<std::size_t>(s)] = n <= kLinesPerDay ? day_line(visit.text, n) : pattern;
  }
}

// Copies the page's entry lines back into the day; lines past 96 are dropped.
void keep_page(Visit& visit) {
  for (int s = 0; s < kEntryLines && visit.top + s <= kLinesPerDay; ++s) {
    set_day_line(visit.text, visit.top + s, visit.entries[static_cast<std::size_t>(s)]);
  }
}

void draw_page(Session& session, const Visit& visit) {
  term::Screen& screen = session.screen;
  screen.clear();
  for (const ImageText& item : kImage) screen.put(item.line, item.col, text::cp437_from_utf8(item.utf8));
  const std::string bar = text::cp437_from_utf8("│");
  for (int s = 0; s < kEntryLines; ++s) {
    const int line = kFirstEntryLine + s;
    const int n = visit.top + s;
    screen.put(line, 1,
               n <= kLinesPerDay ? time_label(n) : session.empty_line_pattern.substr(0, kLabelWidth));
    screen.put(line, 16, bar);
    screen.put(line, 58, bar);
  }
  screen.put(1, kDayNameCol, session.dates.day_name, Attr::Attention);
  screen.put(1, kDateTextCol, session.dates.date_text);
  for (const ImageText& item : kKeyNames) screen.put(item.line, item.col, item.utf8, Attr::Attention);
  screen.put(kHelpKeyLine, kHelpKeyCol, "F10", Attr::Attention);
  screen.put(kHelpKeyLine, kHelpTextCol, kHelpText);
}

int read_page(Session& session, Visit& visit) {
  std::vector<Field> fields;
  fields.reserve(kEntryLines);
  for (int s = 0; s < kEntryLines; ++s) {
    fields.push_back(Field{kFirstEntryLine + s, kEntryCol,
                           visit.entries[static_cast<std::size_t>(s)].editable(), Attr::Normal});
  }
  return term::read_form(session.terminal, session.screen, fields);
}

// Shows `text` on line 25 over the help hint and waits on its word ENTER.
void report(Session& session, std::string_view text) {
  term::Screen& screen = session.screen;
  screen.blank_line(kStoreFailedLine);
  screen.put(kStoreFailedLine, 1, text, Attr::Attention);
  std::string wait = "ENTER";
  const int wait_col = 1 + static_cast<int>(text.find(wait));
  term::read_field(session.terminal, screen, Field{kStoreFailedLine, wait_col, &wait, Attr::Attention});
}

}  // namespace

std::string time_label(int n) {
  std::string label(kLabelWidth, ' ');
  label.replace(9, 5, ".....");
  const int h = (n - 1) / 4;
  const int k = (n - 1) % 4;
  if (k == 1 || k == 3) return label;
  const int hour = h == 0 ? 12 : (h > 12 ? h - 12 : h);
  if (k == 0) label.replace(0, 2, h < 12 ? "AM" : "PM");
  label[4] = hour >= 10 ? static_cast<char>('0' + hour / 10) : ' ';
  label[5] = static_cast<char>('0' + hour % 10);
  label[6] = ':';
  label.replace(7, 2, k == 0 ? "00" : "30");
  return label;
}

int next_page_top(int top, int delta) {
  const int next = top + delta;
  return next < 1 || next > kLinesPerDay ? kStartPageTop : next;
}

Step day_recorder(Session& session) {
  Visit visit;
  visit.key = session.dates.key();
  const base::Result<StoredDay, store::FileStatus> read = session.calendar.read_day(visit.key);
  visit.unreadable = !read.ok();
  if (read.ok()) {
    visit.text = read->text;
    visit.found = read->on_file;
  }
  bool tell_unreadable = visit.unreadable;
  for (;;) {
    load_page(visit, session.empty_line_pattern);
    draw_page(session, visit);
    if (tell_unreadable) {
      report(session, kDayUnreadable);
      tell_unreadable = false;
      draw_page(session, visit);
    }
    const int key = read_page(session, visit);
    keep_page(visit);
    if (key == term::kKeyPgDn || key == term::kKeyPgUp) {
      visit.top = next_page_top(visit.top, key == term::kKeyPgDn ? kPageStep : -kPageStep);
    } else if (key == term::kKeyF1) {
      if (visit.unreadable) {
        report(session, kStoreRefused);
      } else {
        const Stored stored = session.calendar.store(visit.key, visit.text, visit.found);
        visit.found = on_file_after(stored);
        if (!stored.ok()) report(session, kStoreFailed);
      }
    } else if (key == term::kKeyF10) {
      help_screen(session.terminal, session.screen);
    } else {
      return recompute(session, Continuation::FrontMenu);
    }
  }
}

}  // namespace kivo::calendar
