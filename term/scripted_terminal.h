// A terminal for tests: keys come from a script, every shown screen is kept.
//
// A script is text in which "{NAME}" stands for a special key: {ENTER} {ESC}
// {F1}..{F10} {PGUP} {PGDN} {UP} {DOWN} {LEFT} {RIGHT} {HOME} {END} {BS}
// {DEL} {TAB}; "{{" is a literal "{". Other text is UTF-8 and is typed as its
// code page 437 bytes. When the script runs out, read_key throws
// ScriptExhausted so a test can stop a program that is still waiting.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "term/terminal.h"

namespace kivo::term {

struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("key script exhausted") {}
};

std::vector<Key> parse_keys(std::string_view script);

class ScriptedTerminal : public Terminal {
 public:
  ScriptedTerminal() = default;
  explicit ScriptedTerminal(std::string_view script) { type(script); }

  void type(std::string_view script);
  void type(Key key) { keys_.push_back(key); }

  void show(const Screen& screen) override;
  Key read_key() override;
  void beep() override { ++beeps_; }

  // The screen as last shown.
  const Screen& screen() const { return last_; }
  // The screen as shown just before the k-th key was read (k from 0).
  const Screen& screen_before_key(std::size_t k) const { return before_key_.at(k); }
  std::size_t keys_read() const { return keys_read_; }
  std::size_t keys_left() const { return keys_.size(); }
  std::size_t shows() const { return shows_; }
  int beeps() const { return beeps_; }
  // Runs `action` just before the k-th key (from 0) is handed out, so a
  // test can change the world at an exact point of a script.
  void when_reading(std::size_t k, std::function<void()> action) { actions_[k] = std::move(action); }
  // Keep a copy of the screen before every key (off by default: long
  // scripts would keep thousands of screens).
  void keep_history(bool on) { keep_history_ = on; }

 private:
  std::deque<Key> keys_;
  std::map<std::size_t, std::function<void()>> actions_;
  Screen last_;
  std::vector<Screen> before_key_;
  bool keep_history_ = false;
  std::size_t keys_read_ = 0;
  std::size_t shows_ = 0;
  int beeps_ = 0;
};

}  // namespace kivo::term
