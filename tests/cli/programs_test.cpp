// Every program of the build in the frame: the table holds exactly the
// programs built and installed, each manual page opens with its entry's
// purpose, and every program answers --help, --version and a usage error
// without touching the data folder. The full-screen programs end at once
// without a terminal; the tools that take the lock give the one message
// when another program holds the folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "calendar/data_files.h"
#include "cli/tool.h"
#include "folder/data_folder.h"
#include "store/folder_lock.h"
#include "tests/support/shell_run.h"
#include "tests/support/temp_dir.h"

namespace kivo::cli {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

using testing::bin;
using testing::shell_quoted;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

class ProgramFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.ok());
    fs::create_directories(cwd());
    fs::create_directories(data());
  }
  std::string cwd() const { return root_.file("cwd"); }
  std::string data() const { return root_.file("data"); }

  // Runs `command` in cwd() with KIVO_DATA naming data(), standard input
  // from /dev/null; a program that does not end within 20 s is killed and
  // fails the test by its status.
  Outcome run(const std::string& command) const {
    const std::string err_file = root_.file("stderr");
    const std::string line = "cd " + shell_quoted(cwd()) + " && KIVO_DATA=" + shell_quoted(data()) +
                             " timeout -s KILL 20 " + command + " </dev/null 2>" + shell_quoted(err_file);
    testing::ShellOutcome shell = testing::run_shell(line);
    Outcome outcome{shell.status, std::move(shell.out), slurp(err_file)};
    fs::remove(err_file);
    return outcome;
  }

  testing::TempDir root_;
};

TEST(ProgramTable, HoldsExactlyTheProgramsBuiltEachWithItsManualPage) {
  std::set<std::string> built;
  std::istringstream list(KIVO_PROGRAM_LIST);
  for (std::string name; std::getline(list, name, ',');) built.insert(name);
  std::set<std::string> table;
  for (const Tool& tool : all_tools()) table.insert(std::string(tool.name));
  EXPECT_EQ(table, built);

  for (const Tool& tool : all_tools()) {
    // The NAME line of the page: "kivo\-export \- write the calendar ...".
    std::string escaped;
    for (const char c : tool.name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    const std::string page = slurp(std::string(KIVO_SOURCE_DIR) + "/man/" + std::string(tool.name) + ".1");
    EXPECT_NE(page.find(".SH NAME\n" + escaped + " \\- " + std::string(tool.purpose) + "\n"),
              std::string::npos)
        << tool.name;
    // Every page states the one table of statuses, the data folder's rule
    // and every option of the entry.
    for (const char* part :
         {".RB ( \\-\\-help \" | \" \\-\\-version )\n", ".SH EXIT STATUS\n",
          "Done; nothing was lost or left out.\n", "Failed or refused; nothing was changed.\n",
          "A usage error; nothing was done.\n", ".SH ENVIRONMENT\n.TP\n.B KIVO_DATA\n"}) {
      EXPECT_NE(page.find(part), std::string::npos) << tool.name << " lacks " << part;
    }
    for (const Option& option : tool.options) {
      std::string name;
      for (const char c : option.name) name += c == '-' ? std::string("\\-") : std::string(1, c);
      EXPECT_NE(page.find(name), std::string::npos) << tool.name << " lacks " << option.name;
    }
  }
  const std::string readme = slurp(std::string(KIVO_SOURCE_DIR) + "/README.md");
  for (const char* row :
       {"| 0 | done; nothing was lost or left out |", "| 1 | failed or refused; nothing was changed |",
        "| 2 | a usage error; nothing was done |", "| 3 | done, but something was lost"}) {
    EXPECT_NE(readme.find(row), std::string::npos) << row;
  }
}

TEST_F(ProgramFrame, EveryProgramAnswersHelpVersionAndUsageErrorsTouchingNothing) {
  // Data files in the folder, so that a program that wrongly went on to
  // work would find something to change.
  ASSERT_TRUE(calendar::create_missing_data_files(data()).ok());
  const std::string calendar_before = slurp(folder::path_in(data(), folder::kCalendarFileName));
  const std::set<std::string> data_before = names_in(data());
  for (const Tool& tool : all_tools()) {
    SCOPED_TRACE(std::string(tool.name));
    const std::string program = shell_quoted(bin(tool.name));
    const Outcome help = run(program + " --help");
    EXPECT_EQ(help.status, kDone) << help.err;
    EXPECT_TRUE(help.out.starts_with("Usage: " + std::string(tool.name))) << help.out;
    EXPECT_NE(help.out.find("Exit status:"), std::string::npos) << help.out;
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    EXPECT_EQ(help.err, "");

    const Outcome version = run(program + " --version");
    EXPECT_EQ(version.status, kDone) << version.err;
    EXPECT_EQ(version.out, std::string(tool.name) + " " + KIVO_VERSION + "\n");

    const Outcome wrong = run(program + " --no-such-option");
    EXPECT_EQ(wrong.status, kUsage) << wrong.err;
    EXPECT_EQ(wrong.out, "");
    EXPECT_NE(wrong.err.find(std::string(tool.name) + ": unknown argument '--no-such-option'"),
              std::string::npos)
        << wrong.err;
  }
  EXPECT_EQ(names_in(data()), data_before);
  EXPECT_TRUE(slurp(folder::path_in(data(), folder::kCalendarFileName)) == calendar_before);
  EXPECT_TRUE(names_in(cwd()).empty());
}

TEST_F(ProgramFrame, TheFullScreenProgramsEndAtOnceWithoutATerminal) {
  for (const char* name : {"kivo", "kivo-start"}) {
    SCOPED_TRACE(name);
    const Outcome outcome = run(shell_quoted(bin(name)));
    EXPECT_EQ(outcome.status, kFailed);
    EXPECT_EQ(outcome.err,
              std::string(name) + ": needs a terminal on standard input and output; nothing was done\n");
    EXPECT_EQ(outcome.out, "");
  }
  EXPECT_TRUE(names_in(data()).empty()) << "kivo-start made its files without a terminal";
}

TEST_F(ProgramFrame, TheToolsThatTakeTheLockGiveTheOneMessageWhileAnotherHoldsIt) {
  ASSERT_TRUE(calendar::create_missing_data_files(data()).ok());
  std::ofstream(cwd() + "/in.ics") << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n";
  const std::string calendar_before = slurp(folder::path_in(data(), folder::kCalendarFileName));
  store::FolderLock other;
  ASSERT_EQ(other.acquire(data()), store::FolderLock::Attempt::Held);
  int takers = 0;
  for (const Tool& tool : all_tools()) {
    if (!tool.takes_lock) continue;
    ++takers;
    SCOPED_TRACE(std::string(tool.name));
    const std::string args = tool.name == "kivo-import" ? " --ics in.ics" : "";
    const Outcome outcome = run(shell_quoted(bin(tool.name)) + args);
    EXPECT_EQ(outcome.status, kFailed);
    EXPECT_EQ(outcome.err, std::string(tool.name) + ": " + std::string(folder::kFolderInUse) + " (" +
                               fs::canonical(data()).string() + "); nothing was changed: run " +
                               std::string(tool.name) + " again once it has ended\n");
  }
  EXPECT_EQ(takers, 4);  // daymend, telrep, kivo-import, kivo-sync
  EXPECT_TRUE(slurp(folder::path_in(data(), folder::kCalendarFileName)) == calendar_before);
}

// A data folder that is missing, a file, or a symbolic link that loops is
// named as what it is by every program, with the rule that chose it, and
// none of them goes on to the files (where the cause would pass for a
// missing or read-only KIVO.DAT) or advises a run that would fail alike.
TEST_F(ProgramFrame, EveryProgramNamesADataFolderItCannotWorkIn) {
  std::ofstream(cwd() + "/in.ics") << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n";
  std::ofstream(root_.file("a file")) << "not a folder\n";
  fs::create_symlink("loop", root_.file("loop"));
  const struct {
    const char* id;
    std::string folder;  // what KIVO_DATA names
    std::string says;
  } cases[] = {
      {"missing", root_.file("missing"),
       "the data folder " + root_.file("missing") +
           " (named by KIVO_DATA) does not exist: make it, or set KIVO_DATA to the folder of the data files"},
      {"a file", root_.file("a file"),
       "the data folder " + root_.file("a file") +
           " (named by KIVO_DATA) is a file, not a folder: set KIVO_DATA to the folder of the data files"},
      {"a loop", root_.file("loop"),
       "the data folder " + root_.file("loop") +
           " (named by KIVO_DATA) is a symbolic link that leads round in a loop: make it lead to a folder"},
      {"below a file", root_.file("a file") + "/data",
       "the data folder " + root_.file("a file") +
           "/data (named by KIVO_DATA) cannot be reached: a part of its path is a file, not a folder"},
  };
  const std::set<std::string> root_before = names_in(root_.path());
  for (const auto& one : cases) {
    for (const Tool& tool : all_tools()) {
      for (const char* args : {"", " --check"}) {
        if (*args != '\0' && tool.reads_only_with.empty()) continue;
        SCOPED_TRACE(std::string(one.id) + ": " + std::string(tool.name) + args);
        std::string command = shell_quoted(bin(tool.name)) + args;
        if (tool.name == "kivo-import") command += " --ics in.ics";
        if (tool.name == "kivo-export") command += " --ics out.ics";
        const std::string line = "cd " + shell_quoted(cwd()) + " && KIVO_DATA=" + shell_quoted(one.folder) +
                                 " timeout -s KILL 20 " + command + " </dev/null 2>&1";
        const testing::ShellOutcome outcome = testing::run_shell(line);
        EXPECT_EQ(outcome.status, kFailed);
        EXPECT_EQ(outcome.out, std::string(tool.name) + ": " + one.says + "; nothing was done\n");
      }
    }
  }
  // The current folder as the data folder, removed while it is current.
  const testing::ShellOutcome gone = testing::run_shell(
      "mkdir " + shell_quoted(root_.file("gone")) + " && cd " + shell_quoted(root_.file("gone")) +
      " && rmdir ../gone && " + "env -u KIVO_DATA " + shell_quoted(bin("kivo-agenda")) + " 2>&1");
  EXPECT_EQ(gone.status, kFailed);
  EXPECT_EQ(gone.out,
            "kivo-agenda: the current folder (the data folder while KIVO_DATA is not set) no longer exists;"
            " nothing was done\n");
  EXPECT_EQ(names_in(root_.path()), root_before) << "a program made something";
  EXPECT_EQ(names_in(cwd()), std::set<std::string>{"in.ics"});
}

}  // namespace
}  // namespace kivo::cli
