// Field and form editing; see field.h.
//
// Typing overtypes within the field's width; Left, Right, Home and End move;
// Backspace and Delete close the text up and leave a space at the end. In a
// form Up and Down move to the start of the field on the line above or
// below (the one nearest in column, wrapping at the top and bottom), Enter
// and Tab to the start of the next field in form order, as on a paper form.
#include "term/field.h"

#include <algorithm>
#include <cstdlib>

namespace kivo::term {

void show_field(Screen& screen, const Field& field) {
  screen.put(field.line, field.col, *field.value, field.attr);
}

int read_field(Terminal& terminal, Screen& screen, const Field& field) {
  return read_form(terminal, screen, std::span<const Field>(&field, 1), 0);
}

namespace {

// The field on the nearest line above (`down` false) or below the field
// `from`, nearest in column; past the last line it wraps to the first.
std::size_t field_vertically(std::span<const Field> fields, std::size_t from, bool down) {
  const Field& here = fields[from];
  const auto distance = [&](const Field& f) {
    int lines = down ? f.line - here.line : here.line - f.line;
    if (lines <= 0) lines += 1000;  // wrapped round
    return lines;
  };
  std::size_t best = from;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].line == here.line) continue;
    const Field& f = fields[i];
    const Field& b = fields[best];
    if (best == from || distance(f) < distance(b) ||
        (distance(f) == distance(b) && std::abs(f.col - here.col) < std::abs(b.col - here.col))) {
      best = i;
    }
  }
  return best;
}

}  // namespace

int read_form(Terminal& terminal, Screen& screen, std::span<const Field> fields, std::size_t first) {
  for (const Field& field : fields) show_field(screen, field);
  if (fields.empty()) {
    for (;;) {
      terminal.show(screen);
      const Key key = terminal.read_key();
      if (ends_read(key)) return key_number(key);
    }
  }
  std::size_t current = std::min(first, fields.size() - 1);
  std::size_t pos = 0;
  const auto width = [&](std::size_t f) { return fields[f].value->size(); };
  const auto last_pos = [&](std::size_t f) { return width(f) == 0 ? 0 : width(f) - 1; };
  const auto next_field = [&](std::size_t by) { current = (current + by) % fields.size(); };

  for (;;) {
    const Field& field = fields[current];
    std::string& value = *field.value;
    screen.set_cursor(field.line, field.col + static_cast<int>(pos));
    terminal.show(screen);
    const Key key = terminal.read_key();
    switch (key.code) {
      case KeyCode::Char:
        if (!value.empty()) {
          value[pos] = static_cast<char>(key.ch);
          if (pos < last_pos(current)) ++pos;
        }
        break;
      case KeyCode::Left:
        if (pos > 0) --pos;
        break;
      case KeyCode::Right:
        if (pos < last_pos(current)) ++pos;
        break;
      case KeyCode::Home: pos = 0; break;
      case KeyCode::End: pos = std::min(text::trim_right(value).size(), last_pos(current)); break;
      case KeyCode::Backspace:
        if (pos > 0) {
          --pos;
          value.erase(pos, 1);
          value.push_back(' ');
        }
        break;
      case KeyCode::Delete:
        if (!value.empty()) {
          value.erase(pos, 1);
          value.push_back(' ');
        }
        break;
      case KeyCode::Up:
      case KeyCode::Down:
        current = field_vertically(fields, current, key.code == KeyCode::Down);
        pos = 0;
        break;
      case KeyCode::BackTab:
        next_field(fields.size() - 1);
        pos = 0;
        break;
      case KeyCode::Tab:
        next_field(1);
        pos = 0;
        break;
      case KeyCode::Enter:
        if (fields.size() == 1) return kKeyEnter;
        next_field(1);
        pos = 0;
        break;
      default:
        if (ends_read(key)) return key_number(key);
        break;
    }
    show_field(screen, field);
  }
}

}  // namespace kivo::term
