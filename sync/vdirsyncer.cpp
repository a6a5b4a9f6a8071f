// Running vdirsyncer; see vdirsyncer.h.
#include "sync/vdirsyncer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>

namespace kivo::sync {

namespace {

// Whether `program` can be run: a path that is there, or a name on the PATH.
bool runnable(const std::string& program) {
  // A name with a slash is not looked up on the PATH, the same rule execvp follows in the child.
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty entry in the PATH, as in "/bin::/usr/bin", means the current directory.
    const std::string full = (dir.empty() ? std::string(".") : dir) + "/" + program;
    struct stat info {};
    // The check for a regular file is needed because a folder can also pass access with X_OK.
    if (::stat(full.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(full.c_str(), X_OK) == 0)
      return true;
  }
  return false;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Drops the seven characters of "error: ", so that the words read well under a heading of
    // Kivo's own; lines left blank are dropped too.
    if (line.starts_with("error: ")) line.erase(0, 7);
    if (line.find_first_not_of(' ') != std::string::npos) lines.push_back(line);
  }
  return lines;
}

}  // namespace

std::string vdirsyncer_program() {
  const char* named = std::getenv(kVdirsyncerVariable);
  // A variable set to nothing counts as not set.
  return named != nullptr && *named != '\0' ? std::string(named) : std::string("vdirsyncer");
}

// The child writes both its outputs into one pipe, which the parent reads until it closes or the
// deadline passes; then the child is reaped and its status sorted into an End. A run that cannot
// be started keeps the default End::Failed, with the reason in `output`.
VdirsyncerRun run_vdirsyncer(const std::string& program, const std::vector<std::string>& args,
                             const std::string& dir, int seconds) {
  VdirsyncerRun run;
  // Asked before the fork, because a failed exec in the child shows only as exit status 127, which
  // would be sorted as Failed and not as Missing.
  if (!runnable(program)) {
    run.end = VdirsyncerRun::End::Missing;
    return run;
  }
  int out[2];
  // O_CLOEXEC closes both original ends at the exec. The copies dup2 makes on 1 and 2 do not carry
  // the flag, so those stay open in vdirsyncer.
  if (::pipe2(out, O_CLOEXEC) != 0) {
    run.output = "cannot make a pipe for vdirsyncer";
    return run;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(out[0]);
    ::close(out[1]);
    run.output = "cannot start vdirsyncer";
    return run;
  }
  if (pid == 0) {
    // Reading from /dev/null gives end of file at once, so a question gets no answer instead of
    // waiting for one.
    const int none = ::open("/dev/null", O_RDONLY);
    if (none < 0 || ::dup2(none, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(out[1], 2) < 0) ::_exit(127);
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(127);
    std::vector<char*> argv;
    // argv only points into `program` and `args`, which stay alive up to the exec; execvp needs
    // the null pointer at the end.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // The parent's own write end has to be closed by now, or the read below would never see the end
  // of the output. The steady clock keeps a change of the system's time from moving the deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  bool timed_out = false;
  char buffer[4096];
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    // Waits at most a second at a time: with 45000 ms left it polls for 1000 and works out the
    // rest again, with 300 left it polls for 300.
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the output, with every copy of the write end closed; a read error ends
    // the loop the same way.
    if (n <= 0) break;
    // A runaway output is not kept whole.
    if (run.output.size() < (1U << 20)) run.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  // The kill has to precede waitpid, which would otherwise wait for a child that is still running.
  if (timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Tested first, since a killed child has no exit status and would otherwise be taken for a plain
  // failure.
  if (timed_out) {
    run.end = VdirsyncerRun::End::TimedOut;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    run.end = VdirsyncerRun::End::Done;
  } else {
    run.end = VdirsyncerRun::End::Failed;
  }
  return run;
}

// Sorts by `end` first, and for a plain failure by phrases searched for in the output. These are
// vdirsyncer's own words: if they change, the failure falls through to Kind::Other and its lines
// are shown as they are.
VdirsyncerFailure failure_of(const VdirsyncerRun& run) {
  VdirsyncerFailure f;
  switch (run.end) {
    case VdirsyncerRun::End::Done: return f;
    case VdirsyncerRun::End::Missing:
      f.kind = VdirsyncerFailure::Kind::Missing;
      f.lines.push_back(
          "vdirsyncer, which does the sync's network, is not installed: install it with "
          "\"sudo apt-get install vdirsyncer\"");
      return f;
    case VdirsyncerRun::End::TimedOut:
      f.kind = VdirsyncerFailure::Kind::TimedOut;
      f.lines.push_back("vdirsyncer did not finish in time and was stopped");
      return f;
    case VdirsyncerRun::End::Failed: break;
  }
  const std::vector<std::string> said = lines_of(run.output);
  if (run.output.find("was completely emptied") != std::string::npos) {
    f.kind = VdirsyncerFailure::Kind::Emptied;
    // The quotes are part of the search, so the storage's name has to match whole.
    const auto emptied = [&](const char* storage) {
      return run.output.find(std::string("\"") + storage + "\" was completely emptied") != std::string::npos;
    };
    // The first storage that matches gives the message, and the last branch takes whatever the
    // three tests before it did not name.
    if (emptied("kivo_contacts_server")) {
      f.lines.push_back("the server's address book is empty, while the directory's vdir holds cards it had");
    } else if (emptied("kivo_contacts_vdir")) {
      f.lines.push_back("the directory's vdir is empty, while the server holds cards it had");
    } else if (emptied("kivo_calendar_server")) {
      f.lines.push_back("the server's calendar is empty, while the vdir holds items it had");
    } else {
      f.lines.push_back("the vdir is empty, while the server holds items it had");
    }
    return f;
  }
  if (run.output.find("multiple items with the same UID") != std::string::npos) {
    f.kind = VdirsyncerFailure::Kind::DuplicateUid;
    f.lines.push_back(
        run.output.find("\"kivo_contacts_server\" contains multiple items") != std::string::npos
            ? "the server's address book holds two cards of the same UID, which vdirsyncer cannot sync:"
            : "the server's calendar holds two items of the same UID, which vdirsyncer cannot sync:");
    // The lines wholly in single quotes are listed without them: 'a.ics' becomes a.ics, indented
    // by two spaces. The size test leaves out a bare pair of quotes.
    for (const std::string& line : said) {
      if (line.size() > 2 && line.front() == '\'' && line.back() == '\'')
        f.lines.push_back("  " + line.substr(1, line.size() - 2));
    }
    f.lines.push_back("remove one of them on the server (or give it a UID of its own)");
    return f;
  }
  f.lines.push_back("vdirsyncer failed:");
  std::size_t shown = 0;
  // Progress lines are skipped before the count, so they use up none of the twelve lines shown;
  // the thirteenth that would count ends the loop.
  for (const std::string& line : said) {
    if (line.starts_with("Syncing ") || line.starts_with("Copying ") || line.starts_with("Discovering ") ||
        line.starts_with("Deleting ") || line.starts_with("Saved for "))
      continue;
    if (++shown > 12) break;
    f.lines.push_back("  " + line);
  }
  return f;
}

}  // namespace kivo::sync
