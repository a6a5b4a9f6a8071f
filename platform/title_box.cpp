// The title box of the two menus, built once from its UTF-8 picture.
#include "platform/title_box.h"

#include "platform/cp437.h"

namespace kivo::platform {

const std::array<std::string, 6>& title_box_lines() {
  static const std::array<std::string, 6> lines = {
      cp437_from_utf8("▒░░░░░▒▓░▒▒▒▒:::::▒▒▒▒░▓▒░░░░░░▒"),
      cp437_from_utf8("▒     ▒▓░   K I V O   ░▓▒      ▒"),
      cp437_from_utf8("▒     ▒▓░▒▒▒▒:::::▒▒▒▒░▓▒      ▒"),
      cp437_from_utf8("▒") + kNoticeLine1 + cp437_from_utf8("▒"),
      cp437_from_utf8("▒") + kNoticeLine2 + cp437_from_utf8("▒"),
      cp437_from_utf8("▒░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░▒"),
  };
  return lines;
}

}  // namespace kivo::platform
