// kivo-sync killed at every call that changes a file or a name, in a cycle
// with every kind of change on both sides (edits, a move, deletes, adds, a
// conflict, an occurrence of a series edited and another cleared, an
// all-day event shortened), then run again: the folder converges to what one whole cycle
// makes, with nothing lost or doubled, and a further cycle finds nothing to
// do. vdirsyncer is a stand-in that does nothing (the server's side is the
// vdir as the template leaves it), so the kills fall in the merge's own
// writes: the vdir's files, KIVO.DAT's one change, the base.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "calendar/calendar_file.h"
#include "calendar/data_files.h"
#include "exchange/local_time.h"
#include "folder/data_folder.h"
#include "sync/base.h"
#include "sync/item.h"
#include "sync/vdir.h"
#include "tests/support/calendar_days.h"
#include "tests/support/crash_run.h"
#include "tests/support/files.h"
#include "tests/support/shell_run.h"
#include "tests/support/sync_world.h"
#include "tests/support/temp_dir.h"

namespace kivo::sync {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSyscalls[] = {"write",  "pwrite64", "fsync",  "fdatasync", "ftruncate",
                                     "unlink", "rename",   "openat", "mkdir"};
constexpr int kMaxCalls = 400;  // of one kind in one run; more means the program is stuck
constexpr const char* kDay = "270301";
constexpr const char* kNextDay = "270302";

// Both sides of a folder: KIVO.DAT's appointment lines and the vdir's
// events, each as its content shows it (the UIDs Kivo makes are random).
struct Sides {
  std::multiset<std::string> lines;
  std::multiset<std::string> events;
  bool operator==(const Sides&) const = default;
};

std::string describe(const Sides& s) {
  std::string out = "KIVO.DAT:\n";
  for (const std::string& l : s.lines) out += "  " + l + "\n";
  out += "vdir:\n";
  for (const std::string& e : s.events) out += "  " + e + "\n";
  return out;
}

Sides sides_of(const std::string& dir) {
  Sides s;
  for (const std::string& record : testing::records_of(folder::path_in(dir, folder::kCalendarFileName))) {
    const std::string key = record.substr(0, calendar::kDayKeyLength);
    const std::string text = record.substr(calendar::kDayKeyLength);
    for (int n = 1; n <= calendar::kLinesPerDay; ++n) {
      std::string line(calendar::day_line(text, n));
      if (!calendar::is_appointment_line(line)) continue;
      line.erase(line.find_last_not_of(' ') + 1);
      std::string entry = key;
      entry += " " + std::to_string(n) + " ";
      entry += line;
      s.lines.insert(std::move(entry));
    }
  }
  std::vector<VdirFile> files;
  EXPECT_TRUE(read_vdir(folder::path_in(dir, folder::kSyncCalendarName), files).ok());
  exchange::LocalTimes times;
  for (const VdirFile& f : files) {
    const Item item = read_item(f.href, f.text, times, 2026, 2029);
    for (const Shown& line : item.shown)
      s.events.insert(line.mapped.summary + " " + line.mapped.start + "-" + line.mapped.end);
  }
  return s;
}

testing::ShellOutcome sync_in(const std::string& dir) {
  return testing::run_shell("KIVO_DATA=" + testing::shell_quoted(dir) + " timeout -s KILL 60 " +
                            testing::shell_quoted(testing::bin("kivo-sync")) + " 2>&1");
}

void set_line(const std::string& dir, const std::string& key, int line, const std::string& text) {
  const std::string path = folder::path_in(dir, folder::kCalendarFileName);
  calendar::CalendarFile file(path);
  ASSERT_TRUE(file.open().ok());
  auto day = file.read_day(key);
  ASSERT_TRUE(day.ok());
  calendar::set_day_line(day->text, line, text);
  ASSERT_TRUE(file.store(key, day->text, day->on_file).ok());
  ASSERT_TRUE(file.close().ok());
}

// The vdir's file whose SUMMARY is `summary`.
std::string file_of(const std::string& dir, const std::string& summary) {
  std::vector<VdirFile> files;
  if (!read_vdir(folder::path_in(dir, folder::kSyncCalendarName), files).ok()) return "";
  for (const VdirFile& f : files) {
    if (f.text.find("SUMMARY:" + summary + "\r\n") != std::string::npos) return f.href;
  }
  return "";
}

void put_file(const std::string& dir, const std::string& href, const std::string& text) {
  std::ofstream(folder::path_in(folder::path_in(dir, folder::kSyncCalendarName), href), std::ios::binary)
      << text;
}

std::string at(int day, int hour) {
  char text[64];
  std::snprintf(text, sizeof text, ":202703%02dT%02d0000", day, hour);
  return text;
}

class SyncKill : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::have_strace()) GTEST_SKIP() << "strace is not installed";
    ASSERT_TRUE(work_.ok());
    // Runs stand in for vdirsyncer with a program that does nothing.
    ::setenv("KIVO_VDIRSYNCER", "/bin/true", 1);
    const std::string t = template_dir();
    fs::create_directories(t);
    ASSERT_TRUE(calendar::create_missing_data_files(t).ok());
    fs::create_directory(folder::path_in(t, folder::kSyncCalendarName));
    fs::create_directory(folder::path_in(t, folder::kSyncStatusName));
    std::ofstream(folder::path_in(t, folder::kSyncConfigName)) << "# a stand-in's\n";
    Base empty;
    empty.since = 2026;
    empty.until = 2029;
    ASSERT_TRUE(write_base(folder::path_in(t, folder::kSyncBaseName), empty).ok());
    int line = 37;
    for (const char* text : {"A- Edit me", "A- Move me", "A- Delete me", "A- Keep", "A- Conflict"}) {
      set_line(t, kDay, line, text);
      line += 4;
    }
    put_file(t, "s1.ics", testing::phone_event("s1", "Server edit", at(1, 14), at(1, 15)));
    put_file(t, "s2.ics", testing::phone_event("s2", "Server delete", at(1, 15), at(1, 16)));
    put_file(t, "s3.ics",
             testing::phone_event("s3", "Server keep", at(1, 16), at(1, 17), "DESCRIPTION:x\r\n"));
    // Four Mondays at 8PM, and a trip over three days.
    put_file(t, "s5.ics",
             testing::phone_event("s5", "Team", at(1, 20), at(1, 21), "RRULE:FREQ=WEEKLY;COUNT=4\r\n"));
    put_file(t, "s6.ics",
             "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:s6\r\nDTSTAMP:20270101T120000Z\r\n"
             "DTSTART;VALUE=DATE:20270303\r\nDTEND;VALUE=DATE:20270306\r\nSUMMARY:Trip\r\nEND:VEVENT\r\n"
             "END:VCALENDAR\r\n");
    const testing::ShellOutcome first = sync_in(t);
    ASSERT_EQ(first.status, 0) << first.out;
    ASSERT_EQ(sides_of(t).events.size(), 15u) << describe(sides_of(t));

    // The changes the cycle under test meets, on both sides.
    set_line(t, kDay, 37, "A- Edited");
    set_line(t, kDay, 41, "");
    set_line(t, kNextDay, 41, "A- Move me");
    set_line(t, kDay, 45, "");
    set_line(t, kDay, 53, "A- Conflict in Kivo");
    set_line(t, kDay, 69, "A- New in Kivo");
    set_line(t, "270308", 81, "A- Team with Ann");
    set_line(t, "270315", 81, "");
    set_line(t, "270305", 1, "");
    put_file(t, "s1.ics", testing::phone_event("s1", "Server edited", at(1, 14), at(1, 15)));
    fs::remove(folder::path_in(folder::path_in(t, folder::kSyncCalendarName), "s2.ics"));
    const std::string conflict = file_of(t, "Conflict");
    ASSERT_FALSE(conflict.empty());
    std::string text =
        testing::read_bytes(folder::path_in(folder::path_in(t, folder::kSyncCalendarName), conflict)).value();
    text.replace(text.find("SUMMARY:Conflict"), 16, "SUMMARY:Conflict on the server");
    put_file(t, conflict, text);
    put_file(t, "s4.ics", testing::phone_event("s4", "Server new", at(2, 18), at(2, 19)));

    // What one whole cycle makes of it.
    const std::string r = work_.file("reference");
    fs::copy(t, r, fs::copy_options::recursive);
    const testing::ShellOutcome whole = sync_in(r);
    ASSERT_EQ(whole.status, 0) << whole.out;
    reference_ = sides_of(r);
    ASSERT_EQ(reference_.lines,
              (std::multiset<std::string>{
                  "270301 37 A- Edited", "270301 49 A- Keep", "270301 53 A- Conflict in Kivo",
                  "270301 54 A- Conflict on the server", "270301 69 A- New in Kivo",
                  "270301 57 A- Server edited", "270301 65 A- Server keep", "270302 41 A- Move me",
                  "270302 73 A- Server new", "270301 81 A- Team", "270308 81 A- Team with Ann",
                  "270322 81 A- Team", "270303 1 A- Trip", "270304 1 A- Trip"}))
        << describe(reference_);
    ASSERT_EQ(reference_.events.size(), reference_.lines.size()) << describe(reference_);
  }
  void TearDown() override { ::unsetenv("KIVO_VDIRSYNCER"); }

  std::string template_dir() const { return work_.file("template"); }

  testing::TempDir work_;
  Sides reference_;
};

TEST_F(SyncKill, AKillAtAnyCallAndARunAgainConvergeToOneWholeCycle) {
  const std::string dir = work_.file("run");
  int kills = 0;
  for (const char* syscall : kSyscalls) {
    SCOPED_TRACE(syscall);
    int when = 1;
    for (; when <= kMaxCalls; ++when) {
      fs::remove_all(dir);
      fs::copy(template_dir(), dir, fs::copy_options::recursive);
      ::setenv("KIVO_DATA", dir.c_str(), 1);
      const int status =
          testing::run_killed_at({testing::bin("kivo-sync")}, syscall, when, work_.file("out"));
      ::unsetenv("KIVO_DATA");
      if (!testing::killed(status)) {
        EXPECT_TRUE(testing::ended_well(status)) << when;
        EXPECT_EQ(sides_of(dir), reference_) << describe(sides_of(dir));
        break;
      }
      ++kills;
      SCOPED_TRACE("killed at call " + std::to_string(when));
      EXPECT_EQ(testing::integrity(folder::path_in(dir, folder::kCalendarFileName)), "ok");
      const testing::ShellOutcome again = sync_in(dir);
      ASSERT_EQ(again.status, 0) << again.out;
      const Sides after = sides_of(dir);
      ASSERT_EQ(after, reference_) << describe(after);
      const testing::ShellOutcome quiet = sync_in(dir);
      EXPECT_NE(
          quiet.out.find("to the server 0 added, 0 changed, 0 deleted; from the server 0 added, 0 changed, "
                         "0 deleted; 0 kept both; 0 not placed"),
          std::string::npos)
          << quiet.out;
      EXPECT_EQ(sides_of(dir), reference_);
    }
    EXPECT_LT(when, kMaxCalls) << "the run never ended";
  }
  EXPECT_GT(kills, 30);
  std::printf("kivo-sync killed %d times, at every call of %zu kinds\n", kills, std::size(kSyscalls));
}

}  // namespace
}  // namespace kivo::sync
