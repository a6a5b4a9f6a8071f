// The frame every program runs in: one table entry per program (its name,
// purpose, options, whether it takes the data folder's lock), and one run
// that owns what they share: --help and --version, usage errors, the exit
// statuses, the data folder and its lock, and the one message a program
// gives when another holds the folder.
//
// A program's main is a call of run() with its entry and its work; the work
// is reached only with valid arguments, the folder chosen and, for a tool
// that takes it, the lock held. --help and --version end before the folder
// is looked at.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kivo::cli {

// The exit statuses, the same for every program.
inline constexpr int kDone = 0;        // done; nothing was lost or left out
inline constexpr int kFailed = 1;      // failed or refused; nothing was changed
inline constexpr int kUsage = 2;       // a usage error; nothing was done
inline constexpr int kIncomplete = 3;  // done, but something was lost, set aside or left out,
                                       // or the input was incomplete

struct Option {
  std::string_view name;   // "--ics"
  std::string_view value;  // what follows it ("FILE"), empty for a switch
  std::string_view help;   // one line
  bool required = false;   // the program cannot work without it
};

enum class Kind {
  Tool,        // a command-line tool: every status of the table
  FullScreen,  // needs a terminal on standard input and output; ends with 0
               // wherever a screen was shown
};

struct Tool {
  std::string_view name;
  std::string_view purpose;   // one line, the manual page's NAME line
  std::string_view synopsis;  // the usage after the name, "[--check]"
  std::span<const Option> options;
  bool takes_lock;           // holds the data folder's lock for its work
  std::string_view details;  // --help's paragraphs after the purpose
  Kind kind = Kind::Tool;
  // An option under which the tool only reads (daymend --check): it then
  // takes no lock, so that it never keeps another program off the folder.
  std::string_view reads_only_with = {};
};

// "1 appointment", "2 appointments": a number and its noun agreeing.
std::string counted(std::size_t n, std::string_view one, std::string_view many);

// Every program, in the order of the manual pages' SEE ALSO.
std::span<const Tool> all_tools();
// The entry of `name`; a name not in the table is a programming error
// (std::logic_error).
const Tool& tool(std::string_view name);

std::string help_text(const Tool& tool);
std::string version_text(const Tool& tool);  // "daymend 1.0.0\n"

// What the work of a program is handed.
class Call {
 public:
  Call(const Tool& tool, std::string folder, std::ostream& out, std::ostream& err)
      : tool_(tool), folder_(std::move(folder)), out_(out), err_(err) {}

  const Tool& tool() const { return tool_; }
  // The data folder, by the one rule of folder/data_folder.h.
  const std::string& folder() const { return folder_; }
  // A path in the data folder.
  std::string path(std::string_view name) const;

  bool given(std::string_view option) const { return values_.count(std::string(option)) > 0; }
  // The value given with an option that takes one, or nothing.
  std::optional<std::string> value(std::string_view option) const;

  std::ostream& out() { return out_; }
  std::ostream& err() { return err_; }
  // `text` on standard output as it is: the program's output.
  void print(std::string_view text);
  // "NAME: message" on standard output: a tool's report, which is its
  // output.
  void report(std::string_view message);
  // Sends on what standard output holds: done, or the system's words for
  // why some of what was printed did not arrive (a full disk, a closed
  // pipe), which must not pass for output written.
  base::Result<> finish_output();
  // "NAME: message" on standard error.
  void say(std::string_view message);
  // Says `message` and returns kFailed.
  int fail(std::string_view message);
  // Says `message` with the usage line and returns kUsage: for a
  // combination of options that the table cannot express.
  int usage_error(std::string_view message);

  // The path of the program `name` installed beside this one.
  std::string program_beside(std::string_view name) const;

 private:
  friend int run(const Tool&, int, char**, const std::function<int(Call&)>&, std::ostream&, std::ostream&);

  const Tool& tool_;
  std::string folder_;
  std::ostream& out_;
  std::ostream& err_;
  std::string argv0_;  // how the program was started, where /proc cannot say
  int out_error_ = 0;  // the errno of the first output that did not arrive
  std::map<std::string, std::string, std::less<>> values_;  // a switch maps to ""
};

using Work = std::function<int(Call&)>;

// The whole program: reads the arguments by the table entry, answers
// --help and --version (status 0), refuses a usage error (status 2), a
// full-screen program without a terminal (status 1), and, for a tool that
// takes it, a folder held by another program (status 1); then runs `work`
// and returns its status.
int run(const Tool& tool, int argc, char** argv, const Work& work, std::ostream& out, std::ostream& err);
// The same on standard output and standard error.
int run(const Tool& tool, int argc, char** argv, const Work& work);

}  // namespace kivo::cli
