// A directory file of its own for each test, and a way to run the directory
// on a key script and look at the screen and the file afterwards.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "phone/phone.h"
#include "phone/phone_file.h"
#include "platform/cp437.h"
#include "platform/field.h"
#include "platform/scripted_terminal.h"

namespace kivo::phone::test {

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
class HookedTerminal : public platform::ScriptedTerminal {
 public:
  void at_key(std::size_t index, std::function<void()> hook) { hooks_[index] = std::move(hook); }
  platform::Key read_key() override {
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
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    dir_ = std::filesystem::temp_directory_path() / ("kivo_phone_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "KIVOPH.DAT").string();
    ASSERT_TRUE(PhoneFile::create_if_missing(path_).ok());
    terminal_.keep_history(true);
  }
  void TearDown() override {
    unblock_writes();
    std::filesystem::remove_all(dir_);
  }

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
    for (const PhoneRecord& r : records()) out.push_back(std::string(platform::trim_right(r.name)));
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
    } catch (const platform::ScriptExhausted&) {
      return false;
    }
  }

  const platform::Screen& shown() const { return terminal_.screen(); }
  // The screen the directory waited on once the keys of `prefix` (the start
  // of the script typed) had been read.
  const platform::Screen& after(std::string_view prefix) const {
    return terminal_.screen_before_key(platform::parse_keys(prefix).size());
  }
  // The cp437 text at a position of the screen shown last, as UTF-8.
  std::string text_at(int line, int col, int count) const {
    return platform::utf8_from_cp437(shown().text(line, col, count));
  }
  platform::Attr attr_at(int line, int col) const { return shown().at(line, col).attr; }

  std::filesystem::path dir_;
  std::string path_;
  // From the key after `prefix` on, every write to a file fails for real
  // (EFBIG, as on a full disk) while reads go on working: the file size
  // limit drops to 0.
  void block_writes_after(std::string_view prefix) {
    terminal_.at_key(platform::parse_keys(prefix).size(), [this] { block_writes(); });
  }
  void unblock_writes_after(std::string_view prefix) {
    terminal_.at_key(platform::parse_keys(prefix).size(), [this] { unblock_writes(); });
  }
  void block_writes() {
    if (blocked_) return;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit_), 0);
    saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = saved_limit_;
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    blocked_ = true;
  }
  void unblock_writes() {
    if (!blocked_) return;
    ::setrlimit(RLIMIT_FSIZE, &saved_limit_);
    std::signal(SIGXFSZ, saved_handler_);
    blocked_ = false;
  }

  HookedTerminal terminal_;
  platform::Screen screen_;
  bool blocked_ = false;
  rlimit saved_limit_{};
  void (*saved_handler_)(int) = SIG_DFL;
};

// The cp437 text at a position of a screen, as UTF-8.
inline std::string text_of(const platform::Screen& screen, int line, int col, int count) {
  return platform::utf8_from_cp437(screen.text(line, col, count));
}

inline PhoneRecord entry(std::string_view locater, std::string_view name, std::string_view number = "",
                         std::string_view comment = "") {
  return PhoneRecord::make(locater, name, number, comment);
}

}  // namespace kivo::phone::test
