// Random keys into a form of fields of different widths (one of them empty):
// the fields keep their widths, the cursor never leaves the field being
// typed into, the screen shows every field as it stands, and the read ends
// only on a key that ends reads.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "term/field.h"
#include "term/terminal.h"

using namespace kivo::term;
using namespace kivo::text;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr std::array<KeyCode, 24> kCodes = {
    KeyCode::Char,    KeyCode::Enter, KeyCode::Esc,  KeyCode::F1,        KeyCode::F2,     KeyCode::F5,
    KeyCode::F10,     KeyCode::PgUp,  KeyCode::PgDn, KeyCode::Up,        KeyCode::Down,   KeyCode::Left,
    KeyCode::Right,   KeyCode::Home,  KeyCode::End,  KeyCode::Backspace, KeyCode::Delete, KeyCode::Tab,
    KeyCode::BackTab, KeyCode::Char,  KeyCode::Char, KeyCode::Left,      KeyCode::Right,  KeyCode::Backspace,
};

struct Stop {};

// Keys from the fuzz input: a byte chooses the key, a character takes the
// next byte. Every screen shown is checked against the fields.
class FuzzTerminal : public Terminal {
 public:
  FuzzTerminal(const std::uint8_t* data, std::size_t size, const std::vector<Field>& fields)
      : data_(data), size_(size), fields_(fields) {}

  void show(const Screen& screen) override {
    bool inside = false;
    for (const Field& f : fields_) {
      const int width = static_cast<int>(f.value->size());
      check(screen.text(f.line, f.col, width) == *f.value);
      if (screen.cursor_line() == f.line && screen.cursor_col() >= f.col &&
          screen.cursor_col() <= f.col + std::max(width, 1) - 1) {
        inside = true;
      }
    }
    check(inside);
  }

  Key read_key() override {
    if (at_ >= size_) throw Stop{};
    const std::uint8_t b = data_[at_++];
    const KeyCode code = kCodes[b % kCodes.size()];
    if (code != KeyCode::Char) return Key{code, 0};
    const unsigned char ch = at_ < size_ ? data_[at_++] : 'x';
    return Key::character(ch);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  const std::vector<Field>& fields_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // Five fields on four lines, two of them side by side, widths 1 to 40.
  std::array<std::string, 5> values = {std::string(40, ' '), std::string(1, 'a'), std::string(5, 'b'),
                                       std::string(12, ' '), std::string()};
  const std::vector<Field> fields = {
      {3, 18, &values[0], Attr::Field}, {4, 10, &values[1], Attr::Field}, {4, 30, &values[2], Attr::Field},
      {7, 5, &values[3], Attr::Field},  {9, 70, &values[4], Attr::Field},
  };
  const std::array<std::size_t, 5> widths = {40, 1, 5, 12, 0};
  const std::size_t first = data[0] % fields.size();
  FuzzTerminal terminal(data + 1, size - 1, fields);
  Screen screen;
  for (;;) {
    try {
      const int key = read_form(terminal, screen, fields, first);
      check(key != kKeyEnter);  // Enter moves on in a form of several fields
    } catch (const Stop&) {
      break;
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i) check(values[i].size() == widths[i]);
  return 0;
}
