// One key type for everything the keyboard can send, decoded in one place
// (the terminal backend), and the key numbers the screens act on.
#pragma once

#include <cstdint>

namespace kivo::term {

enum class KeyCode : std::uint8_t {
  Char,  // a character; Key::ch holds its code page 437 byte
  Enter,
  Esc,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  PgUp,
  PgDn,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  Backspace,
  Delete,
  Tab,
  BackTab,
};

struct Key {
  KeyCode code = KeyCode::Char;
  unsigned char ch = 0;
  bool operator==(const Key&) const = default;

  static constexpr Key character(unsigned char c) { return {KeyCode::Char, c}; }
  static constexpr Key function(int n) {
    return {static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + n - 1), 0};
  }
};

// Key numbers set by every read: Esc 0, F1-F10 1-10, PgUp 53, PgDn 54.
// Enter's number equals none of them.
inline constexpr int kKeyEsc = 0;
inline constexpr int kKeyF1 = 1;
inline constexpr int kKeyF2 = 2;
inline constexpr int kKeyF3 = 3;
inline constexpr int kKeyF4 = 4;
inline constexpr int kKeyF5 = 5;
inline constexpr int kKeyF6 = 6;
inline constexpr int kKeyF7 = 7;
inline constexpr int kKeyF8 = 8;
inline constexpr int kKeyF9 = 9;
inline constexpr int kKeyF10 = 10;
inline constexpr int kKeyPgUp = 53;
inline constexpr int kKeyPgDn = 54;
inline constexpr int kKeyEnter = 13;

// Whether the key ends a field or form read (Enter ends only a field read
// and a single-field form read).
bool ends_read(Key key);
// The key number of a key that ends a read.
int key_number(Key key);

}  // namespace kivo::term
