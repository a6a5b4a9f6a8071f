// The 25 x 80 cell buffer every screen draws into.
//
// A cell holds one code page 437 byte and one of four attributes. Lines and
// columns are counted from 1, as the screens are laid out. Text that runs past
// column 80 is cut there: nothing wraps and nothing ever scrolls, line 25
// included. The buffer also carries where the terminal cursor should stand.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kivo::term {

enum class Attr : std::uint8_t { Normal, Field, Attention, Emphasis };

struct Cell {
  unsigned char ch = ' ';
  Attr attr = Attr::Normal;
  bool operator==(const Cell&) const = default;
};

inline constexpr int kLines = 25;
inline constexpr int kColumns = 80;

class Screen {
 public:
  Screen() { clear(); }

  void clear();
  // Shows cp437 bytes from (line, col); cut at column 80.
  void put(int line, int col, std::string_view text, Attr attr = Attr::Normal);
  // Shows `count` spaces from (line, col).
  void blank(int line, int col, int count, Attr attr = Attr::Normal);
  void blank_line(int line) { blank(line, 1, kColumns); }

  const Cell& at(int line, int col) const { return cells_[index(line, col)]; }
  Cell& at(int line, int col) { return cells_[index(line, col)]; }
  // The cp437 bytes of `count` cells from (line, col).
  std::string text(int line, int col, int count) const;
  std::string line_text(int line) const { return text(line, 1, kColumns); }

  void set_cursor(int line, int col) {
    cursor_line_ = line;
    cursor_col_ = col;
  }
  int cursor_line() const { return cursor_line_; }
  int cursor_col() const { return cursor_col_; }

  // 25 lines of glyphs (UTF-8) then 25 lines of attribute letters
  // (N normal, F field, A attention, E emphasis): the form of golden files.
  std::string dump() const;
  // Only the 25 glyph lines, each cut of trailing spaces.
  std::string glyphs() const;

  bool operator==(const Screen&) const = default;

 private:
  static int index(int line, int col);
  std::array<Cell, static_cast<std::size_t>(kLines) * kColumns> cells_{};
  int cursor_line_ = 1;
  int cursor_col_ = 1;
};

char attr_letter(Attr attr);

}  // namespace kivo::term
