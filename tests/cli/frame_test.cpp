// The frame on an entry made for the test: its reading of arguments, what
// reaches the work and what is refused before it with which status, and
// what the work writes through it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/tool.h"

namespace kivo::cli {
namespace {

// Drives run() in-process with a made-up tool entry. run_with() feeds it a list of words and
// copies into a Ran what the work callback saw, the status and the text of both streams.
// print_through_call() passes fixed valid arguments instead and tries the Call's writing methods
// on streams the test supplies, so that one of them can fail. The tests compare these copies with
// literal texts, so a change to the entry's usage or option wording must be made in the
// expectations too.
constexpr Option kOptions[] = {
    {"--in", "FILE", "the input", true},
    {"--out", "FILE", "the output"},
    {"--quiet", "", "say nothing"},
};
const Tool kTestTool{"frametest", "a tool for the test", "--in FILE [--out FILE] [--quiet]", kOptions,
                     false,       "Does nothing.\n"};

// When the work is never called, `in` and `out_value` stay empty; when it is called without the
// option, they hold "(none)".
struct Ran {
  int status = -1;
  bool worked = false;
  std::string in, out_value;
  bool quiet = false;
  std::string out, err;
};

// `words` is taken by value because the program's name is put in front and argv points into the
// strings' own storage. For {"--in", "a.ics", "--quiet"} the count passed is 4, while argv holds
// five pointers with the closing null.
Ran run_with(std::vector<std::string> words, int work_status = kDone) {
  words.insert(words.begin(), "frametest");
  std::vector<char*> argv;
  // Must follow the insert, which moves the strings and would leave earlier pointers stale.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  Ran ran;
  std::ostringstream out, err;
  ran.status = run(
      kTestTool, static_cast<int>(words.size()), argv.data(),
      [&](Call& call) {
        ran.worked = true;
        ran.in = call.value("--in").value_or("(none)");
        ran.out_value = call.value("--out").value_or("(none)");
        ran.quiet = call.given("--quiet");
        return work_status;
      },
      out, err);
  ran.out = out.str();
  ran.err = err.str();
  return ran;
}

TEST(Frame, HandsTheWorkItsOptionsInEitherSpelling) {
  const Ran spaced = run_with({"--in", "a.ics", "--quiet"});
  EXPECT_EQ(spaced.status, kDone);
  EXPECT_TRUE(spaced.worked);
  EXPECT_EQ(spaced.in, "a.ics");
  EXPECT_EQ(spaced.out_value, "(none)");
  EXPECT_TRUE(spaced.quiet);

  // A status other than kDone shows that the callback's result is passed on. The value with a
  // space stays whole because no shell splits these words.
  const Ran joined = run_with({"--out=b c.ics", "--in=-"}, kIncomplete);
  EXPECT_EQ(joined.status, kIncomplete) << "the work's own status is the program's";
  EXPECT_EQ(joined.in, "-");
  EXPECT_EQ(joined.out_value, "b c.ics");
  EXPECT_FALSE(joined.quiet);
}

TEST(Frame, RefusesWhatTheEntryDoesNotAllowBeforeAnyWork) {
  // Each row breaks one rule, mostly beside a valid "--in a", so the expected message does not
  // hang on which check comes first.
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--in", "a", "--bogus"}, "unknown argument '--bogus'"},
      {{"--in", "a", "stray"}, "unknown argument 'stray'"},
      {{"-q", "--in", "a"}, "unknown argument '-q'"},
      {{"--in"}, "--in needs FILE"},
      {{"--quiet"}, "--in FILE is needed"},
      {{}, "--in FILE is needed"},
      {{"--in", "a", "--in", "b"}, "--in is given twice"},
      {{"--in", "a", "--quiet=yes"}, "--quiet takes no value"},
  };
  for (const auto& one : cases) {
    const Ran ran = run_with(one.args);
    EXPECT_EQ(ran.status, kUsage) << one.says;
    EXPECT_FALSE(ran.worked) << one.says;
    EXPECT_EQ(ran.out, "") << one.says;
    // Searched for, not compared whole, because the usage line is in the same text; the "\n" makes
    // the message end where the row does.
    EXPECT_NE(ran.err.find(std::string("frametest: ") + one.says + "\n"), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("Usage: frametest --in FILE [--out FILE] [--quiet]\n"), std::string::npos)
        << ran.err;
  }
}

TEST(Frame, HelpAndVersionAnswerWithoutTheWorkEvenWithoutTheRequiredOption) {
  const Ran help = run_with({"--help"});
  EXPECT_EQ(help.status, kDone);
  EXPECT_FALSE(help.worked);
  EXPECT_EQ(help.err, "");
  // The descriptions share a column: "--in FILE" is 9 characters plus 5 spaces, "--quiet" 7 plus
  // 7. The KIVO_DATA and status 3 texts are not in the entry, so run() adds them.
  for (const char* part :
       {"Usage: frametest --in FILE [--out FILE] [--quiet]\n", "frametest: a tool for the test.\n",
        "Does nothing.\n", "  --in FILE     the input\n", "  --quiet       say nothing\n", "KIVO_DATA",
        "  3  done, but something was lost"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part << "\n" << help.out;
  }
  EXPECT_EQ(run_with({"-h"}).out, help.out);

  const Ran version = run_with({"--version"});
  EXPECT_EQ(version.status, kDone);
  EXPECT_FALSE(version.worked);
  EXPECT_EQ(version.out, "frametest " KIVO_VERSION "\n");
}

// A stream whose destination takes nothing, as a full disk or a closed
// pipe: the write fails with the system's reason in errno.
struct RefusingBuffer : std::streambuf {
  // No put area is ever set, so the first character written lands here; returning eof makes the
  // stream go bad.
  int overflow(int) override {
    errno = ENOSPC;
    return traits_type::eof();
  }
};

// What the work writes through the call, and whether it all arrived.
struct Printed {
  std::string out, err;
  std::string finished;  // "" when finish_output() was done, else its reason
  std::string beside;
};

// The arguments are char arrays because argv needs writable char pointers, which string literals
// do not give.
Printed print_through_call(std::ostream& out, std::ostream& err) {
  Printed printed;
  char name[] = "frametest";
  char in[] = "--in";
  char file[] = "a.ics";
  char* argv[] = {name, in, file, nullptr};
  run(
      kTestTool, 3, argv,
      [&](Call& call) {
        call.print("one line\n");
        call.report("3 added");
        call.say("a notice");
        // Comes after the writes, since it reports on them. The callback returns kDone either way
        // and run()'s status is dropped, so a loss shows only in `finished`.
        const base::Result<> finished = call.finish_output();
        printed.finished = finished ? "" : finished.reason();
        printed.beside = call.program_beside("kivo");
        return kDone;
      },
      out, err);
  return printed;
}

TEST(Frame, PrintsAndReportsOnStandardOutputAndSaysWhenItDidNotArrive) {
  std::ostringstream out, err;
  const Printed good = print_through_call(out, err);
  EXPECT_EQ(out.str(), "one line\nframetest: 3 added\n");
  EXPECT_EQ(err.str(), "frametest: a notice\n");
  EXPECT_EQ(good.finished, "");
  // The program beside this one is found from the running program itself,
  // wherever it was started from.
  EXPECT_EQ(good.beside, (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kivo").string());

  // Declared before the stream that keeps a pointer to it, so it is destroyed after that stream.
  RefusingBuffer refusing;
  std::ostream full(&refusing);
  std::ostringstream err_full;
  const Printed lost = print_through_call(full, err_full);
  EXPECT_EQ(lost.finished, std::strerror(ENOSPC));
  EXPECT_EQ(err_full.str(), "frametest: a notice\n") << "standard error still says its lines";
}

TEST(Frame, NumbersAgreeWithTheirNouns) {
  // Zero takes the plural, and the plural is passed whole because "entries" is not "entry" with an
  // s.
  EXPECT_EQ(counted(0, "appointment", "appointments"), "0 appointments");
  EXPECT_EQ(counted(1, "appointment", "appointments"), "1 appointment");
  EXPECT_EQ(counted(2, "directory entry", "directory entries"), "2 directory entries");
}

}  // namespace
}  // namespace kivo::cli
