// Key numbers of the keys that end a read.
#include "term/keys.h"

namespace kivo::term {

// Goes by the key code alone. The range test relies on F1 to F10 standing together and in order in
// KeyCode.
bool ends_read(Key key) {
  switch (key.code) {
    case KeyCode::Enter:
    case KeyCode::Esc:
    case KeyCode::PgUp:
    case KeyCode::PgDn: return true;
    default: return key.code >= KeyCode::F1 && key.code <= KeyCode::F10;
  }
}

int key_number(Key key) {
  switch (key.code) {
    case KeyCode::Esc: return kKeyEsc;
    case KeyCode::PgUp: return kKeyPgUp;
    case KeyCode::PgDn: return kKeyPgDn;
    case KeyCode::Enter: return kKeyEnter;
    default:
      if (key.code >= KeyCode::F1 && key.code <= KeyCode::F10) {
        // F3 stands two places after F1, so it gives 1 + 2 = 3.
        return kKeyF1 + (static_cast<int>(key.code) - static_cast<int>(KeyCode::F1));
      }
      // Reached only by keys for which ends_read() is false.
      return kKeyEnter;
  }
}

}  // namespace kivo::term
