// The real terminal around a full-screen program; see full_screen.h.
#include "term/curses/full_screen.h"

#include <exception>
#include <memory>
#include <string>

#include "term/curses/curses_terminal.h"

namespace kivo::term {

base::Result<> run_full_screen(const std::function<bool(Terminal&)>& program) {
  // Held by pointer so that the constructor can throw inside its own try, while the object lives
  // on for the finish() calls below.
  std::unique_ptr<CursesTerminal> terminal;
  try {
    terminal = std::make_unique<CursesTerminal>();
  } catch (const std::exception& error) {
    return base::Result<>::failed(std::string("cannot use this terminal: ") + error.what());
  }
  bool keep_last_screen = false;
  try {
    keep_last_screen = program(*terminal);
  } catch (const std::exception& error) {
    // Curses ends before the error goes back, so the caller can print the message on the normal
    // screen.
    terminal->finish(false);
    return base::Result<>::failed(error.what());
  }
  terminal->finish(keep_last_screen);
  return base::Result<>::done();
}

}  // namespace kivo::term
