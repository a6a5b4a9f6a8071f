// The frame's run; see tool.h.
#include "cli/tool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <ostream>

#include "folder/data_folder.h"
#include "store/folder_lock.h"
#include "text/counted.h"

namespace kivo::cli {

namespace {

constexpr std::size_t kOptionColumn = 16;

// The pointer leads into the array behind the entry's options, so it lives as long as that table
// does. Null means the table has no such name, which run() turns into a usage error.
const Option* find_option(const Tool& tool, std::string_view name) {
  for (const Option& option : tool.options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

std::string usage_line(const Tool& tool) {
  std::string line = "Usage: " + std::string(tool.name);
  if (!tool.synopsis.empty()) line += " " + std::string(tool.synopsis);
  return line + "\n";
}

std::string option_line(std::string_view name, std::string_view value, std::string_view help) {
  std::string left = "  " + std::string(name);
  if (!value.empty()) left += " " + std::string(value);
  // Pads the left part so that the help begins at column 16: "  --ics FILE" is 12 characters long
  // and gets 4 spaces. A left part of 15 or more gets two spaces and pushes its help to the right;
  // testing this first also keeps the unsigned subtraction from wrapping.
  left +=
      left.size() + 2 > kOptionColumn ? std::string(2, ' ') : std::string(kOptionColumn - left.size(), ' ');
  return left + std::string(help) + "\n";
}

// The folder as the user would find it.
std::string shown(const std::string& folder) {
  // The path is tidied as text only, so a symbolic link in it is shown under its own name. When no
  // absolute path can be formed, the folder is shown as it was given.
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(folder, error);
  return error ? folder : full.lexically_normal().string();
}

// Why the data folder cannot be worked in at all, in words that name the
// rule that chose it; "" when it is a folder. Each program would otherwise
// meet the cause at its first file and take it for that file's fault ("no
// KIVO.DAT", "read-only"), and a tool might advise a run that fails alike.
std::string unusable_folder(const std::string& folder) {
  const char* variable = std::getenv(folder::kFolderVariable);
  // A variable that is set but empty counts as not set.
  const bool named = variable != nullptr && *variable != '\0';
  const std::string rule = folder::kFolderVariable;
  const std::string subject = named ? "the data folder " + shown(folder) + " (named by " + rule + ")"
                                    : "the current folder (the data folder while " + rule + " is not set)";
  struct stat info {};
  // stat follows symbolic links, so a link that leads to a folder is accepted like the folder
  // itself.
  if (::stat(folder.c_str(), &info) == 0) {
    // A folder removed while it is the current one still answers, with no
    // name left to it.
    if (S_ISDIR(info.st_mode) && info.st_nlink == 0) return subject + " no longer exists";
    if (S_ISDIR(info.st_mode)) return "";
    return subject + (S_ISREG(info.st_mode) ? " is a file, not a folder" : " is not a folder") +
           (named ? ": set " + rule + " to the folder of the data files" : "");
  }
  // Kept at once, because the lstat and the reading of the link below may overwrite errno.
  const int error = errno;
  struct stat link {};
  // True only when the last part of the path is itself a link. A loop further up the path leaves
  // it false, which is why ELOOP has two wordings below.
  const bool is_link = ::lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  std::error_code ignored;
  const std::string target = is_link ? std::filesystem::read_symlink(folder, ignored).string() : "";
  switch (error) {
    case ENOENT:
      if (is_link) return subject + " is a symbolic link to " + target + ", which does not exist";
      // Without the variable the folder meant is the current one, so its absence can only mean
      // that it was removed after the program's shell or parent entered it.
      return named ? subject + " does not exist: make it, or set " + rule + " to the folder of the data files"
                   : subject + " no longer exists";
    case ELOOP:
      if (is_link)
        return subject + " is a symbolic link that leads round in a loop: make it lead to a folder";
      return subject + " cannot be reached: its path goes through a symbolic link that leads round in a loop";
    case ENOTDIR: return subject + " cannot be reached: a part of its path is a file, not a folder";
    case EACCES: return subject + " cannot be reached: a folder on its path may not be searched";
    default: return subject + " cannot be used: " + std::strerror(error);
  }
}

// Shared by run(), for faults in the arguments, and by Call::usage_error(), for those that only
// the work can see, so both read alike and end with status 2.
int refuse_usage(const Tool& tool, std::ostream& err, const std::string& message) {
  err << tool.name << ": " << message << '\n'
      << usage_line(tool) << "Try '" << tool.name << " --help' for more.\n";
  return kUsage;
}

}  // namespace

std::string help_text(const Tool& tool) {
  std::string text = usage_line(tool);
  text += std::string(tool.name) + ": " + std::string(tool.purpose) + ".\n\n";
  // The details are added as they stand and have to end their own last line: the newline before
  // "Options:" then makes the blank line between them.
  text += tool.details;
  text += "\nOptions:\n";
  for (const Option& option : tool.options) text += option_line(option.name, option.value, option.help);
  // These two are written here because run() answers them itself, before it looks into the tool's
  // option table.
  text += option_line("--help", "", "show this text and end");
  text += option_line("--version", "", "show the program's name and version and end");
  text += "\nThe data folder is the one that ";
  text += folder::kFolderVariable;
  text += " names when it is set,\nthe current folder when it is not.\n\nExit status:\n";
  if (tool.kind == Kind::FullScreen) {
    text += "  0  the calendar ran and ended, whatever its screens said\n";
    text += "  1  the calendar did not start; standard error says why\n";
    text += "  2  a usage error\n";
  } else {
    text += "  0  done; nothing was lost or left out\n";
    text += "  1  failed or refused; nothing was changed\n";
    text += "  2  a usage error\n";
    text += "  3  done, but something was lost, set aside or left out, or the input was\n";
    text += "     incomplete\n";
  }
  return text;
}

std::string counted(std::size_t n, std::string_view one, std::string_view many) {
  return text::counted(n, one, many);
}

std::string version_text(const Tool& tool) { return std::string(tool.name) + " " + KIVO_VERSION + "\n"; }

std::string Call::path(std::string_view name) const { return folder::path_in(folder_, name); }

// A switch that was given yields an empty string; nothing is returned only when the option was not
// given at all.
std::optional<std::string> Call::value(std::string_view option) const {
  const auto found = values_.find(option);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

void Call::print(std::string_view text) {
  out_ << text;
  // Only the first failure is kept, since a failed stream takes no further text and a later errno
  // would say nothing about the cause. EIO stands in when errno is 0, so that a failure never
  // looks like success.
  if (!out_ && out_error_ == 0) out_error_ = errno != 0 ? errno : EIO;
}

void Call::report(std::string_view message) {
  print(std::string(tool_.name) + ": " + std::string(message) + "\n");
}

base::Result<> Call::finish_output() {
  // Text may still wait in the stream's buffer, so a full disk can show up only at this flush.
  // Call it after the last print; a failure remembered from an earlier print is reported here too.
  if (out_) out_.flush();
  if (!out_ && out_error_ == 0) out_error_ = errno != 0 ? errno : EIO;
  if (out_error_ != 0) return base::Result<>::failed(std::strerror(out_error_));
  return base::Result<>::done();
}

std::string Call::program_beside(std::string_view name) const {
  std::error_code error;
  // The link names the running executable itself, however it was started. Only when it cannot be
  // read is argv0_, filled in by run(), resolved against the current folder.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) self = std::filesystem::absolute(argv0_, error);
  return (self.parent_path() / name).string();
}

void Call::say(std::string_view message) { err_ << tool_.name << ": " << message << '\n'; }

int Call::fail(std::string_view message) {
  say(message);
  return kFailed;
}

int Call::usage_error(std::string_view message) { return refuse_usage(tool_, err_, std::string(message)); }

int run(const Tool& tool, int argc, char** argv, const Work& work, std::ostream& out, std::ostream& err) {
  Call call(tool, folder::data_folder(), out, err);
  if (argc > 0) call.argv0_ = argv[0];
  // Arguments are taken from left to right, so a wrong one standing before --help is refused and
  // the help is not shown.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      out << help_text(tool);
      return kDone;
    }
    if (arg == "--version") {
      out << version_text(tool);
      return kDone;
    }
    // Splits at the first '=' only: "--ics=a=b" gives the name "--ics" and the value "a=b".
    // Without a '=', substr takes the whole argument as the name.
    const std::size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    const Option* option = arg.starts_with("--") ? find_option(tool, name) : nullptr;
    if (option == nullptr) return refuse_usage(tool, err, "unknown argument '" + std::string(arg) + "'");
    // Must come before the emplace below, which would silently keep the first value and drop the
    // second.
    if (call.given(name)) return refuse_usage(tool, err, std::string(name) + " is given twice");
    std::string value;
    if (option->value.empty()) {
      if (equals != std::string_view::npos) {
        return refuse_usage(tool, err, std::string(name) + " takes no value");
      }
    } else if (equals != std::string_view::npos) {
      // "--ics=" is accepted with an empty value and counts as given, also for the check of
      // required options.
      value = arg.substr(equals + 1);
    } else if (i + 1 < argc) {
      // Takes the next argument whatever it looks like, so "--ics --help" makes "--help" the
      // value; moving i on keeps the loop from reading it again as an option.
      value = argv[++i];
    } else {
      return refuse_usage(tool, err, std::string(name) + " needs " + std::string(option->value));
    }
    call.values_.emplace(name, std::move(value));
  }
  for (const Option& option : tool.options) {
    if (option.required && !call.given(option.name)) {
      return refuse_usage(tool, err,
                          std::string(option.name) + " " + std::string(option.value) + " is needed");
    }
  }
  // Checked before the lock is tried, so that an unusable folder is named as such and not reported
  // as a failure to lock.
  if (const std::string why = unusable_folder(call.folder()); !why.empty()) {
    call.say(why + "; nothing was done");
    return kFailed;
  }
  if (tool.kind == Kind::FullScreen && (::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0)) {
    return call.fail("needs a terminal on standard input and output; nothing was done");
  }
  // Declared outside the block that acquires it, so that it lives until the work has returned.
  store::FolderLock lock;
  // With the read-only option given, the work runs without the lock and so must not count on other
  // programs keeping off the folder.
  if (tool.takes_lock && (tool.reads_only_with.empty() || !call.given(tool.reads_only_with))) {
    switch (lock.acquire(call.folder())) {
      case store::FolderLock::Attempt::Held: break;
      case store::FolderLock::Attempt::InUse:
        call.say(std::string(folder::kFolderInUse) + " (" + shown(call.folder()) +
                 "); nothing was changed: run " + std::string(tool.name) + " again once it has ended");
        return kFailed;
      case store::FolderLock::Attempt::Failed: {
        const std::string why = store::FolderLock::failure_words(lock.error());
        call.say("cannot lock the data folder " + shown(call.folder()) + ": " + why +
                 "; nothing was changed");
        return kFailed;
      }
    }
  }
  // The work's status is passed on unchanged and finish_output() is not called here: a work that
  // prints has to call it to learn whether its output arrived.
  return work(call);
}

int run(const Tool& tool, int argc, char** argv, const Work& work) {
  return run(tool, argc, argv, work, std::cout, std::cerr);
}

}  // namespace kivo::cli
