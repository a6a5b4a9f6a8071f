// A full-screen program on the real terminal, which is put back in order
// however the program ends.
#pragma once

#include <functional>

#include "base/result.h"
#include "term/terminal.h"

namespace kivo::term {

// Runs `program` on a CursesTerminal. When it returns, the terminal ends
// with its last screen standing if `program` returned true, cleared
// otherwise; when it throws, cleared. Done, or why not in words: "cannot
// use this terminal: ..." when there is no usable terminal (nothing is run
// then), or what `program` threw, which no screen showed.
base::Result<> run_full_screen(const std::function<bool(Terminal&)>& program);

}  // namespace kivo::term
