// The telephone directory, a module of its own that the main program calls
// by the name PHONE.
#pragma once

#include <string>

#include "folder/data_folder.h"
#include "term/screen.h"
#include "term/terminal.h"

namespace kivo::phone {

// Opens the directory file at `path` for update, runs the directory's menu
// until the user leaves it, closes the file and clears the screen. When the
// file cannot be opened it shows why (the damaged-file screen, or what the
// disk puts in the way) instead and creates nothing. Always returns 0.
int PHONE(term::Terminal& terminal, term::Screen& screen,
          const std::string& path = folder::kDirectoryFileName);

}  // namespace kivo::phone
