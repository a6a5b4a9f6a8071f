// Bytes to keys; see key_decoder.h.
//
// A control sequence (Esc [) runs through parameter and intermediate bytes to
// a final byte from '@' to '~'; one that no table names is taken whole, so
// that none of its bytes is typed into a field, and refused. Esc O takes one
// more byte. Esc before any other key is Alt with that key, refused whole.
#include "term/key_decoder.h"

#include <algorithm>

#include "text/cp437.h"

namespace kivo::term {
namespace {

constexpr unsigned char kEscape = 0x1B;

struct Builtin {
  const char* sequence;
  Key key;
};

constexpr Key k(KeyCode code) { return Key{code, 0}; }

// xterm (normal and application cursor modes), rxvt, the Linux console
// (whose F1-F5 are Esc [ [ A-E) and vt220 Home/End.
const Builtin kBuiltins[] = {
    {"\033OP", Key::function(1)},   {"\033OQ", Key::function(2)},    {"\033OR", Key::function(3)},
    {"\033OS", Key::function(4)},   {"\033[11~", Key::function(1)},  {"\033[12~", Key::function(2)},
    {"\033[13~", Key::function(3)}, {"\033[14~", Key::function(4)},  {"\033[15~", Key::function(5)},
    {"\033[17~", Key::function(6)}, {"\033[18~", Key::function(7)},  {"\033[19~", Key::function(8)},
    {"\033[20~", Key::function(9)}, {"\033[21~", Key::function(10)}, {"\033[[A", Key::function(1)},
    {"\033[[B", Key::function(2)},  {"\033[[C", Key::function(3)},   {"\033[[D", Key::function(4)},
    {"\033[[E", Key::function(5)},  {"\033[5~", k(KeyCode::PgUp)},   {"\033[6~", k(KeyCode::PgDn)},
    {"\033[A", k(KeyCode::Up)},     {"\033[B", k(KeyCode::Down)},    {"\033[C", k(KeyCode::Right)},
    {"\033[D", k(KeyCode::Left)},   {"\033OA", k(KeyCode::Up)},      {"\033OB", k(KeyCode::Down)},
    {"\033OC", k(KeyCode::Right)},  {"\033OD", k(KeyCode::Left)},    {"\033[H", k(KeyCode::Home)},
    {"\033[F", k(KeyCode::End)},    {"\033OH", k(KeyCode::Home)},    {"\033OF", k(KeyCode::End)},
    {"\033[1~", k(KeyCode::Home)},  {"\033[4~", k(KeyCode::End)},    {"\033[7~", k(KeyCode::Home)},
    {"\033[8~", k(KeyCode::End)},   {"\033[3~", k(KeyCode::Delete)}, {"\033[Z", k(KeyCode::BackTab)},
    {"\033OM", k(KeyCode::Enter)},
};

// The numeric keypad in application mode: Esc O and a letter for each key,
// taken as the character on the key.
constexpr const char* kKeypadLetters = "pqrstuvwxyjklmnoX";
constexpr const char* kKeypadChars = "0123456789*+,-./=";

Decoded key_of(Key key, std::size_t used) { return {Decoded::Kind::Key, key, used}; }
Decoded refused(std::size_t used) { return {Decoded::Kind::Refused, Key{}, used}; }
Decoded incomplete() { return {}; }

bool is_continuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// One UTF-8 character; bytes that are not UTF-8 are refused a byte or a
// broken sequence at a time, as far as it went.
Decoded decode_utf8(std::string_view input, bool complete) {
  const auto lead = static_cast<unsigned char>(input[0]);
  std::size_t length = 0;
  char32_t cp = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return refused(1);
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= input.size()) return complete ? refused(i) : incomplete();
    const auto b = static_cast<unsigned char>(input[i]);
    if (!is_continuation(b) || (i == 1 && (b < low || b > high))) return refused(i);
    cp = (cp << 6) | (b & 0x3Fu);
  }
  if (const auto code = text::unicode_to_cp437(cp)) return key_of(Key::character(*code), length);
  return refused(length);
}

}  // namespace

KeyDecoder::KeyDecoder() {
  for (const Builtin& builtin : kBuiltins) add(builtin.sequence, builtin.key);
  for (int i = 0; kKeypadLetters[i] != '\0'; ++i) {
    const char sequence[] = {'\033', 'O', kKeypadLetters[i], '\0'};
    add(sequence, Key::character(static_cast<unsigned char>(kKeypadChars[i])));
  }
}

void KeyDecoder::add(std::string_view sequence, Key key) {
  if (sequence.size() < 2 || sequence.size() > kMaxSequence || sequence[0] != '\033') return;
  const auto same = [&](const Sequence& s) { return s.bytes == sequence; };
  if (std::none_of(sequences_.begin(), sequences_.end(), same))
    sequences_.push_back({std::string(sequence), key});
}

Decoded KeyDecoder::decode(std::string_view input, bool complete) const {
  if (input.empty()) return incomplete();
  const auto b = static_cast<unsigned char>(input[0]);
  switch (b) {
    case kEscape: return after_escape(input, complete);
    case '\r':
    case '\n': return key_of(k(KeyCode::Enter), 1);
    case '\t': return key_of(k(KeyCode::Tab), 1);
    case 8:
    case 127: return key_of(k(KeyCode::Backspace), 1);
    default: break;
  }
  if (b < 32) return refused(1);  // Ctrl+C, Ctrl+S, Ctrl+\ and the rest name nothing here
  if (b < 0x80) return key_of(Key::character(b), 1);
  return decode_utf8(input, complete);
}

Decoded KeyDecoder::after_escape(std::string_view input, bool complete) const {
  if (input.size() == 1) return complete ? key_of(k(KeyCode::Esc), 1) : incomplete();
  const Sequence* match = nullptr;
  bool longer_possible = false;
  for (const Sequence& s : sequences_) {
    if (input.starts_with(s.bytes)) {
      if (match == nullptr || s.bytes.size() > match->bytes.size()) match = &s;
    } else if (s.bytes.starts_with(input)) {
      longer_possible = true;
    }
  }
  if (match != nullptr && !(longer_possible && !complete)) return key_of(match->key, match->bytes.size());
  if (longer_possible && !complete) return incomplete();

  const auto next = static_cast<unsigned char>(input[1]);
  if (next >= '1' && next <= '9') return key_of(Key::function(next - '0'), 2);
  if (next == '0') return key_of(Key::function(10), 2);
  if (next == kEscape) return key_of(k(KeyCode::Esc), 1);  // the first of two is Esc on its own
  if (next == '[') {
    std::size_t i = 2;
    for (; i < input.size() && i < kMaxSequence; ++i) {
      const auto c = static_cast<unsigned char>(input[i]);
      if (c >= 0x40 && c <= 0x7E) return refused(i + 1);  // the final byte
      if (c < 0x20 || c > 0x3F) return refused(i);        // not part of it: left for the next key
    }
    return complete || i >= kMaxSequence ? refused(i) : incomplete();
  }
  if (next == 'O') {
    if (input.size() == 2) return complete ? refused(2) : incomplete();
    const auto c = static_cast<unsigned char>(input[2]);
    return refused(c >= 0x20 && c <= 0x7E ? 3 : 2);
  }
  // Alt with a key: refuse the key as well, so Alt+x types nothing.
  const Decoded rest = decode(input.substr(1), complete);
  if (rest.kind == Decoded::Kind::Incomplete) return incomplete();
  return refused(1 + rest.used);
}

}  // namespace kivo::term
