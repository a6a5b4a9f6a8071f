// The title box of the two menus, built once from its UTF-8 picture.
#include "term/title_box.h"

#include "text/cp437.h"

namespace kivo::term {

const std::array<std::string, 6>& title_box_lines() {
  static const std::array<std::string, 6> lines = {
      text::cp437_from_utf8("▒░░░░░▒▓░▒▒▒▒:::::▒▒▒▒░▓▒░░░░░░▒"),
      text::cp437_from_utf8("▒     ▒▓░   K I V O   ░▓▒      ▒"),
      text::cp437_from_utf8("▒     ▒▓░▒▒▒▒:::::▒▒▒▒░▓▒      ▒"),
      text::cp437_from_utf8("▒") + kNoticeLine1 + text::cp437_from_utf8("▒"),
      text::cp437_from_utf8("▒") + kNoticeLine2 + text::cp437_from_utf8("▒"),
      text::cp437_from_utf8("▒░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░▒"),
  };
  return lines;
}

}  // namespace kivo::term
