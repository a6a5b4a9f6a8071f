// Turning the bytes a terminal sends into keys, with no terminal attached.
//
// The terminal backend reads raw bytes and hands what it holds to decode();
// this unit knows the escape sequences of the usual terminals (and any the
// backend adds from terminfo), UTF-8, and which control bytes mean a key.
// Model: a sequence is either a whole key, something to refuse with a bell
// (an escape sequence nobody named, Alt with a letter, a control key, a
// character code page 437 lacks, bytes that are not UTF-8), or the start of
// one that needs more bytes. Esc is a key only on its own; Esc followed at
// once by a digit is Alt+digit, which stands for F1-F10.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "term/keys.h"

namespace kivo::term {

struct Decoded {
  enum class Kind { Key, Refused, Incomplete };
  Kind kind = Kind::Incomplete;
  Key key{};
  std::size_t used = 0;  // bytes taken from the input (0 when Incomplete)
};

class KeyDecoder {
 public:
  // The sequences of xterm, rxvt, the Linux console and tmux.
  KeyDecoder();
  // Adds a sequence (one that starts with Esc, as terminfo names them);
  // one already known keeps its key.
  void add(std::string_view sequence, Key key);
  // Decodes the first key at the start of `input`. `complete` says that no
  // more bytes are coming soon (the short wait after Esc has passed), so a
  // sequence cut short is taken for what it is. With `complete` and a
  // non-empty input the result always uses at least one byte.
  Decoded decode(std::string_view input, bool complete) const;

  // The longest input decode() may ask to see more of; past it every input
  // decodes to something.
  static constexpr std::size_t kMaxSequence = 32;

 private:
  struct Sequence {
    std::string bytes;
    Key key;
  };
  Decoded after_escape(std::string_view input, bool complete) const;
  std::vector<Sequence> sequences_;
};

}  // namespace kivo::term
