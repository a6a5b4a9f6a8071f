// A directory file of its own for each test, and a way to run the directory
// on a key script and look at the screen and the file afterwards.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "phone/phone_file.h"
#include "phone/screens/phone.h"
#include "term/field.h"
#include "term/scripted_terminal.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "text/cp437.h"

namespace kivo::phone {

// A record in a failure message: its four fields as text, trailing spaces dropped.
inline void PrintTo(const PhoneRecord& r, std::ostream* os) {
  *os << "{key \"" << text::trim_right(r.key) << "\", name \"" << text::trim_right(r.name) << "\", number \""
      << text::trim_right(r.number) << "\", comment \"" << text::trim_right(r.comment) << "\"}";
}

namespace test {

// Key scripts of the menu, from the arrow on its first entry.
inline constexpr const char* kReview = "{ENTER}";
inline constexpr const char* kAdd = "{PGDN}{ENTER}";
inline constexpr const char* kLeave = "{PGUP}{ENTER}";

// The script that adds one entry from the menu and comes back to it.
inline std::string add_script(std::string_view locater, std::string_view name, std::string_view number,
                              std::string_view comment) {
  std::string s = kAdd;
  for (std::string_view field : {locater, name, number, comment}) {
    s += field;
    s += "{ENTER}";
  }
  return s + "{F1}{ESC}";
}

// A scripted terminal that runs hooks just before it hands out the keys
// with given indexes, so a test can break the file in the middle of a run.
class HookedTerminal : public term::ScriptedTerminal {
 public:
  void at_key(std::size_t index, std::function<void()> hook) { hooks_[index] = std::move(hook); }
  term::Key read_key() override {
    const auto it = hooks_.find(keys_read());
    if (it != hooks_.end()) {
      const auto hook = std::move(it->second);
      hooks_.erase(it);
      hook();
    }
    return ScriptedTerminal::read_key();
  }

 private:
  std::map<std::size_t, std::function<void()>> hooks_;
};

class PhoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    path_ = dir_.file("KIVOPH.DAT");
    ASSERT_TRUE(PhoneFile::create_if_missing(path_).ok());
    terminal_.keep_history(true);
  }
  void TearDown() override { unblock_writes(); }

  void seed(const std::vector<PhoneRecord>& records) {
    PhoneFile file(path_);
    ASSERT_TRUE(file.open().ok());
    for (const PhoneRecord& record : records) ASSERT_TRUE(file.write(record).ok());
    file.close();
  }

  // Every record of the file in key order.
  std::vector<PhoneRecord> records() {
    std::vector<PhoneRecord> out;
    PhoneFile file(path_);
    EXPECT_TRUE(file.open().ok());
    for (PhoneRecord r = file.find_at_or_after(std::string(kKeyWidth, ' ')); r.found();
         r = file.read_next()) {
      out.push_back(r);
    }
    file.close();
    return out;
  }

  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const PhoneRecord& r : records()) out.push_back(std::string(text::trim_right(r.name)));
    return out;
  }

  // Types `script` into the directory. True when the directory returned,
  // false when it was still waiting for a key as the script ran out (its
  // screen is then the one it waits on).
  bool run(std::string_view script) {
    terminal_.type(script);
    try {
      EXPECT_EQ(PHONE(terminal_, screen_, path_), 0);
      return true;
    } catch (const term::ScriptExhausted&) {
      return false;
    }
  }

  const term::Screen& shown() const { return terminal_.screen(); }
  // The screen the directory waited on once the keys of `prefix` (the start
  // of the script typed) had been read.
  const term::Screen& after(std::string_view prefix) const {
    return terminal_.screen_before_key(term::parse_keys(prefix).size());
  }
  // The cp437 text at a position of the screen shown last, as UTF-8.
  std::string text_at(int line, int col, int count) const {
    return text::utf8_from_cp437(shown().text(line, col, count));
  }
  term::Attr attr_at(int line, int col) const { return shown().at(line, col).attr; }

  kivo::testing::TempDir dir_;
  std::string path_;
  // From the key after `prefix` on, every write to a file fails for real
  // (EFBIG, as on a full disk) while reads go on working: the file size
  // limit drops to 0.
  void block_writes_after(std::string_view prefix) {
    terminal_.at_key(term::parse_keys(prefix).size(), [this] { block_writes(); });
  }
  void unblock_writes_after(std::string_view prefix) {
    terminal_.at_key(term::parse_keys(prefix).size(), [this] { unblock_writes(); });
  }
  void block_writes() {
    if (blocked_) return;
    blocked_.emplace(0);
    ASSERT_TRUE(blocked_->ok());
  }
  void unblock_writes() { blocked_.reset(); }

  HookedTerminal terminal_;
  term::Screen screen_;
  std::optional<kivo::testing::FileSizeLimit> blocked_;
};

// The cp437 text at a position of a screen, as UTF-8.
inline std::string text_of(const term::Screen& screen, int line, int col, int count) {
  return text::utf8_from_cp437(screen.text(line, col, count));
}

inline PhoneRecord entry(std::string_view locater, std::string_view name, std::string_view number = "",
                         std::string_view comment = "") {
  return PhoneRecord::make(locater, name, number, comment);
}

}  // namespace test
}  // namespace kivo::phone
