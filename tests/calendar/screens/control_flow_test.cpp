// The continuations between the week grid, the week review, the day
// recorder and the front menu are states of one loop: walking 10,000 weeks,
// or opening 10,000 days from the grid, keeps the stack where it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "calendar/screens/session.h"
#include "store/keyed_file.h"
#include "term/scripted_terminal.h"
#include "tests/support/program_run.h"

namespace kivo::calendar {
namespace {

constexpr int kRounds = 10000;
constexpr std::uintptr_t kAllowedGrowth = 4096;  // bytes
constexpr int kFirstReads = 100;                 // more than one round of every screen

// Passes keys and screens through and notes how deep the stack stands at
// every key read, and on which screen (by where its cursor waits).
class StackProbe : public term::Terminal {
 public:
  explicit StackProbe(term::Terminal& inner) : inner_(inner) {}

  void show(const term::Screen& screen) override {
    cursor_line_ = screen.cursor_line();
    cursor_col_ = screen.cursor_col();
    inner_.show(screen);
  }
  void beep() override { inner_.beep(); }
  term::Key read_key() override {
    // The frame address, not a local's: a sanitizer may move locals off the stack.
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    ++reads_;
    if (reads_ <= kFirstReads) lowest_at_start_ = std::min(lowest_at_start_, here);
    lowest_ = std::min(lowest_, here);
    if (cursor_line_ == 8 && cursor_col_ == 65) ++grid_reads_;
    if (cursor_line_ == 3 && cursor_col_ == 18) ++day_reads_;
    return inner_.read_key();
  }

  // How much further down the stack reached after the first reads.
  std::uintptr_t growth() const { return lowest_at_start_ - lowest_; }
  int reads() const { return reads_; }
  int grid_reads() const { return grid_reads_; }
  int day_reads() const { return day_reads_; }

 private:
  term::Terminal& inner_;
  int cursor_line_ = 0;
  int cursor_col_ = 0;
  int reads_ = 0;
  int grid_reads_ = 0;
  int day_reads_ = 0;
  std::uintptr_t lowest_at_start_ = UINTPTR_MAX;
  std::uintptr_t lowest_ = UINTPTR_MAX;
};

struct LongRun {
  testing::TempDir dir;
  FixedClock clock{"900103"};
  term::ScriptedTerminal keys;
  StackProbe probe{keys};

  // Runs the whole program on `script`; returns its exit status.
  int run(const std::string& script) {
    const std::string path = dir.file(kCalendarFileName);
    EXPECT_TRUE(store::KeyedFile::create_if_missing(path, kDayRecordLength, kDayKeyLength).ok());
    keys.type(script);
    Session session(probe, clock, path);
    return run_program(session);
  }
};

std::string repeat(const std::string& keys, int times) {
  std::string out;
  out.reserve(keys.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) out += keys;
  return out;
}

TEST(ControlFlow, TenThousandWeeksForwardKeepTheStack) {
  LongRun run;
  // Review this week, F10 10,000 times, Esc, then EXIT from the front menu.
  EXPECT_EQ(run.run("{PGDN}{ENTER}" + repeat("{F10}", kRounds) + "{ESC}{PGUP}{ENTER}"), 0);
  EXPECT_EQ(run.keys.keys_left(), 0u) << "the program ended on the last key";
  EXPECT_EQ(run.probe.grid_reads(), kRounds + 1);
  EXPECT_LT(run.probe.growth(), kAllowedGrowth);
}

TEST(ControlFlow, TenThousandDaysOpenedFromTheGridKeepTheStack) {
  LongRun run;
  // Review this week, F3 opens Tuesday, Esc leaves it for the front menu.
  EXPECT_EQ(run.run(repeat("{PGDN}{ENTER}{F3}{ESC}", kRounds) + "{PGUP}{ENTER}"), 0);
  EXPECT_EQ(run.keys.keys_left(), 0u);
  EXPECT_EQ(run.probe.grid_reads(), kRounds);
  EXPECT_EQ(run.probe.day_reads(), kRounds);
  EXPECT_LT(run.probe.growth(), kAllowedGrowth);
}

}  // namespace
}  // namespace kivo::calendar
