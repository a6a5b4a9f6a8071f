// The hand-off from the calendar's front menu to the directory and back:
// the banner, one data file open at a time, and both files intact after.
#include <gtest/gtest.h>

#include <vector>

#include "calendar/data_files.h"
#include "calendar/screens/session.h"
#include "tests/support/phone_fixture.h"
#include "tests/support/program_run.h"

namespace kivo::phone::test {
namespace {

// Runs the whole calendar program on typed keys, goes from its front menu into the phone directory
// and comes back. The fixture makes both data files in a temporary directory and points the
// session at them. Hooks set before a run look at the session while a given key is read, and the
// recorded screens show what passed between keys. The scripts count on the front menu's arrow
// starting again at its first choice after each return.
constexpr const char* kToPhones = "{PGDN}{PGDN}{PGDN}{ENTER}";  // "Phone numbers."
constexpr const char* kOpenDay = "{ENTER}";                     // "Review this date"
// One entry up from where the arrow starts, so it works only with the front menu showing.
constexpr const char* kEndProgram = "{PGUP}{ENTER}";

// Keeps every screen shown, not only those a key was read on.
class RecordingTerminal : public HookedTerminal {
 public:
  // The banner is replaced without waiting for a key, so a lookup by key would miss it. The copy
  // is taken first, then the base terminal goes on as usual.
  void show(const term::Screen& screen) override {
    shown_.push_back(screen);
    HookedTerminal::show(screen);
  }
  const std::vector<term::Screen>& all_shown() const { return shown_; }

 private:
  std::vector<term::Screen> shown_;
};

class PhoneHandoffTest : public ::testing::Test {
 protected:
  // Both files must exist before a run; the test of a missing directory file removes its own
  // afterwards. History is switched on for after(), which looks back at screens of earlier keys.
  PhoneHandoffTest() : session_(terminal_, clock_, dir_.file(calendar::kCalendarFileName)) {
    calendar::create_missing_data_files(dir_.path().string());
    session_.phone_path = dir_.file(calendar::kPhoneFileName);
    terminal_.keep_history(true);
  }

  // Runs the whole program on `script`; true when it ended.
  bool run(const std::string& script) {
    // Only running out of keys counts as an unfinished run; another exception goes on to the test.
    terminal_.type(script);
    try {
      calendar::run_program(session_);
      return true;
    } catch (const term::ScriptExhausted&) {
      return false;
    }
  }
  // At the key after `prefix`, records whether the calendar file is open.
  void note_calendar_open_at(const std::string& prefix, bool& open) {
    // Call it before run(). The flag is held by reference and must outlive the run.
    terminal_.at_key(term::parse_keys(prefix).size(), [this, &open] { open = session_.calendar.is_open(); });
  }
  const term::Screen& after(const std::string& prefix) const {
    return terminal_.screen_before_key(term::parse_keys(prefix).size());
  }

  // Members are built in this order and session_ is given the three above it, so it has to stay
  // last. On the way out it is destroyed first, before the directory holding its files.
  kivo::testing::TempDir dir_;
  calendar::FixedClock clock_{"930505"};
  RecordingTerminal terminal_;
  calendar::Session session_;
};

TEST_F(PhoneHandoffTest, BannerThenDirectoryThenFrontMenuWithTheSameDate) {
  const std::string in_phone = kToPhones;
  const std::string back = in_phone + kLeave;
  // Both flags start at the opposite of what is expected, so a hook that never fired fails the
  // test too.
  bool open_in_phone = true;
  bool open_after = false;
  note_calendar_open_at(in_phone, open_in_phone);
  note_calendar_open_at(back, open_after);
  EXPECT_TRUE(run(back + kEndProgram));

  // The banner alone on a cleared screen, shown before the directory's menu.
  term::Screen banner;
  // The comparison is with a whole screen, so anything left over from the front menu would keep
  // the banner from being found.
  banner.put(6, 12, "T O    P H O N E S");
  const auto& shows = terminal_.all_shown();
  const auto it = std::find(shows.begin(), shows.end(), banner);
  ASSERT_NE(it, shows.end());
  ASSERT_NE(it + 1, shows.end());
  EXPECT_EQ(text_of(*(it + 1), 7, 18, 30), "P H O N E    D I R E C T O R Y");

  EXPECT_FALSE(open_in_phone) << "the calendar file is closed while the directory runs";
  EXPECT_TRUE(open_after) << "and open again on the front menu";
  const term::Screen& before = after("");
  const term::Screen& menu_again = after(back);
  EXPECT_EQ(menu_again.text(9, 23, 24), "Date: MAY 5, 1993       ");
  EXPECT_EQ(menu_again.text(9, 1, 80), before.text(9, 1, 80));
  EXPECT_EQ(menu_again.text(10, 1, 80), before.text(10, 1, 80));
  EXPECT_EQ(menu_again.text(12, 17, 3), "==>");
  EXPECT_EQ(session_.exit_status, 0);
}

TEST_F(PhoneHandoffTest, CalendarAndDirectoryBothKeepWhatWasRecorded) {
  const std::string day_stored = std::string(kOpenDay) + "A- Dentist{F1}{ESC}";
  const std::string added =
      day_stored + kToPhones + add_script("jones", "bob jones", "555-1234", "") + kLeave;
  // A plain Enter opens the day again because the arrow is back at its first choice.
  const std::string day_again = added + kOpenDay;
  EXPECT_TRUE(run(day_again + "{ESC}" + kEndProgram));
  EXPECT_EQ(after(day_again).text(3, 18, 10), "A- Dentist");

  // The files are opened afresh once the program has ended, so the checks rest on what was stored
  // and not on what the session still holds.
  calendar::CalendarFile calendar(dir_.file(calendar::kCalendarFileName));
  ASSERT_TRUE(calendar.open().ok());
  const auto day = calendar.read_day("930505");
  ASSERT_TRUE(day.ok());
  EXPECT_TRUE(day->on_file);
  EXPECT_EQ(calendar::day_line(day->text, 33).substr(0, 10), "A- Dentist");
  calendar.close();

  PhoneFile phones(dir_.file(calendar::kPhoneFileName));
  ASSERT_TRUE(phones.open().ok());
  EXPECT_EQ(phones.find_at_or_after("").bytes(),
            PhoneRecord::make("JONES", "BOB JONES", "555-1234", "").bytes());
  phones.close();
}

TEST_F(PhoneHandoffTest, MissingDirectoryFileComesBackToTheFrontMenu) {
  // Undoes part of the fixture's setup, so the hand-off meets a path with no file behind it.
  std::filesystem::remove(dir_.file(calendar::kPhoneFileName));
  const std::string damaged = kToPhones;
  // One key dismisses the message and leads straight to the front menu, without the directory's
  // own menu between.
  const std::string back = damaged + "{ENTER}";
  EXPECT_TRUE(run(back + kEndProgram));
  EXPECT_EQ(after(damaged).text(6, 11, 18), "Phone File Damaged");
  EXPECT_EQ(after(back).text(9, 23, 24), "Date: MAY 5, 1993       ");
  EXPECT_FALSE(std::filesystem::exists(dir_.file(calendar::kPhoneFileName)));
}

}  // namespace
}  // namespace kivo::phone::test
