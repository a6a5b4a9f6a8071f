// kivo-sync as the user meets it when a cycle cannot be made: each cause
// vdirsyncer can give (played by a stand-in that says what the real one
// says), a folder not set up, a deleted year waiting, a base that cannot be
// read, and the usage errors of the options; each with its status, its
// words, and KIVO.DAT and the base as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "calendar/data_files.h"
#include "folder/data_folder.h"
#include "tests/support/files.h"
#include "tests/support/shell_run.h"
#include "tests/support/temp_dir.h"

namespace kivo::sync {
namespace {

namespace fs = std::filesystem;
using testing::shell_quoted;

// Runs the real kivo-sync binary through the shell on a small data folder and checks its exit
// status, its words and the bytes of the files it must leave alone. SetUp builds a folder ready
// for a cycle, stand_in writes a script that plays a failing vdirsyncer, and sync joins the two
// through KIVO_DATA and KIVO_VDIRSYNCER. The tests are tables: each row sets one cause and names a
// piece of the expected output. Status 1 is expected for a cycle that cannot be made, 2 for wrong
// options.
class SyncProgram : public ::testing::Test {
 public:
  // Leaves one event waiting in the vdir, so a cycle that went ahead by mistake would show as a
  // change in KIVO.DAT. It can run again over a folder it has already made: the streams truncate
  // their files, and create_directory accepts a directory that exists.
  void SetUp() override {
    ASSERT_TRUE(root_.ok());
    fs::create_directories(data());
    ASSERT_TRUE(calendar::create_missing_data_files(data()).ok());
    fs::create_directory(path(folder::kSyncCalendarName));
    fs::create_directory(path(folder::kSyncStatusName));
    std::ofstream(path(folder::kSyncConfigName)) << "# a stand-in's\n";
    // The first test compares the base with this exact text after each failure, so the two
    // literals must stay the same.
    std::ofstream(path(folder::kSyncBaseName)) << "kivo-sync base 1\ncompleted\n";
    // An event of the server's, which a cycle would put into KIVO.DAT.
    std::ofstream(path(folder::kSyncCalendarName) + "/e.ics")
        << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:e\r\nDTSTART:20270104T090000\r\n"
           "SUMMARY:Dentist\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  }
  std::string data() const { return root_.file("data"); }
  std::string path(const char* name) const { return folder::path_in(data(), name); }

  // A vdirsyncer that prints `said` on standard error and ends with `status`.
  std::string stand_in(const std::string& said, int status) const {
    std::string program = root_.file("vdirsyncer");
    // The quoted 'SAID' keeps the shell from expanding the text; without the quotes, the backticks
    // in the emptied server's message would run a command. A line of `said` that reads just SAID
    // would end it early. The stream is a temporary, closed at the end of this statement, so the
    // script is complete before it is run.
    std::ofstream(program) << "#!/bin/sh\ncat >&2 <<'SAID'\n" << said << "\nSAID\nexit " << status << "\n";
    fs::permissions(program, fs::perms::owner_all);
    return program;
  }

  // `args` is pasted in unquoted for the shell to split, so it must be empty or begin with a
  // space. Standard error is joined to the output, and the timeout kills a run that hangs, which
  // then fails the status check.
  testing::ShellOutcome sync(const std::string& args, const std::string& vdirsyncer = "/bin/true") const {
    return testing::run_shell("KIVO_DATA=" + shell_quoted(data()) +
                              " KIVO_VDIRSYNCER=" + shell_quoted(vdirsyncer) + " timeout -s KILL 30 " +
                              shell_quoted(testing::bin("kivo-sync")) + args + " 2>&1");
  }

  testing::TempDir root_;
};

TEST_F(SyncProgram, WhatVdirsyncerSaysIsNamedAndNothingIsChanged) {
  struct Case {
    const char* id;
    std::string said;
    int status;
    std::string words;
  };
  // `words` is matched as one piece, line breaks included, so it also fixes which lines follow
  // each other. In the last row "error: '/ann/cal/b.ics'" must come out as "kivo-sync:
  // /ann/cal/b.ics", without prefix or quotes and still ahead of a.ics. The two emptied storages
  // differ in the name's ending, _server or _vdir, which decides the words expected.
  const Case cases[] = {
      {"the server away",
       "error: Unknown error occurred: Cannot connect to host 127.0.0.1:9 ssl:default [Connect call failed]",
       1, "kivo-sync: vdirsyncer failed:\nkivo-sync:   Unknown error occurred: Cannot connect to host"},
      {"a wrong password", "error: kivo_calendar: 401, message='Unauthorized'", 1,
       "kivo-sync:   kivo_calendar: 401, message='Unauthorized'"},
      {"an emptied server",
       "error: kivo_calendar: Storage \"kivo_calendar_server\" was completely emptied. If you want to delete "
       "ALL entries on BOTH sides, then use `vdirsyncer sync --force-delete kivo_calendar`.",
       1,
       "kivo-sync: the server's calendar is empty, while the vdir holds items it had\nkivo-sync: nothing was "
       "changed; kivo-sync --allow-deletes deletes those items on the other side too, kivo-sync "
       "--restore-server puts Kivo's items back on the server"},
      {"an emptied vdir",
       "error: kivo_calendar: Storage \"kivo_calendar_vdir\" was completely emptied. If you want to ...", 1,
       "kivo-sync: the vdir is empty, while the server holds items it had"},
      {"two items of one UID",
       "error: kivo_calendar: Storage \"kivo_calendar_server\" contains multiple items with the same UID or "
       "even content. Vdirsyncer will now abort...\nerror: '/ann/cal/b.ics'\nerror: '/ann/cal/a.ics'",
       1,
       "holds two items of the same UID, which vdirsyncer cannot sync:\nkivo-sync:   /ann/cal/b.ics\n"
       "kivo-sync:   /ann/cal/a.ics"},
  };
  // Read once for all rows: they share one folder with no reset between them, since each failure
  // must leave it as it was.
  const std::string calendar_before = testing::read_bytes(path(folder::kCalendarFileName)).value();
  for (const Case& c : cases) {
    const testing::ShellOutcome out = sync("", stand_in(c.said, c.status));
    EXPECT_EQ(out.status, 1) << c.id << "\n" << out.out;
    EXPECT_NE(out.out.find(c.words), std::string::npos) << c.id << "\n" << out.out;
    EXPECT_EQ(testing::read_bytes(path(folder::kCalendarFileName)).value(), calendar_before) << c.id;
    EXPECT_EQ(testing::read_bytes(path(folder::kSyncBaseName)).value(), "kivo-sync base 1\ncompleted\n")
        << c.id;
  }
  // Without vdirsyncer, how to install it.
  const testing::ShellOutcome missing = sync("", root_.file("no-such-program"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("vdirsyncer, which does the sync's network, is not installed: install it with "
                             "\"sudo apt-get install vdirsyncer\""),
            std::string::npos)
      << missing.out;
  // The same stand-in, saying nothing and ending well: the cycle is made.
  const testing::ShellOutcome made = sync("");
  EXPECT_EQ(made.status, 0) << made.out;
  // The event from SetUp is still counted as new, so none of the failed runs before had taken it
  // in.
  EXPECT_NE(made.out.find("from the server 1 added"), std::string::npos) << made.out;
}

TEST_F(SyncProgram, AFolderThatCannotTakeACycleIsRefused) {
  struct Case {
    const char* id;
    // Takes the fixture by reference and calls path() from a lambda, which is why the fixture's
    // members are public.
    std::function<void(const SyncProgram&)> make;
    std::string words;
  };
  const Case cases[] = {
      {"not set up", [](const SyncProgram& t) { fs::remove(t.path(folder::kSyncBaseName)); },
       "kivo-sync: the sync is not set up in this data folder: run kivo-sync --setup --calendar URL (or "
       "--contacts URL) first"},
      {"a deleted year waiting",
       [](const SyncProgram& t) { std::ofstream(t.path(folder::kMarkerFileName)) << "JUST DELETED\n"; },
       "kivo-sync: a deleted year is waiting to be put in place; run kivo-start first"},
      {"a base that is none",
       [](const SyncProgram& t) { std::ofstream(t.path(folder::kSyncBaseName)) << "not a base\n"; },
       "is not a base of kivo-sync (its first line is not \"kivo-sync base 1\")\nkivo-sync: remove "
       "KIVOSYNC.BAS "
       "to pair the items again by their day, half hour and text"},
      {"a base with a broken line",
       [](const SyncProgram& t) {
         std::ofstream(t.path(folder::kSyncBaseName)) << "kivo-sync base 1\nitem\tx\n";
       },
       "KIVOSYNC.BAS: line 2 is not one of a base"},
      {"set up already, set up again", [](const SyncProgram&) {},
       "kivo-sync: the sync is set up in this data folder already; to set it up anew, remove KIVOSYNC.CFG, "
       "KIVOSYNC.BAS, KIVOSYNC.CAL and KIVOSYNC.STS"},
  };
  for (const Case& c : cases) {
    // The first row repeats what gtest has already done; later rows need it, as the folder was
    // wiped at the end of the row before. A failed ASSERT inside returns from SetUp only, not from
    // this loop.
    SetUp();
    c.make(*this);
    const std::string calendar_before = testing::read_bytes(path(folder::kCalendarFileName)).value();
    // The row is picked by its id, so rewording that id would make it run a plain cycle, which
    // succeeds.
    const bool again = std::string(c.id).find("set up again") != std::string::npos;
    // vdirsyncer is /bin/true here, so a refusal comes from kivo-sync's own checks.
    const testing::ShellOutcome out = sync(again ? " --setup --calendar http://127.0.0.1:9/cal/" : "");
    EXPECT_EQ(out.status, 1) << c.id << "\n" << out.out;
    EXPECT_NE(out.out.find(c.words), std::string::npos) << c.id << "\n" << out.out;
    EXPECT_EQ(testing::read_bytes(path(folder::kCalendarFileName)).value(), calendar_before) << c.id;
    // Clears the marker or the broken base a row left, which would otherwise decide the next row's
    // outcome.
    fs::remove_all(data());
    fs::create_directories(data());
    ASSERT_TRUE(calendar::create_missing_data_files(data()).ok());
  }
}

// The folder is already set up, which alone would end --setup with status 1; expecting 2 means the
// options are judged first.
TEST_F(SyncProgram, OptionsThatDoNotGoTogetherAreUsageErrors) {
  // Each row breaks one rule. 2030 to 2026 has both years in range but in the wrong order; 1989 to
  // 2026 is in order but starts one year below the range.
  const char* const cases[][2] = {
      {" --calendar http://h/c/", "--calendar goes with --setup"},
      {" --setup", "--setup needs --calendar URL"},
      {" --setup --calendar u --password-command true", "--password-command goes with --user"},
      {" --setup --calendar u --since 2026", "--since and --until go together"},
      {" --setup --calendar u --since 2030 --until 2026", "--since comes after --until"},
      {" --setup --calendar u --since 1989 --until 2026",
       "--since and --until take a year from 1990 to 2089"},
      {" --setup --calendar u --dry-run", "--dry-run does not go with --setup"},
      {" --dry-run --restore-server", "--restore-server does not go with --dry-run"},
  };
  for (const auto& [args, words] : cases) {
    const testing::ShellOutcome out = sync(args);
    EXPECT_EQ(out.status, 2) << args << "\n" << out.out;
    EXPECT_NE(out.out.find(std::string("kivo-sync: ") + words), std::string::npos) << args << "\n" << out.out;
  }
}

}  // namespace
}  // namespace kivo::sync
