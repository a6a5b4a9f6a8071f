// The ncursesw terminal; see curses_terminal.h.
//
// Model: `wanted_` is the screen the program last asked for, `drawn_` what
// stands on the terminal. show() writes only the cells in which they differ.
// Keys are read with a short timeout in a loop, so that a termination signal
// (whose handler only sets a flag) is acted on within a fraction of a second,
// and so that a resize can be handled without the program's help.
#include "term/curses/curses_terminal.h"

#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "term/key_decoder.h"
#include "text/cp437.h"

// Wide-character curses, without the macros that would clash with our own
// names (clear, move, beep, timeout ...).
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>
#include <term.h>  // tputs; its capability macros come after all our headers

namespace kivo::term {
namespace {

// Set by the signal handler, read by read_key. A signal handler can reach
// nothing but a variable of static storage, so this is the one piece of
// state outside any object.
volatile std::sig_atomic_t pending_signal = 0;

extern "C" void note_signal(int sig) { pending_signal = sig; }

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kPollMs = 200;
constexpr int kEscDelayMs = 25;
constexpr const char* kTooSmall = "Please make the terminal at least 80 columns by 25 lines.";

// How the four attributes look. Colours are left alone: a colour that reads
// well on a dark background often vanishes on a light one, while bold,
// underline and reverse video work from the terminal's own colours on both.
// Field is underlined, so an entry field shows its width even when blank.
// Attention (warnings, prompts) is reverse video and bold, the strongest
// mark, plainly apart from everything else. Emphasis is bold and underlined:
// brighter than a field, and still showing the width of the entry fields
// that use it.
attr_t curses_attr(Attr attr) {
  switch (attr) {
    case Attr::Normal: return A_NORMAL;
    case Attr::Field: return A_UNDERLINE;
    case Attr::Attention: return A_BOLD | A_REVERSE;
    case Attr::Emphasis: return A_BOLD | A_UNDERLINE;
  }
  return A_NORMAL;
}

bool locale_is_utf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// The user's locale when it is UTF-8, else C.UTF-8 for the character type,
// since the glyphs of code page 437 need Unicode.
void choose_locale() {
  std::setlocale(LC_ALL, "");
  if (locale_is_utf8()) return;
  if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr && locale_is_utf8()) return;
  throw std::runtime_error("no UTF-8 locale is available (C.UTF-8 is missing)");
}

// Keys as this terminal's terminfo entry names them, added to the decoder's
// own table (a terminal of an unusual type may send others).
struct TerminfoKey {
  const char* capability;
  Key key;
};
const TerminfoKey kTerminfoKeys[] = {
    {"kf1", Key::function(1)},       {"kf2", Key::function(2)},     {"kf3", Key::function(3)},
    {"kf4", Key::function(4)},       {"kf5", Key::function(5)},     {"kf6", Key::function(6)},
    {"kf7", Key::function(7)},       {"kf8", Key::function(8)},     {"kf9", Key::function(9)},
    {"kf10", Key::function(10)},     {"kpp", Key{KeyCode::PgUp}},   {"knp", Key{KeyCode::PgDn}},
    {"kcuu1", Key{KeyCode::Up}},     {"kcud1", Key{KeyCode::Down}}, {"kcub1", Key{KeyCode::Left}},
    {"kcuf1", Key{KeyCode::Right}},  {"khome", Key{KeyCode::Home}}, {"kend", Key{KeyCode::End}},
    {"kfnd", Key{KeyCode::Home}},    {"kslt", Key{KeyCode::End}},   {"kdch1", Key{KeyCode::Delete}},
    {"kcbt", Key{KeyCode::BackTab}}, {"kent", Key{KeyCode::Enter}}, {"ka1", Key::character('7')},
    {"ka3", Key::character('9')},    {"kb2", Key::character('5')},  {"kc1", Key::character('1')},
    {"kc3", Key::character('3')},
};

void add_terminfo_keys(KeyDecoder& decoder) {
  for (const TerminfoKey& entry : kTerminfoKeys) {
    const char* sequence = tigetstr(entry.capability);
    if (sequence == nullptr || sequence == reinterpret_cast<const char*>(-1)) continue;
    decoder.add(sequence, entry.key);
  }
}

// The keys that would otherwise stop the program or its output: Ctrl+C
// (SIGINT), Ctrl+\ (SIGQUIT, a core dump) and Ctrl+S (output frozen until
// Ctrl+Q). With them off they arrive as bytes, which the decoder refuses with
// a bell. Ctrl+Z keeps suspending. Saved as curses' program mode, so that it
// comes back after a suspension.
void quiet_control_keys() {
  termios modes{};
  if (tcgetattr(STDIN_FILENO, &modes) != 0) return;
  modes.c_cc[VINTR] = _POSIX_VDISABLE;
  modes.c_cc[VQUIT] = _POSIX_VDISABLE;
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
  tcsetattr(STDIN_FILENO, TCSANOW, &modes);
  def_prog_mode();
}

// Whether the keyboard side of the terminal is gone (a closed pty without a
// SIGHUP): reads would then fail at once, for ever.
bool input_hung_up() {
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  return ::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

int put_stdout(int c) { return std::putchar(c); }

// Leaves curses and clears the normal screen, which endwin gave back with
// whatever the shell had left on it.
void leave_curses() {
  endwin();
  const char* clear_string = tigetstr("clear");
  if (clear_string != nullptr && clear_string != reinterpret_cast<const char*>(-1)) {
    tputs(clear_string, 1, put_stdout);
  }
  std::fflush(stdout);
}

// Writes the screen as plain UTF-8 text, up to its last line that holds
// anything, with the cursor on the line below. On a terminal of only 25
// lines a full last line is not followed by a newline, which would scroll
// the first line away.
void write_screen_text(const Screen& screen, int terminal_lines) {
  int last = kLines;
  while (last > 0 && screen.line_text(last).find_first_not_of(' ') == std::string::npos) --last;
  for (int line = 1; line <= last; ++line) {
    std::string text = screen.line_text(line);
    text.erase(text.find_last_not_of(' ') + 1);
    std::fputs(text::utf8_from_cp437(text).c_str(), stdout);
    if (line < kLines || terminal_lines > kLines) std::fputc('\n', stdout);
  }
  std::fflush(stdout);
}

void set_termination_handlers(void (*handler)(int)) {
  for (const int sig : kTerminationSignals) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a waiting read returns at once
    sigaction(sig, &action, nullptr);
  }
}

// An exception nobody caught ends the program without unwinding, so the
// destructor never runs: put the terminal back before reporting it.
[[noreturn]] void restore_and_abort() {
  endwin();
  if (const std::exception_ptr error = std::current_exception()) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "terminate called after throwing: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "terminate called after throwing an unknown exception\n");
    }
  }
  std::abort();
}

}  // namespace

CursesTerminal::CursesTerminal() {
  choose_locale();
  // The terminal's type is looked up first on its own: a newterm that
  // fails keeps memory it never gives back. newterm, unlike initscr,
  // reports an unusable terminal instead of exiting.
  int lookup = 0;
  const bool known = setupterm(nullptr, STDOUT_FILENO, &lookup) == OK;
  if (known) del_curterm(cur_term);
  if (!known || newterm(nullptr, stdout, stdin) == nullptr) {
    throw std::runtime_error("cannot start the terminal (is TERM set to a known terminal type?)");
  }
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);  // our decoder reads the raw bytes
  meta(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  idlok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  set_escdelay(kEscDelayMs);
  wtimeout(stdscr, kPollMs);
  curs_set(1);
  add_terminfo_keys(decoder_);
  quiet_control_keys();
  // After newterm, which installs handlers of its own that end with status 1.
  set_termination_handlers(note_signal);
  previous_terminate_ = std::set_terminate(restore_and_abort);
  if (!fits()) {
    too_small_ = true;
    show_too_small();
  }
}

CursesTerminal::~CursesTerminal() {
  if (!finished_) finish(false);
}

bool CursesTerminal::fits() const { return LINES >= kLines && COLS >= kColumns; }

void CursesTerminal::show(const Screen& screen) {
  wanted_ = screen;
  if (!too_small_) paint();
}

void CursesTerminal::paint() {
  for (int line = 1; line <= kLines; ++line) {
    for (int col = 1; col <= kColumns; ++col) {
      const Cell& cell = wanted_.at(line, col);
      if (drawn_valid_ && drawn_.at(line, col) == cell) continue;
      const wchar_t glyph[2] = {static_cast<wchar_t>(text::cp437_to_unicode(cell.ch)), L'\0'};
      cchar_t wide{};
      setcchar(&wide, glyph, curses_attr(cell.attr), 0, nullptr);
      // The bottom-right cell returns ERR (the cursor cannot move past it
      // without scrolling), but the cell is drawn.
      mvwadd_wch(stdscr, line - 1, col - 1, &wide);
    }
  }
  drawn_ = wanted_;
  drawn_valid_ = true;
  const int cursor_line = std::clamp(wanted_.cursor_line(), 1, kLines);
  const int cursor_col = std::clamp(wanted_.cursor_col(), 1, kColumns);
  wmove(stdscr, cursor_line - 1, cursor_col - 1);
  wrefresh(stdscr);
}

void CursesTerminal::repaint_all() {
  werase(stdscr);
  clearok(curscr, TRUE);
  drawn_valid_ = false;
  paint();
}

void CursesTerminal::show_too_small() {
  werase(stdscr);
  mvwaddnstr(stdscr, 0, 0, kTooSmall, COLS);
  wmove(stdscr, 0, 0);
  wrefresh(stdscr);
  drawn_valid_ = false;
}

void CursesTerminal::after_resize() {
  too_small_ = !fits();
  if (too_small_) {
    show_too_small();
  } else {
    repaint_all();
  }
}

// Bytes are gathered until the decoder makes a key of them; after a byte
// that may begin a longer sequence (Esc above all) the next is awaited only
// briefly, so that Esc alone is Esc.
Key CursesTerminal::read_key() {
  for (;;) {
    if (pending_signal != 0) end_on_signal();
    if (!pending_.empty()) {
      Decoded decoded = decoder_.decode(pending_, false);
      if (decoded.kind == Decoded::Kind::Incomplete) {
        wtimeout(stdscr, kEscDelayMs);
        const int byte = wgetch(stdscr);
        wtimeout(stdscr, kPollMs);
        if (byte != ERR) {
          take_input(byte);
          continue;
        }
        decoded = decoder_.decode(pending_, true);
      }
      pending_.erase(0, decoded.used);
      if (decoded.kind == Decoded::Kind::Key && !too_small_) return decoded.key;
      ::beep();
      continue;
    }
    const int byte = wgetch(stdscr);
    if (byte == ERR) {
      // A timeout, a signal, or a terminal that has gone away.
      if (pending_signal == 0 && input_hung_up()) end_on_signal();
      continue;
    }
    take_input(byte);
  }
}

void CursesTerminal::take_input(int byte) {
  if (byte == KEY_RESIZE) {
    after_resize();
  } else if (byte >= 0 && byte <= 0xFF) {  // with keypad off curses hands out no other key codes
    pending_.push_back(static_cast<char>(byte));
  }
}
void CursesTerminal::beep() { ::beep(); }

void CursesTerminal::end_on_signal() {
  leave_curses();
  // Stored data is safe: every write to the files is already committed.
  std::_Exit(0);
}

void CursesTerminal::finish(bool keep_last_screen) {
  if (finished_) return;
  finished_ = true;
  const int terminal_lines = LINES;
  leave_curses();
  if (keep_last_screen) write_screen_text(wanted_, terminal_lines);
  set_termination_handlers(SIG_DFL);
  std::set_terminate(previous_terminate_);
  // set_term(nullptr) hands back the screen that newterm made, to free it.
  if (SCREEN* screen = set_term(nullptr)) delscreen(screen);
}

}  // namespace kivo::term
