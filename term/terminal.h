// The terminal as every screen sees it: show a whole screen, read a key.
//
// The curses backend and the scripted backend of the tests implement it, so
// no screen depends on a real terminal.
#pragma once

#include "term/keys.h"
#include "term/screen.h"

namespace kivo::term {

class Terminal {
 public:
  virtual ~Terminal() = default;
  // Makes the terminal show `screen`, its cursor included.
  virtual void show(const Screen& screen) = 0;
  // Waits for the next key.
  virtual Key read_key() = 0;
  // Sounds the bell for a refused keystroke.
  virtual void beep() {}
};

}  // namespace kivo::term
