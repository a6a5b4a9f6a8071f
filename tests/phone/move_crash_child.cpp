// A child for the move crash test: opens the directory file named on the
// command line and renames JOHN SMITHSON to JACK SMITHSON on the review
// page, which changes the entry's key, then leaves. The test kills it at a
// chosen system call and looks at the file afterwards.
#include <cstdio>

#include "phone/screens/phone.h"
#include "term/field.h"
#include "term/scripted_terminal.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: move_crash_child KIVOPH.DAT\n");
    return 2;
  }
  const std::string script =
      "{ENTER}s{ENTER}" + kivo::text::fit("jack smithson", 30) + "{F1}{ESC}{PGUP}{ENTER}";
  kivo::term::ScriptedTerminal terminal(script);
  kivo::term::Screen screen;
  try {
    kivo::phone::PHONE(terminal, screen, argv[1]);
  } catch (const kivo::term::ScriptExhausted&) {
    return 3;  // the directory did not come back to its menu
  }
  return terminal.keys_left() == 0 ? 0 : 4;
}
