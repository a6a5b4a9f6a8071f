// Timings of the file work on a full decade, each beside the limit it is
// held against, measured in the same run:
//   year deletion          against copying the file and syncing the copy;
//   backup of a quarter    against writing its bytes with stdio and one fsync;
//   retrieval of a quarter against reading those bytes and writing them
//                          again with stdio and one fsync;
//   storing a day (F1)     against one 4 KB write and fdatasync;
//   day find, week build   against the same look-ups made straight in SQLite.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/direct_sqlite.h"
#include "bench/fixtures.h"
#include "calendar/backup.h"
#include "calendar/calendar_file.h"
#include "calendar/delete_year.h"
#include "calendar/deletion_switch.h"
#include "calendar/floppy.h"
#include "calendar/screens/session.h"
#include "calendar/screens/week_review.h"
#include "store/durable_file.h"
#include "term/scripted_terminal.h"

namespace {

using namespace kivo;
namespace fs = std::filesystem;

// The decade, and a second one whose every line differs, made once.
struct Decades {
  // The source that the benchmarks read or copy, and the root under which quarter_backup() keeps
  // its file. Benchmarks that change a calendar work on a copy in a ScratchDir of their own, so
  // this one stays as written.
  bench::ScratchDir first;
  // Serves as the calendar that BM_RetrieveQuarterIntoFull restores over.
  bench::ScratchDir second;
  Decades() {
    bench::write_decade(first.path(), 0);
    bench::write_decade(second.path(), 1);
  }
  std::string calendar() const { return first.file(calendar::kCalendarFileName); }
};

const Decades& decades() {
  // Writing two decades is slow, so it happens on the first call only, and both directories last
  // until the program ends.
  static const Decades kDecades;
  return kDecades;
}

// Reads the whole file as raw bytes. A file that is empty or cannot be opened gives an empty
// string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Marks the benchmark as failed but does not leave the calling function. After a failure reported
// ahead of the timing loop, the loop runs no rounds; after one inside the loop, the rest of that
// round still executes.
void fail_unless(bool ok, benchmark::State& state, const char* what) {
  if (!ok) state.SkipWithError(what);
}

// --- year deletion ---------------------------------------------------------

void BM_DeleteYear(benchmark::State& state) {
  bench::ScratchDir dir;
  const std::string path = dir.file(calendar::kCalendarFileName);
  fs::copy_file(decades().calendar(), path);
  for (auto _ : state) {
    state.PauseTiming();
    // Clears what the previous round's deletion left in the directory, outside the timing. On the
    // first round there is nothing to remove, which fs::remove accepts without an error.
    fs::remove(dir.file(calendar::kNewCalendarFileName));
    fs::remove(dir.file(calendar::kMarkerFileName));
    calendar::CalendarFile file(path);
    fail_unless(file.open().ok(), state, "open failed");
    state.ResumeTiming();
    // The decade has 3652 days and 1995 has 365, so 3652 - 365 = 3287 records must be copied.
    // Getting the same count in each round also requires that the calendar at `path` still holds
    // the full decade when the round starts.
    const calendar::DeleteOutcome outcome = calendar::write_year_deletion(file, "95", dir.path());
    fail_unless(outcome.result == calendar::DeleteResult::Deleted && outcome.copied == 3287, state,
                "deletion failed");
  }
}
// Real time is used because waiting for the disk in a sync does not count as CPU time.
BENCHMARK(BM_DeleteYear)->Unit(benchmark::kMillisecond)->UseRealTime();

// What cp does (an in-kernel copy), then the copy and its directory synced.
void BM_CopyFileAndSync(benchmark::State& state) {
  bench::ScratchDir dir;
  const std::string copy = dir.file("COPY.DAT");
  for (auto _ : state) {
    state.PauseTiming();
    // The copy below is made without an overwrite option and would throw if the file of the round
    // before were still there.
    fs::remove(copy);
    state.ResumeTiming();
    fs::copy_file(decades().calendar(), copy);
    // The file is synced first and then its directory, because the new name is an entry in the
    // directory and not part of the file's own data.
    if (!store::sync_file(copy).ok() || !store::sync_directory(dir.path()).ok())
      state.SkipWithError("sync failed");
  }
}
BENCHMARK(BM_CopyFileAndSync)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- backup and retrieval of a full quarter ----------------------------------

const calendar::BackupPeriod& quarter() {
  static const calendar::BackupPeriod kQuarter = *calendar::BackupPeriod::make('A', "93", 'Q', "02");
  return kQuarter;
}

// The quarter's backup made from the first decade, once.
const std::string& quarter_backup() {
  // The lambda runs once, on the first call, and later calls return the stored path. The directory
  // "A", named like the drive letter given to quarter(), is created before the backup is written.
  static const std::string kPath = [] {
    const std::string dir = decades().first.file("A");
    fs::create_directories(dir);
    calendar::CalendarFile file(decades().calendar());
    file.open();
    std::string path = quarter().host_path(decades().first.path());
    calendar::make_backup(file, quarter(), path);
    file.close();
    return path;
  }();
  return kPath;
}

void BM_BackupQuarter(benchmark::State& state) {
  bench::ScratchDir dir;
  fs::create_directories(dir.file("A"));
  const std::string path = quarter().host_path(dir.path());
  calendar::CalendarFile file(decades().calendar());
  fail_unless(file.open().ok(), state, "open failed");
  // Kept outside the loop so that the counter below can report the last round's record count.
  std::size_t records = 0;
  for (auto _ : state) {
    const calendar::BackupOutcome outcome = calendar::make_backup(file, quarter(), path);
    fail_unless(outcome.result == calendar::BackupResult::Made, state, "backup failed");
    records = outcome.records;
  }
  state.counters["records"] = static_cast<double>(records);
  state.counters["bytes"] = static_cast<double>(fs::file_size(path));
}
BENCHMARK(BM_BackupQuarter)->Unit(benchmark::kMillisecond)->UseRealTime();

// The order matters: fwrite may leave bytes in the stdio buffer, fflush hands them to the kernel,
// and only then can fsync push them to the disk. Mode "wb" empties an existing file, so repeated
// rounds do not make it grow.
void write_and_fsync(const std::string& path, const std::string& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fflush(out);
  ::fsync(::fileno(out));
  std::fclose(out);
}

void BM_WriteBackupBytesAndFsync(benchmark::State& state) {
  bench::ScratchDir dir;
  // Read ahead of the loop, so only the writing and the sync are timed, unlike
  // BM_ReadBackupBytesWriteAndFsync.
  const std::string bytes = slurp(quarter_backup());
  const std::string path = dir.file("BYTES");
  for (auto _ : state) write_and_fsync(path, bytes);
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_WriteBackupBytesAndFsync)->Unit(benchmark::kMillisecond)->UseRealTime();

// Retrieval into a fresh copy of `calendar_source` (empty when blank).
void retrieve(benchmark::State& state, const std::string& calendar_source) {
  bench::ScratchDir dir;
  const std::string path = dir.file(calendar::kCalendarFileName);
  // Fetched before the loop, so that making the backup on the first call is not timed.
  const std::string& backup = quarter_backup();
  for (auto _ : state) {
    state.PauseTiming();
    if (calendar_source.empty()) {
      bench::write_empty(dir.path());
    } else {
      // From the second round on, the calendar of the round before is in the way, so overwriting
      // has to be allowed. Starting from a new copy keeps restored days of one round out of the
      // next.
      fs::copy_file(calendar_source, path, fs::copy_options::overwrite_existing);
    }
    calendar::CalendarFile file(path);
    fail_unless(file.open().ok(), state, "open failed");
    state.ResumeTiming();
    const calendar::RetrieveOutcome outcome = calendar::retrieve_backup(file, backup);
    // Having `restored` above zero is required as well, since a retrieval that found no records
    // could otherwise pass with no skips and no write failures.
    fail_unless(outcome.opened && outcome.skipped == 0 && outcome.write_failures == 0 && outcome.restored > 0,
                state, "retrieval failed");
    // Closing is left out of the timing and comes before the next round replaces the file on disk.
    // The timer is started again because each round begins by pausing it.
    state.PauseTiming();
    file.close();
    state.ResumeTiming();
  }
}

void BM_RetrieveQuarterIntoEmpty(benchmark::State& state) { retrieve(state, ""); }
BENCHMARK(BM_RetrieveQuarterIntoEmpty)->Unit(benchmark::kMillisecond)->UseRealTime();

// This calendar already holds the quarter's days with different words on each line, so the
// retrieval meets an existing, differing day for each key it restores.
void BM_RetrieveQuarterIntoFull(benchmark::State& state) {
  retrieve(state, decades().second.file(calendar::kCalendarFileName));
}
BENCHMARK(BM_RetrieveQuarterIntoFull)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadBackupBytesWriteAndFsync(benchmark::State& state) {
  bench::ScratchDir dir;
  const std::string path = dir.file("BYTES");
  std::string bytes;
  for (auto _ : state) {
    // Reading is part of the work being compared here, so it stays inside the loop.
    bytes = slurp(quarter_backup());
    write_and_fsync(path, bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_ReadBackupBytesWriteAndFsync)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- storing a day -------------------------------------------------------------

void BM_StoreFullDay(benchmark::State& state) {
  bench::ScratchDir dir;
  const std::string path = dir.file(calendar::kCalendarFileName);
  // Stores go to a private copy, leaving the shared decade unchanged for the other benchmarks.
  fs::copy_file(decades().calendar(), path);
  calendar::CalendarFile file(path);
  fail_unless(file.open().ok(), state, "open failed");
  // Two variants, neither of them the variant 0 already in the file, are stored in turn, so a
  // store always replaces the day with different text.
  const std::string texts[] = {bench::full_day_text("930505", 2), bench::full_day_text("930505", 3)};
  int i = 0;
  for (auto _ : state) {
    const calendar::Stored stored = file.store("930505", texts[i++ % 2], true);
    // The value is looked at only once ok() holds; both the call and the value it gives must be
    // true.
    fail_unless(stored.ok() && *stored, state, "store failed");
  }
}
BENCHMARK(BM_StoreFullDay)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Write4KAndFdatasync(benchmark::State& state) {
  bench::ScratchDir dir;
  const int fd = ::open(dir.file("PAGE").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  std::string page(4096, 'x');
  // Writing and syncing the page once beforehand means that the timed writes replace bytes in a
  // file that already has its full length, so no round has to extend it. The && chain stops at the
  // first failure, so a bad descriptor is never written to.
  fail_unless(fd >= 0 && ::pwrite(fd, page.data(), page.size(), 0) == 4096 && ::fsync(fd) == 0, state,
              "cannot make the file");
  int i = 0;
  for (auto _ : state) {
    // Changes one byte so that the page differs from the one written in the round before.
    page[0] = static_cast<char>('a' + i++ % 26);
    fail_unless(::pwrite(fd, page.data(), page.size(), 0) == 4096 && ::fdatasync(fd) == 0, state,
                "write failed");
  }
  ::close(fd);
}
BENCHMARK(BM_Write4KAndFdatasync)->Unit(benchmark::kMicrosecond)->UseRealTime();

// --- finding days --------------------------------------------------------------

void BM_FindDay(benchmark::State& state) {
  calendar::CalendarFile file(decades().calendar());
  fail_unless(file.open().ok(), state, "open failed");
  const auto& keys = bench::decade_keys();
  std::size_t i = 0;
  for (auto _ : state) {
    const auto day = file.read_day(keys[i]);
    // A read can succeed and still report that the day is not on file, so both are tested.
    fail_unless(day.ok() && day->on_file, state, "not found");
    // The step of 397 shares no factor with the 3652 keys, so each key is visited once before any
    // repeats, in jumps instead of date order: 0, 397, and so on to 3573, then 3970 - 3652 = 318.
    i = (i + 397) % keys.size();
  }
}
BENCHMARK(BM_FindDay)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DirectFindDay(benchmark::State& state) {
  bench::DirectLookup direct(decades().calendar());
  const auto& keys = bench::decade_keys();
  std::string text;
  std::size_t i = 0;
  for (auto _ : state) {
    fail_unless(direct.find(keys[i], text), state, "not found");
    // Uses the same start and step as BM_FindDay, so both benchmarks look up the same days in the
    // same order.
    i = (i + 397) % keys.size();
  }
}
BENCHMARK(BM_DirectFindDay)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_WeekReviewBuild(benchmark::State& state) {
  term::ScriptedTerminal terminal;
  const calendar::FixedClock clock{"930505"};
  calendar::Session session(terminal, clock, decades().calendar());
  // The set-up a week review needs is done once, outside the timing: open the calendar, prepare
  // the grid, set today's date from the fixed clock, and then recompute the dates from it.
  fail_unless(session.calendar.open().ok(), state, "open failed");
  calendar::prepare_week_grid(session.week);
  session.dates.today(clock);
  session.dates.recompute(calendar::RecomputeStage::Full);
  for (auto _ : state) benchmark::DoNotOptimize(calendar::week_review(session));
  // Confirms that the timed builds filled the appointment table to its limit; a week with fewer
  // appointments would give a time for less work.
  fail_unless(session.week.appointments.size() == calendar::kWeekAppointmentLimit, state, "week not full");
}
BENCHMARK(BM_WeekReviewBuild)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DirectWeekLookups(benchmark::State& state) {
  bench::DirectLookup direct(decades().calendar());
  // The days from Sunday 2 to Saturday 8 May 1993, the week around the fixed clock's 5 May in
  // BM_WeekReviewBuild.
  const std::vector<std::string> week = {"930502", "930503", "930504", "930505",
                                         "930506", "930507", "930508"};
  std::string text;
  for (auto _ : state) fail_unless(direct.find_all(week, text) == 7, state, "not found");
}
BENCHMARK(BM_DirectWeekLookups)->Unit(benchmark::kMicrosecond)->UseRealTime();

// --- space ---------------------------------------------------------------------

// Not a timing: the bytes the decade's file takes for each day it holds.
void BM_DecadeBytesPerDay(benchmark::State& state) {
  double bytes = static_cast<double>(fs::file_size(decades().calendar()));
  for (auto _ : state) benchmark::DoNotOptimize(bytes);
  // Divides the size of the whole file by 3652, so the file's own overhead is spread over the
  // days.
  state.counters["bytes_per_day"] = bytes / bench::kDecadeDays;
  state.counters["file_bytes"] = bytes;
}
// One round is enough, because the counters come from the file size and do not depend on the loop.
BENCHMARK(BM_DecadeBytesPerDay)->Iterations(1);

}  // namespace
