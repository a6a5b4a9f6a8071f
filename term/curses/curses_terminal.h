// The real terminal: ncursesw beneath the Terminal interface.
//
// Cells are drawn as the Unicode glyphs of their code page 437 bytes, typed
// the keyboard's raw bytes go through the KeyDecoder (its own table and
// terminfo's key names), which makes code page 437 characters and keys of
// them. Ctrl+C, Ctrl+\ and Ctrl+S are keys like any other (refused with a
// bell), Ctrl+Z suspends. Only cells that changed since the last show are
// written. The terminal is put back in order on every way out: finish(), the
// destructor, a terminating exception, and SIGTERM, SIGHUP, SIGQUIT or SIGINT
// sent by kill (which end the program with status 0 at the next key read).
// This is the only unit that includes curses.
#pragma once

#include <exception>
#include <string>

#include "term/key_decoder.h"
#include "term/screen.h"
#include "term/terminal.h"

namespace kivo::term {

class CursesTerminal : public Terminal {
 public:
  // Chooses a UTF-8 locale and starts curses; throws std::runtime_error when
  // the terminal cannot be used (no TERM, unknown terminal type).
  CursesTerminal();
  ~CursesTerminal() override;
  CursesTerminal(const CursesTerminal&) = delete;
  CursesTerminal& operator=(const CursesTerminal&) = delete;

  void show(const Screen& screen) override;
  Key read_key() override;
  void beep() override;

  // Ends curses. keep_last_screen=false: the terminal is left cleared.
  // keep_last_screen=true: after leaving curses (and any alternate screen)
  // the last shown screen is drawn again on the normal screen and the cursor
  // put below it, so it stays visible after the program has ended.
  void finish(bool keep_last_screen);

 private:
  bool fits() const;
  void repaint_all();
  void paint();
  void show_too_small();
  void after_resize();
  void take_input(int byte);
  [[noreturn]] void end_on_signal();

  Screen wanted_;  // what the program last asked to show
  Screen drawn_;   // what stands on the terminal now
  KeyDecoder decoder_;
  std::string pending_;  // bytes read and not yet made a key
  bool drawn_valid_ = false;
  bool too_small_ = false;
  bool finished_ = false;
  std::terminate_handler previous_terminate_ = nullptr;
};

}  // namespace kivo::term
