// The 25 x 80 cell buffer; see screen.h.
#include "term/screen.h"

#include <cassert>

#include "text/cp437.h"

namespace kivo::term {

int Screen::index(int line, int col) {
  assert(line >= 1 && line <= kLines && col >= 1 && col <= kColumns);
  return (line - 1) * kColumns + (col - 1);
}

void Screen::clear() {
  cells_.fill(Cell{});
  cursor_line_ = 1;
  cursor_col_ = 1;
}

// Text is cut at the right edge, so five characters at column 79 write two. A start left of column
// 1 drops the whole text.
void Screen::put(int line, int col, std::string_view text, Attr attr) {
  if (line < 1 || line > kLines || col < 1) return;
  for (std::size_t i = 0; i < text.size() && col + static_cast<int>(i) <= kColumns; ++i) {
    Cell& cell = cells_[index(line, col + static_cast<int>(i))];
    cell.ch = static_cast<unsigned char>(text[i]);
    cell.attr = attr;
  }
}

// The count must not be negative, since it is cast to an unsigned size.
void Screen::blank(int line, int col, int count, Attr attr) {
  put(line, col, std::string(static_cast<std::size_t>(count), ' '), attr);
}

// Stops at the right edge, so the result may be shorter than asked: 10 from column 78 gives 3.
std::string Screen::text(int line, int col, int count) const {
  std::string out;
  for (int i = 0; i < count && col + i <= kColumns; ++i) {
    out += static_cast<char>(at(line, col + i).ch);
  }
  return out;
}

char attr_letter(Attr attr) {
  switch (attr) {
    case Attr::Normal: return 'N';
    case Attr::Field: return 'F';
    case Attr::Attention: return 'A';
    case Attr::Emphasis: return 'E';
  }
  return '?';
}

// Gives 25 lines of glyphs, then 25 lines of attribute letters in the same cell order.
std::string Screen::dump() const {
  std::string out;
  for (int line = 1; line <= kLines; ++line) {
    out += text::utf8_from_cp437(line_text(line));
    out += '\n';
  }
  for (int line = 1; line <= kLines; ++line) {
    for (int col = 1; col <= kColumns; ++col) out += attr_letter(at(line, col).attr);
    out += '\n';
  }
  return out;
}

std::string Screen::glyphs() const {
  std::string out;
  for (int line = 1; line <= kLines; ++line) {
    // Trailing spaces go, but an empty line still gives its newline, so line numbers keep their
    // place.
    std::string text = line_text(line);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out += text::utf8_from_cp437(text);
    out += '\n';
  }
  return out;
}

}  // namespace kivo::term
