// The scripted terminal of the tests; see scripted_terminal.h.
#include "term/scripted_terminal.h"

#include <map>
#include <string>

#include "text/cp437.h"

namespace kivo::term {

// Turns a script into keys and hands them to the program one read at a time, beside a copy of the
// screen last shown. parse_keys splits the text into typed bytes and named keys, type queues them,
// and read_key takes them from the front. The count of keys read so far picks the action to run,
// so it goes up after the action and not before.
std::vector<Key> parse_keys(std::string_view script) {
  static const std::map<std::string, Key, std::less<>> kNamed = {
      {"ENTER", {KeyCode::Enter, 0}}, {"ESC", {KeyCode::Esc, 0}},   {"F1", Key::function(1)},
      {"F2", Key::function(2)},       {"F3", Key::function(3)},     {"F4", Key::function(4)},
      {"F5", Key::function(5)},       {"F6", Key::function(6)},     {"F7", Key::function(7)},
      {"F8", Key::function(8)},       {"F9", Key::function(9)},     {"F10", Key::function(10)},
      {"PGUP", {KeyCode::PgUp, 0}},   {"PGDN", {KeyCode::PgDn, 0}}, {"UP", {KeyCode::Up, 0}},
      {"DOWN", {KeyCode::Down, 0}},   {"LEFT", {KeyCode::Left, 0}}, {"RIGHT", {KeyCode::Right, 0}},
      {"HOME", {KeyCode::Home, 0}},   {"END", {KeyCode::End, 0}},   {"BS", {KeyCode::Backspace, 0}},
      {"DEL", {KeyCode::Delete, 0}},  {"TAB", {KeyCode::Tab, 0}},   {"BTAB", {KeyCode::BackTab, 0}},
  };
  std::vector<Key> keys;
  std::string text;
  // UTF-8 text is gathered and converted in one go, since a character may span several bytes. It
  // has to be flushed before a named key is added, or the keys would change their order.
  const auto flush_text = [&] {
    for (const char c : text::cp437_from_utf8(text))
      keys.push_back(Key::character(static_cast<unsigned char>(c)));
    text.clear();
  };
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] != '{') {
      text += script[i];
      continue;
    }
    if (i + 1 < script.size() && script[i + 1] == '{') {
      text += '{';
      ++i;
      continue;
    }
    const auto close = script.find('}', i);
    if (close == std::string_view::npos) throw std::invalid_argument("unclosed { in key script");
    const auto name = script.substr(i + 1, close - i - 1);
    const auto it = kNamed.find(name);
    if (it == kNamed.end()) throw std::invalid_argument("unknown key {" + std::string(name) + "}");
    flush_text();
    keys.push_back(it->second);
    i = close;
  }
  flush_text();
  return keys;
}

void ScriptedTerminal::type(std::string_view script) {
  for (const Key key : parse_keys(script)) keys_.push_back(key);
}

void ScriptedTerminal::show(const Screen& screen) {
  last_ = screen;
  ++shows_;
}

Key ScriptedTerminal::read_key() {
  // Saved ahead of the empty check, so the read that throws leaves a copy too: with history on and
  // 13 keys read, entry 13 is the screen left waiting.
  if (keep_history_) before_key_.push_back(last_);
  if (keys_.empty()) throw ScriptExhausted();
  if (const auto action = actions_.find(keys_read_); action != actions_.end()) action->second();
  const Key key = keys_.front();
  keys_.pop_front();
  ++keys_read_;
  return key;
}

}  // namespace kivo::term
