// A directory file of its own for each test, and a way to run the directory
// on a key script and look at the screen and the file afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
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
inline std::string add_script(std::string_view locater, std::string_view name,
                              std::string_view number, std::string_view comment) {
  std::string s = kAdd;
  for (std::string_view field : {locater, name, number, comment}) {
    s += field;
    s += "{ENTER}";
  }
  return s + "{F1}{ESC}";
}

class PhoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    dir_ = std::filesystem::temp_directory_path() /
           ("kivo_phone_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "KIVOPH.DAT").string();
    ASSERT_TRUE(PhoneFile::create_if_missing(path_).ok());
    terminal_.keep_history(true);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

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
  platform::ScriptedTerminal terminal_;
  platform::Screen screen_;
};

// The cp437 text at a position of a screen, as UTF-8.
inline std::string text_of(const platform::Screen& screen, int line, int col, int count) {
  return platform::utf8_from_cp437(screen.text(line, col, count));
}

inline PhoneRecord entry(std::string_view locater, std::string_view name,
                         std::string_view number = "", std::string_view comment = "") {
  return PhoneRecord::make(locater, name, number, comment);
}

}  // namespace kivo::phone::test
