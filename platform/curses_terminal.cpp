// The ncursesw terminal; see curses_terminal.h.
//
// Model: `wanted_` is the screen the program last asked for, `drawn_` what
// stands on the terminal. show() writes only the cells in which they differ.
// Keys are read with a short timeout in a loop, so that a termination signal
// (whose handler only sets a flag) is acted on within a fraction of a second,
// and so that a resize can be handled without the program's help.
#include "platform/curses_terminal.h"

#include <langinfo.h>
#include <poll.h>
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

#include "platform/cp437.h"

// Wide-character curses, without the macros that would clash with our own
// names (clear, move, beep, timeout ...).
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>
#include <term.h>  // tputs; its capability macros come after all our headers

namespace kivo::platform {
namespace {

// Set by the signal handler, read by read_key. A signal handler can reach
// nothing but a variable of static storage, so this is the one piece of
// state outside any object.
volatile std::sig_atomic_t pending_signal = 0;

extern "C" void note_signal(int sig) { pending_signal = sig; }

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};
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

// Key sequences some terminals send that their terminfo entry may not name:
// SS3 and rxvt function keys, the Linux console's F1-F5, and the usual
// cursor and paging keys. Each is added only where terminfo left it free.
struct FallbackKey {
  const char* sequence;
  int key;
};
const FallbackKey kFallbackKeys[] = {
    {"\033OP", KEY_F(1)},   {"\033OQ", KEY_F(2)},    {"\033OR", KEY_F(3)},   {"\033OS", KEY_F(4)},
    {"\033[11~", KEY_F(1)}, {"\033[12~", KEY_F(2)},  {"\033[13~", KEY_F(3)}, {"\033[14~", KEY_F(4)},
    {"\033[15~", KEY_F(5)}, {"\033[17~", KEY_F(6)},  {"\033[18~", KEY_F(7)}, {"\033[19~", KEY_F(8)},
    {"\033[20~", KEY_F(9)}, {"\033[21~", KEY_F(10)}, {"\033[[A", KEY_F(1)},  {"\033[[B", KEY_F(2)},
    {"\033[[C", KEY_F(3)},  {"\033[[D", KEY_F(4)},   {"\033[[E", KEY_F(5)},  {"\033[5~", KEY_PPAGE},
    {"\033[6~", KEY_NPAGE}, {"\033[A", KEY_UP},      {"\033[B", KEY_DOWN},   {"\033[C", KEY_RIGHT},
    {"\033[D", KEY_LEFT},   {"\033OA", KEY_UP},      {"\033OB", KEY_DOWN},   {"\033OC", KEY_RIGHT},
    {"\033OD", KEY_LEFT},   {"\033[H", KEY_HOME},    {"\033[F", KEY_END},    {"\033OH", KEY_HOME},
    {"\033OF", KEY_END},    {"\033[1~", KEY_HOME},   {"\033[4~", KEY_END},   {"\033[7~", KEY_HOME},
    {"\033[8~", KEY_END},   {"\033[3~", KEY_DC},     {"\033[Z", KEY_BTAB},
};

// The numeric keypad in application mode (which keypad() turns on) sends
// "Esc O" and a letter for each key. They are taken as the characters on
// the keys, through key codes of our own far above those curses hands out.
constexpr int kKeypadBase = KEY_MAX + 0x400;
constexpr const char* kKeypadLetters = "pqrstuvwxyjklmnoMX";
constexpr const char* kKeypadChars = "0123456789*+,-./\r=";

void add_fallback_keys() {
  for (const FallbackKey& fallback : kFallbackKeys) {
    if (key_defined(fallback.sequence) == 0) define_key(fallback.sequence, fallback.key);
  }
  for (int i = 0; kKeypadLetters[i] != '\0'; ++i) {
    const char sequence[] = {'\033', 'O', kKeypadLetters[i], '\0'};
    if (key_defined(sequence) == 0) define_key(sequence, kKeypadBase + kKeypadChars[i]);
  }
}

std::optional<Key> decode_character(wint_t ch);

std::optional<Key> decode_function_key(wint_t code) {
  if (code >= static_cast<wint_t>(kKeypadBase) && code < static_cast<wint_t>(kKeypadBase + 128)) {
    return decode_character(code - static_cast<wint_t>(kKeypadBase));
  }
  if (code >= static_cast<wint_t>(KEY_F(1)) && code <= static_cast<wint_t>(KEY_F(10))) {
    return Key::function(static_cast<int>(code) - KEY_F0);
  }
  switch (code) {
    case KEY_PPAGE: return Key{KeyCode::PgUp};
    case KEY_NPAGE: return Key{KeyCode::PgDn};
    case KEY_UP: return Key{KeyCode::Up};
    case KEY_DOWN: return Key{KeyCode::Down};
    case KEY_LEFT: return Key{KeyCode::Left};
    case KEY_RIGHT: return Key{KeyCode::Right};
    case KEY_HOME:
    case KEY_FIND:  // vt220 Home
      return Key{KeyCode::Home};
    case KEY_END:
    case KEY_SELECT:  // vt220 End
      return Key{KeyCode::End};
    // Keypad keys that terminfo names: the digits on them.
    case KEY_A1: return Key::character('7');
    case KEY_A3: return Key::character('9');
    case KEY_B2: return Key::character('5');
    case KEY_C1: return Key::character('1');
    case KEY_C3: return Key::character('3');
    case KEY_BACKSPACE: return Key{KeyCode::Backspace};
    case KEY_DC: return Key{KeyCode::Delete};
    case KEY_ENTER: return Key{KeyCode::Enter};
    case KEY_BTAB: return Key{KeyCode::BackTab};
    default: return std::nullopt;
  }
}

// The next key already waiting in curses' queue, without waiting for more.
int next_waiting(wint_t& code) {
  wtimeout(stdscr, 0);
  const int rc = wget_wch(stdscr, &code);
  wtimeout(stdscr, kPollMs);
  return rc;
}

// After Esc: Alt+digit (Esc then a digit at once) stands for F1-F10, since
// several desktop terminals keep F1 and F10 for themselves. An escape
// sequence that terminfo did not know is swallowed whole (nothing), so that
// its bytes are not typed into a field. Anything else is left for the next
// read and this is a plain Esc.
std::optional<Key> after_escape() {
  wint_t next = 0;
  const int rc = next_waiting(next);
  if (rc == ERR) return Key{KeyCode::Esc};
  if (rc == KEY_CODE_YES) {
    ungetch(static_cast<int>(next));
    return Key{KeyCode::Esc};
  }
  if (next >= L'1' && next <= L'9') return Key::function(static_cast<int>(next - L'0'));
  if (next == L'0') return Key::function(10);
  if (next == L'[') {
    // A control sequence ends with a byte from '@' to '~'.
    for (int i = 0; i < 16; ++i) {
      if (next_waiting(next) != OK || (next >= L'@' && next <= L'~')) break;
    }
    return std::nullopt;
  }
  if (next == L'O') {
    next_waiting(next);
    return std::nullopt;
  }
  unget_wch(static_cast<wchar_t>(next));
  return Key{KeyCode::Esc};
}

std::optional<Key> decode_character(wint_t ch) {
  switch (ch) {
    case L'\033': return after_escape();
    case L'\n':
    case L'\r': return Key{KeyCode::Enter};
    case L'\t': return Key{KeyCode::Tab};
    case 8:
    case 127: return Key{KeyCode::Backspace};
    default: break;
  }
  if (ch < 32) return std::nullopt;  // other control keys mean nothing here
  if (const auto code = unicode_to_cp437(static_cast<char32_t>(ch))) return Key::character(*code);
  return std::nullopt;  // no code page 437 form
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
    std::fputs(utf8_from_cp437(text).c_str(), stdout);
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
  // newterm, unlike initscr, reports an unusable terminal instead of exiting.
  if (newterm(nullptr, stdout, stdin) == nullptr) {
    throw std::runtime_error("cannot start the terminal (is TERM set to a known terminal type?)");
  }
  cbreak();  // keeps Ctrl+C a SIGINT, which ends the program cleanly
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  idlok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  set_escdelay(kEscDelayMs);
  wtimeout(stdscr, kPollMs);
  curs_set(1);
  add_fallback_keys();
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
      const wchar_t glyph[2] = {static_cast<wchar_t>(cp437_to_unicode(cell.ch)), L'\0'};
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

Key CursesTerminal::read_key() {
  for (;;) {
    if (pending_signal != 0) end_on_signal();
    wint_t code = 0;
    const int rc = wget_wch(stdscr, &code);
    if (rc == ERR) {
      // A timeout, a signal, or a terminal that has gone away.
      if (pending_signal == 0 && input_hung_up()) end_on_signal();
      continue;
    }
    if (rc == KEY_CODE_YES && code == KEY_RESIZE) {
      after_resize();
      continue;
    }
    if (too_small_) {
      ::beep();
      continue;
    }
    const std::optional<Key> key = rc == KEY_CODE_YES ? decode_function_key(code) : decode_character(code);
    if (key) return *key;
    ::beep();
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

}  // namespace kivo::platform
