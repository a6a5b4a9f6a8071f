// The help page of the day recorder: one fixed page, left with any key.
#include "calendar/screens/help_screen.h"

#include <string>

#include "term/field.h"

namespace kivo::calendar {

namespace {

// Draws a fixed table of placed texts on a cleared screen, then waits on the word ENTER in its
// last line. The caller's screen is overwritten and not restored, so it has to be drawn again
// afterwards.
struct HelpText {
  int line;
  int col;
  const char* text;
};

constexpr HelpText kHelpPage[] = {
    {1, 4, "When you first bring the daily recorder up, time starts at 8:00AM."},
    {2, 4, "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~"},
    {3, 1, "1] To go forward into the day, hit the PgDn key to increase by 4 hours."},
    {4, 40, "~~~~"},
    {5, 1, "2] To look back into the day,  hit the PgUp key to backup 4 hours."},
    {6, 40, "~~~~"},
    {7, 1, "3] If you add or change information, hit the [F1] key to record your entry."},
    {8, 46, "~~~~"},
    {9, 1, "4] Appointments or vital information should start with   A-"},
    {10, 4, "to help \"KIVO\" find messages and appointments.        ~~"},
    {12, 1, "Ex: A- John Jones for briefing  (\"KIVO\" can display this as an appointment)."},
    {14, 1, "Ex: Bring raincoat tomorrow     (\"KIVO\" knows this is a message)."},
    {15, 1, "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~"},
    {16, 1, "Important: The max. disk size calendar can take up in a year is 1.4 million."},
    {17, 1, "*********  When you have two or more years on file, hit the F9 key at front"},
    {18, 12, "menu to eliminate a year of space.               ~~"},
    {20, 8, "==> Use your print screen key to list this on your printer."},
    {22, 16, "Hit [ENTER] to leave this screen."},
};

constexpr int kPromptLine = 22;
// The last text starts at column 16 and ENTER comes five characters later, at 21.
constexpr int kPromptCol = 21;

}  // namespace

void draw_help_screen(term::Screen& screen) {
  screen.clear();
  for (const HelpText& item : kHelpPage) screen.put(item.line, item.col, item.text);
}

// Neither the ending key nor text typed over ENTER is passed back; the caller learns only that the
// wait is over.
void help_screen(term::Terminal& terminal, term::Screen& screen) {
  draw_help_screen(screen);
  std::string prompt = "ENTER";
  term::read_field(terminal, screen, term::Field{kPromptLine, kPromptCol, &prompt, term::Attr::Attention});
}

}  // namespace kivo::calendar
