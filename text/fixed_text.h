// Fixed-width text: the widths that are part of a record or a screen.
//
// A field of a record or a line of a screen has a width that is its
// contract, not its content's. `fit` is the one place text is padded with
// spaces or cut to a width; FixedText<N> holds exactly N bytes and fits
// whatever is assigned to it, so a record field of the wrong width cannot
// be written by accident. Trailing spaces are part of the text; trim_right
// takes them away for display and comparison.
#pragma once

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace kivo::text {

// `text` cut or padded with spaces to `width` bytes.
std::string fit(std::string_view text, std::size_t width);
// Whether every byte is a space (an empty text counts as blank).
bool is_blank(std::string_view text);
// `text` with its trailing spaces removed.
std::string_view trim_right(std::string_view text);
// Whether a byte is one of the digits 0 to 9 (and nothing else: no locale).
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

template <std::size_t N>
class FixedText {
 public:
  static constexpr std::size_t kWidth = N;

  FixedText() : text_(N, ' ') {}
  explicit FixedText(std::string_view text) : text_(fit(text, N)) {}
  // In place: the buffer is kept.
  FixedText& operator=(std::string_view text) {
    text_.assign(text.substr(0, std::min(text.size(), N)));
    text_.resize(N, ' ');
    return *this;
  }

  const std::string& str() const { return text_; }
  operator const std::string&() const { return text_; }
  operator std::string_view() const { return text_; }
  char operator[](std::size_t i) const { return text_[i]; }
  std::string_view trimmed() const { return trim_right(text_); }
  bool blank() const { return is_blank(text_); }

  // The bytes for the field editor, which types over them and never
  // changes their length.
  std::string* editable() { return &text_; }

  bool operator==(const FixedText&) const = default;
  friend bool operator==(const FixedText& a, std::string_view b) { return a.text_ == b; }
  friend std::ostream& operator<<(std::ostream& os, const FixedText& t) {
    return os << '"' << t.text_ << '"';
  }

 private:
  std::string text_;
};

}  // namespace kivo::text
