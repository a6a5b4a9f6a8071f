// kivo-repaint-cost DIR: for the keys the terminal benchmark times, the
// bytes a terminal needs to repaint only the cells that change, worked out
// from the program's own cell buffer before and after each key.
//
// The program runs on DIR's calendar on 5 May 1993 with a scripted
// terminal. A change is painted as runs of cells on a line: a cursor move
// to the run's start, an attribute change wherever the attribute differs
// from the one in force, and the glyphs as UTF-8; a gap of unchanged cells
// is written over when that is shorter than a second cursor move. The
// cursor starts where the screen before put it, and a final
// cursor move puts the cursor where the screen wants it. Prints one line
// per key: its name and the byte count.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "calendar/screens/session.h"
#include "term/scripted_terminal.h"
#include "text/cp437.h"

namespace {

using kivo::term::Attr;
using kivo::term::Screen;

std::size_t move_cost(int line, int col) {
  return std::string("\x1b[" + std::to_string(line) + ";" + std::to_string(col) + "H").size();
}

std::size_t attr_cost(Attr attr) { return attr == Attr::Normal ? 3 : 4; }  // ESC[m, ESC[7m

std::size_t glyph_cost(const Screen& screen, int line, int col) {
  return kivo::text::utf8_from_cp437(std::string(1, static_cast<char>(screen.at(line, col).ch))).size();
}

std::size_t repaint_bytes(const Screen& before, const Screen& after) {
  std::size_t bytes = 0;
  Attr attr = Attr::Normal;
  // The terminal's cursor stands where the screen before left it.
  int cursor_line = before.cursor_line();
  int cursor_col = before.cursor_col();
  for (int line = 1; line <= kivo::term::kLines; ++line) {
    for (int col = 1; col <= kivo::term::kColumns; ++col) {
      if (before.at(line, col) == after.at(line, col)) continue;
      if (line != cursor_line || col < cursor_col) {
        bytes += move_cost(line, col);
      } else if (col > cursor_col) {
        // Write over the unchanged gap when that is cheaper than a move.
        std::size_t gap = 0;
        bool same_attr = true;
        for (int c = cursor_col; c < col; ++c) {
          gap += glyph_cost(after, line, c);
          same_attr = same_attr && after.at(line, c).attr == attr;
        }
        bytes += same_attr ? std::min(gap, move_cost(line, col)) : move_cost(line, col);
      }
      const Attr wanted = after.at(line, col).attr;
      if (wanted != attr) {
        bytes += attr_cost(wanted);
        attr = wanted;
      }
      bytes += glyph_cost(after, line, col);
      cursor_line = line;
      cursor_col = col + 1;
    }
  }
  if (after.cursor_line() != cursor_line || after.cursor_col() != cursor_col) {
    bytes += move_cost(after.cursor_line(), after.cursor_col());
  }
  return bytes;
}

struct Measured {
  const char* name;
  std::size_t key;  // index of the key in the script
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kivo-repaint-cost DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  // Keys 0-7: PgDn and PgUp on the front menu, Enter into the day
  // recorder, a letter typed, PgDn, Esc back to the menu; PgDn, Enter into
  // the week grid, F10 for the next week.
  kivo::term::ScriptedTerminal terminal("{PGDN}{PGUP}{ENTER}x{PGDN}{ESC}{PGDN}{ENTER}{F10}{ESC}");
  terminal.keep_history(true);
  const kivo::calendar::FixedClock clock{"930505"};
  kivo::calendar::Session session(terminal, clock, dir + "/KIVO.DAT");
  session.phone_path = dir + "/KIVOPH.DAT";
  try {
    kivo::calendar::run_program(session);
  } catch (const kivo::term::ScriptExhausted&) {
  }
  const Measured measured[] = {
      {"front_menu_pgdn", 0}, {"day_recorder_type", 3}, {"day_recorder_pgdn", 4}, {"week_grid_next_week", 8}};
  if (terminal.keys_read() < 10) {
    std::fprintf(stderr, "kivo-repaint-cost: the program stopped after %zu keys\n", terminal.keys_read());
    return 1;
  }
  for (const Measured& m : measured) {
    std::printf("%s %zu\n", m.name,
                repaint_bytes(terminal.screen_before_key(m.key), terminal.screen_before_key(m.key + 1)));
  }
  if (std::getenv("KIVO_REPAINT_DUMP") != nullptr) {
    for (std::size_t k = 0; k < terminal.keys_read(); ++k) {
      std::printf("--- before key %zu\n%s", k, terminal.screen_before_key(k).glyphs().c_str());
    }
  }
  return 0;
}
