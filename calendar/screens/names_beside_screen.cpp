// The refusal of a name beside the data files; see names_beside_screen.h.
// Laid out as the other start-up refusals: the words at line 6, the data
// folder at line 8, ENTER to end.
#include "calendar/screens/names_beside_screen.h"

#include <string>

#include "term/field.h"

namespace kivo::calendar {

namespace {

constexpr int kMessageLine = 6;
constexpr int kMessageCol = 11;
constexpr int kFolderLine = 8;
constexpr const char* kRemedy = ": move it away. Hit [ENTER]!";

}  // namespace

Step name_beside_refused(Session& session, const folder::OddName& odd, const std::string& folder_shown) {
  term::Screen& screen = session.screen;
  screen.clear();
  // The tools' "not a file" would not fit beside the longest names.
  const std::string message = odd.name + " is " + std::string(odd.kind) + kRemedy;
  screen.put(kMessageLine, kMessageCol, message);
  screen.put(kFolderLine, kMessageCol, folder_shown, term::Attr::Field);
  std::string prompt = "ENTER";
  term::read_field(session.terminal, screen,
                   term::Field{kMessageLine, kMessageCol + static_cast<int>(message.find(prompt)), &prompt,
                               term::Attr::Attention});
  return Step::End;
}

}  // namespace kivo::calendar
