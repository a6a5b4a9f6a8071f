// Timings of the keyed file on a calendar of ten full years: opening it for
// update (which checks the whole file), finding a day, storing a day, and
// reading a week in key order.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "store/keyed_file.h"
#include "tests/support/temp_dir.h"

namespace {

using kivo::store::KeyedFile;
using kivo::store::OpenMode;

// The record length includes the key, so a record is 6 key characters followed by 3846 - 6 = 3840
// characters of text.
constexpr std::size_t kRecord = 3846;
constexpr std::size_t kKey = 6;

// Takes the year as two digits: (93, 7, 4) gives "930704". The zero padding makes text order the
// same as date order, which BM_ReadWeek relies on.
std::string day_key(int year, int month, int day) {
  char key[16];
  std::snprintf(key, sizeof key, "%02d%02d%02d", year, month, day);
  return key;
}

// A scratch calendar of 3720 days (10 years of 12 months of 31 days),
// removed when the program ends.
class Calendar {
 public:
  Calendar() {
    if (!dir_.ok()) std::abort();
    path_ = dir_.file("KIVO.DAT");
    KeyedFile file(path_, kRecord, kKey);
    if (!file.open(OpenMode::Output).ok()) std::abort();
    for (int year = 90; year <= 99; ++year) {
      for (int month = 1; month <= 12; ++month) {
        for (int day = 1; day <= 31; ++day) {
          file.write(day_key(year, month, day) + std::string(kRecord - kKey, 'x'));
        }
      }
    }
  }
  const std::string& path() const { return path_; }

 private:
  kivo::testing::TempDir dir_;
  std::string path_;
};

const Calendar& calendar() {
  // Built on the first call and then shared by the benchmarks here, so one of them may change a
  // record's text but must leave the set of keys as it is.
  static const Calendar kCalendar;
  return kCalendar;
}

void BM_OpenForUpdate(benchmark::State& state) {
  calendar();  // built before the timing starts
  for (auto _ : state) {
    // Declared inside the loop, so making and destroying the object is timed together with the
    // open.
    KeyedFile file(calendar().path(), kRecord, kKey);
    if (!file.open(OpenMode::Update).ok()) state.SkipWithError("open failed");
  }
}
BENCHMARK(BM_OpenForUpdate)->Unit(benchmark::kMillisecond);

void BM_FindDay(benchmark::State& state) {
  KeyedFile file(calendar().path(), kRecord, kKey);
  if (!file.open(OpenMode::Update).ok()) state.SkipWithError("open failed");
  int i = 0;
  for (auto _ : state) {
    // The three remainders advance together, so a day comes back only after 420 rounds, the least
    // common multiple of 10, 12 and 28. For example, i = 13 gives "930214".
    const std::string key = day_key(90 + i % 10, 1 + i % 12, 1 + i % 28);
    if (!file.start_equal(key).ok() || !file.read_next().ok()) state.SkipWithError("not found");
    ++i;
  }
}
BENCHMARK(BM_FindDay)->Unit(benchmark::kMicrosecond);

void BM_RewriteDay(benchmark::State& state) {
  KeyedFile file(calendar().path(), kRecord, kKey);
  if (!file.open(OpenMode::Update).ok()) state.SkipWithError("open failed");
  int i = 0;
  for (auto _ : state) {
    // A day returns after 28 rounds with its letter two further on: 950601 gets 'a' at i = 0 and
    // 'c' at i = 28.
    const std::string record =
        day_key(95, 6, 1 + i % 28) + std::string(kRecord - kKey, static_cast<char>('a' + i % 26));
    if (!file.rewrite(record).ok()) state.SkipWithError("rewrite failed");
    ++i;
  }
}
BENCHMARK(BM_RewriteDay)->Unit(benchmark::kMillisecond);

void BM_ReadWeek(benchmark::State& state) {
  KeyedFile file(calendar().path(), kRecord, kKey);
  if (!file.open(OpenMode::Update).ok()) state.SkipWithError("open failed");
  for (auto _ : state) {
    // Each round goes back to 930704, and seven reads in key order from there end at 930710.
    if (!file.start_not_less(day_key(93, 7, 4)).ok()) state.SkipWithError("start failed");
    for (int day = 0; day < 7; ++day) {
      auto record = file.read_next();
      benchmark::DoNotOptimize(record);
    }
  }
}
BENCHMARK(BM_ReadWeek)->Unit(benchmark::kMicrosecond);

}  // namespace
