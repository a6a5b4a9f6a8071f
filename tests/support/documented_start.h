// The start as the README gives it, for a folder a test has left (after a
// kill, a failed call, a full disk, a damaged file): kivo-start's
// preparation of the folder under its lock, then kivo's open and start-up
// check on the scripted terminal, and, from the front menu, the directory
// opened. All in-process, on a copy of the folder, so that the caller's
// folder stays as the test left it.
//
// The start is as documented when the calendar reaches its front menu or
// the screen that sends the user to DAYMEND, and the directory its menu or
// the screen that sends the user to TELREP; never a refusal by kivo-start
// and never another screen.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace kivo::testing {

struct DocumentedStart {
  enum class Calendar { FrontMenu, Daymend, Refused, OtherScreen };
  enum class Directory { NotOpened, Menu, Telrep, OtherScreen };
  Calendar calendar = Calendar::OtherScreen;
  Directory directory = Directory::NotOpened;
  std::string said;    // kivo-start's lines, one a line
  std::string screen;  // the text of the last screen that was waited on

  bool as_documented() const {
    const bool calendar_ok = calendar == Calendar::FrontMenu || calendar == Calendar::Daymend;
    const bool directory_ok = directory != Directory::OtherScreen;
    return calendar_ok && directory_ok;
  }
  std::string describe() const;
};

// Starts the calendar on a copy of `dir`; with `open_directory` the
// directory is opened from the front menu too.
DocumentedStart start_as_documented(const std::string& dir, bool open_directory = true);

// The same as a test's assertion: EXPECT_TRUE(starts_as_documented(dir)).
::testing::AssertionResult starts_as_documented(const std::string& dir, bool open_directory = true);

// How many starts of a table reached which screen, for its report. One
// given a name says its figures on standard output when it goes (a static
// one of a table at the end of the test program).
struct StartTally {
  StartTally() = default;
  explicit StartTally(const char* table) : name(table) {}
  ~StartTally();
  StartTally(const StartTally&) = delete;
  StartTally& operator=(const StartTally&) = delete;

  const char* name = nullptr;
  int states = 0;
  int front_menu = 0;
  int daymend = 0;
  int telrep = 0;  // of those that reached the front menu
  int refused = 0;
  int other = 0;
  void add(const DocumentedStart& start);
  std::string str() const;
};

}  // namespace kivo::testing
