// The key decoder on the bytes terminals send: named sequences, Esc alone,
// Alt+digit, sequences nobody named (refused whole), control keys, UTF-8
// that code page 437 has, lacks, or that is not UTF-8 at all, and sequences
// cut short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/key_decoder.h"

namespace kivo::term {
namespace {

using Kind = Decoded::Kind;

// Decodes the whole input as the terminal does when no more bytes come:
// each result in turn, a refusal written as "bell".
std::vector<std::string> decode_all(const KeyDecoder& decoder, std::string input) {
  std::vector<std::string> out;
  while (!input.empty()) {
    const Decoded d = decoder.decode(input, true);
    EXPECT_GE(d.used, 1u);
    EXPECT_LE(d.used, input.size());
    if (d.used == 0 || d.used > input.size()) break;
    if (d.kind == Kind::Refused) {
      out.push_back("bell");
    } else if (d.key.code == KeyCode::Char) {
      out.push_back("'" + std::string(1, static_cast<char>(d.key.ch)) + "'");
    } else if (d.key.code >= KeyCode::F1 && d.key.code <= KeyCode::F10) {
      out.push_back("F" + std::to_string(static_cast<int>(d.key.code) - static_cast<int>(KeyCode::F1) + 1));
    } else {
      static const char* const names[] = {
          "Char", "Enter", "Esc", "F1",   "F2",   "F3",    "F4",   "F5",  "F6", "F7",  "F8",  "F9",     "F10",
          "PgUp", "PgDn",  "Up",  "Down", "Left", "Right", "Home", "End", "Bs", "Del", "Tab", "BackTab"};
      out.push_back(names[static_cast<int>(d.key.code)]);
    }
    input.erase(0, d.used);
  }
  return out;
}

struct SequenceCase {
  const char* id;
  std::string bytes;
  std::vector<std::string> keys;
};

TEST(KeyDecoder, SequencesTable) {
  const SequenceCase cases[] = {
      {"esc_alone", "\x1b", {"Esc"}},
      {"two_escs", "\x1b\x1b", {"Esc", "Esc"}},
      {"f1_ss3", "\x1bOP", {"F1"}},
      {"f1_vt", "\x1b[11~", {"F1"}},
      {"f5_linux", "\x1b[[E", {"F5"}},
      {"f10", "\x1b[21~", {"F10"}},
      {"alt_digits",
       "\x1b"
       "1\x1b"
       "9\x1b"
       "0",
       {"F1", "F9", "F10"}},
      {"paging", "\x1b[5~\x1b[6~", {"PgUp", "PgDn"}},
      {"arrows_both_modes", "\x1b[A\x1bOB\x1b[C\x1bOD", {"Up", "Down", "Right", "Left"}},
      {"home_end", "\x1b[H\x1b[4~\x1bOF\x1b[1~", {"Home", "End", "End", "Home"}},
      {"delete_backtab", "\x1b[3~\x1b[Z", {"Del", "BackTab"}},
      {"keypad_application", "\x1bOq\x1bOM", {"'1'", "Enter"}},
      {"alt_letter", "\x1bx", {"bell"}},
      {"alt_letter_then_typing", "\x1bxab", {"bell", "'a'", "'b'"}},
      {"alt_enter", "\x1b\r", {"bell"}},
      {"alt_utf8", "\x1b\xc3\xbc", {"bell"}},
      {"unknown_csi", "\x1b[1;5Aq", {"bell", "'q'"}},
      {"unknown_csi_long_params", "\x1b[99;99;99;99m", {"bell"}},
      {"unknown_ss3", "\x1bOz", {"bell"}},
      {"csi_cut_short", "\x1b[12", {"bell"}},
      {"csi_broken_by_control", "\x1b[1\r", {"bell", "Enter"}},
      {"ss3_alone", "\x1bO", {"bell"}},
      {"control_keys", "\x03\x1c\x13\x11\x1a", {"bell", "bell", "bell", "bell", "bell"}},
      {"enter_tab_backspace", "\r\n\t\x08\x7f", {"Enter", "Enter", "Tab", "Bs", "Bs"}},
      {"ascii", "A- x", {"'A'", "'-'", "' '", "'x'"}},
      {"cp437_from_utf8", "\xc3\xbc\xc2\xbd", {"'\x81'", "'\xab'"}},
      {"no_cp437_form", "\xe2\x82\xac\xf0\x9f\x98\x80\xe4\xb8\xad", {"bell", "bell", "bell"}},
      {"stray_continuation", "\x80z", {"bell", "'z'"}},
      {"lead_without_rest", "\xc3z", {"bell", "'z'"}},
      {"overlong_and_surrogate", "\xc0\xaf\xed\xa0\x80", {"bell", "bell", "bell", "bell", "bell"}},
      {"cut_at_end", "a\xe2\x82", {"'a'", "bell"}},
      {"nul_and_ff", std::string("\0\xff", 2), {"bell", "bell"}},
  };
  const KeyDecoder decoder;
  for (const SequenceCase& c : cases) EXPECT_EQ(decode_all(decoder, c.bytes), c.keys) << c.id;
}

// While more bytes may come, the start of a sequence waits for them, and a
// whole one does not.
TEST(KeyDecoder, WaitsOnlyForSequencesThatCanGoOn) {
  const KeyDecoder decoder;
  for (const char* prefix : {"\x1b", "\x1b[", "\x1bO", "\x1b[1", "\x1b[[", "\xe2\x82", "\xf0\x9f\x98"}) {
    EXPECT_EQ(decoder.decode(prefix, false).kind, Kind::Incomplete) << prefix;
    EXPECT_EQ(decoder.decode(prefix, false).used, 0u) << prefix;
  }
  EXPECT_EQ(decoder.decode("\x1bOP", false).key, Key::function(1));
  EXPECT_EQ(decoder
                .decode("\x1b"
                        "5",
                        false)
                .key,
            Key::function(5));
  EXPECT_EQ(decoder.decode("\x1bx", false).kind, Kind::Refused);
  EXPECT_EQ(decoder.decode("\x1bx", false).used, 2u);
  // However long, a control sequence never waits past the limit.
  const std::string endless = "\x1b[" + std::string(KeyDecoder::kMaxSequence, '1');
  const Decoded d = decoder.decode(endless, false);
  EXPECT_EQ(d.kind, Kind::Refused);
  EXPECT_EQ(d.used, KeyDecoder::kMaxSequence);
}

TEST(KeyDecoder, TerminfoSequencesAreAddedButNeverReplaceKnownOnes) {
  KeyDecoder decoder;
  EXPECT_EQ(decoder.decode("\x1b[M~", true).kind, Kind::Refused);
  decoder.add("\x1b[M~", Key::function(3));
  decoder.add("\x1bOP", Key{KeyCode::PgDn});  // F1 stays F1
  decoder.add("x", Key{KeyCode::PgDn});       // not a sequence: ignored
  EXPECT_EQ(decoder.decode("\x1b[M~", true).key, Key::function(3));
  EXPECT_EQ(decoder.decode("\x1bOP", true).key, Key::function(1));
  EXPECT_EQ(decoder.decode("x", true).key, Key::character('x'));
}

}  // namespace
}  // namespace kivo::term
