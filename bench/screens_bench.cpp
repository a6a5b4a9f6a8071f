// Timings of the screens between two keys, on a week whose every line is
// typed in: the week review's build (seven day records read, every hour
// scanned, the appointment table filled) and a visit to the day recorder
// (the day found, its page drawn, read and left).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "calendar/calendar_file.h"
#include "calendar/data_files.h"
#include "calendar/screens/session.h"
#include "calendar/screens/week_review.h"
#include "term/scripted_terminal.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace kivo;

// A calendar whose week of 2 to 8 May 1993 is full: every line of every
// day holds text, every fourth line an appointment.
class FullWeek {
 public:
  FullWeek() {
    if (!dir_.ok()) std::abort();
    calendar::create_missing_data_files(dir_.path().string());
    calendar::CalendarFile file(calendar_path());
    if (!file.open().ok()) std::abort();
    std::string text(calendar::kDayTextLength, ' ');
    for (int n = 1; n <= calendar::kLinesPerDay; ++n) {
      calendar::set_day_line(text, n, n % 4 == 1 ? "A- Meeting with the board" : "Bring the papers");
    }
    for (int day = 2; day <= 8; ++day) {
      static_cast<void>(file.store("9305" + calendar::two_digits(day), text, false));
    }
    file.close();
  }
  std::string calendar_path() const { return dir_.file("KIVO.DAT"); }

 private:
  testing::TempDir dir_;
};

struct OpenSession {
  explicit OpenSession(const FullWeek& week) : session(terminal, clock, week.calendar_path()) {
    if (!session.calendar.open().ok()) std::abort();
    calendar::prepare_week_grid(session.week);
    session.dates.today(clock);
    session.dates.recompute(calendar::RecomputeStage::Full);
  }
  term::ScriptedTerminal terminal;
  calendar::FixedClock clock{"930505"};
  calendar::Session session;
};

void BM_WeekReviewBuild(benchmark::State& state) {
  const FullWeek week;
  OpenSession open(week);
  for (auto _ : state) {
    benchmark::DoNotOptimize(calendar::week_review(open.session));
  }
  if (open.session.week.appointments.size() != calendar::kWeekAppointmentLimit) std::abort();
}
BENCHMARK(BM_WeekReviewBuild)->Unit(benchmark::kMicrosecond);

void BM_DayRecorderVisit(benchmark::State& state) {
  const FullWeek week;
  OpenSession open(week);
  for (auto _ : state) {
    open.terminal.type("{ESC}");
    benchmark::DoNotOptimize(calendar::day_recorder(open.session));
  }
}
BENCHMARK(BM_DayRecorderVisit)->Unit(benchmark::kMicrosecond);

}  // namespace
