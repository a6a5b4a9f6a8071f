// kivo-start, with the sync's cycles around the calendar; see
// start_cycles.h.
#include "sync/start_cycles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "calendar/start_folder.h"
#include "cli/tool.h"
#include "store/folder_lock.h"
#include "sync/cycle.h"

namespace kivo::sync {

namespace {

volatile sig_atomic_t calendar_pid = 0;

// A signal that ends the calendar goes on to it; kivo-start itself waits
// for it to end.
void pass_on(int signal) {
  if (calendar_pid > 0) ::kill(static_cast<pid_t>(calendar_pid), signal);
}

constexpr int kPassedOn[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// Ctrl-Z reaches both: kivo-start waits for kivo to stop (it gives the
// terminal back first) and only then stops itself, so that the shell's
// word for the stopped job comes after the calendar's screen has gone.
void hold_stop(int) {}

// One cycle; a line on standard error when it failed, or when it changed
// something.
void cycle(cli::Call& call, const char* when) {
  CycleOptions options;
  options.vdirsyncer_seconds = kStartCycleSeconds;
  options.completed_only = true;
  const Said said = run_cycle(call.folder(), options);
  const std::string head = std::string("sync ") + when + ": ";
  if (said.status != cli::kDone && !said.err.empty()) {
    call.say(head + said.err.front() + (said.err.size() > 1 ? " (kivo-sync says more)" : ""));
    return;
  }
  if (said.out.empty() || said.quiet) return;
  call.say(head + said.out.front());
}

// Runs kivo as a child and waits for it; its exit status.
int run_calendar(cli::Call& call, const std::string& kivo) {
  // A handler, not SIG_IGN: the exec gives kivo the default back.
  struct sigaction stop {};
  stop.sa_handler = hold_stop;
  sigemptyset(&stop.sa_mask);
  struct sigaction stop_before {};
  ::sigaction(SIGTSTP, &stop, &stop_before);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::sigaction(SIGTSTP, &stop_before, nullptr);
    return call.fail("cannot start " + kivo + ": " + std::strerror(errno));
  }
  if (pid == 0) {
    char* const args[] = {const_cast<char*>("kivo"), nullptr};
    ::execv(kivo.c_str(), args);
    const std::string words = "kivo-start: cannot run " + kivo + ": " + std::strerror(errno) + "\n";
    if (::write(2, words.data(), words.size()) < 0) ::_exit(cli::kFailed);
    ::_exit(cli::kFailed);
  }
  calendar_pid = pid;
  struct sigaction action {};
  action.sa_handler = pass_on;
  sigemptyset(&action.sa_mask);
  struct sigaction before[std::size(kPassedOn)];
  for (std::size_t i = 0; i < std::size(kPassedOn); ++i) ::sigaction(kPassedOn[i], &action, &before[i]);
  int status = 0;
  while (true) {
    if (::waitpid(pid, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      status = 0;
      break;
    }
    if (!WIFSTOPPED(status)) break;
    // kivo stopped: so does kivo-start, and kivo goes on when it does.
    ::kill(::getpid(), SIGSTOP);
    ::kill(pid, SIGCONT);
  }
  calendar_pid = 0;
  for (std::size_t i = 0; i < std::size(kPassedOn); ++i) ::sigaction(kPassedOn[i], &before[i], nullptr);
  ::sigaction(SIGTSTP, &stop_before, nullptr);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return cli::kFailed;
}

}  // namespace

int start_tool(cli::Call& call) {
  store::FolderLock lock;
  const calendar::StartFolder prepared = calendar::prepare_start(call.folder(), lock);
  for (const std::string& line : prepared.lines) call.say(line);
  if (!prepared.start) return cli::kFailed;
  const bool cycles = lock.held() && sync_completed(call.folder());
  if (cycles) cycle(call, "before the calendar");
  if (lock.held() && !lock.hand_over())
    return call.fail(std::string("cannot hand the folder's lock to kivo: ") + std::strerror(errno));
  const std::string kivo = call.program_beside("kivo");
  if (!cycles) {
    char* const args[] = {const_cast<char*>("kivo"), nullptr};
    ::execv(kivo.c_str(), args);
    return call.fail("cannot run " + kivo + ": " + std::strerror(errno));
  }
  const int status = run_calendar(call, kivo);
  // The lock stays held by this process's descriptor; the cycle's own
  // children need neither it nor its name.
  if (const char* handed = std::getenv(store::kHandedLockVariable)) {
    ::fcntl(std::atoi(handed), F_SETFD, FD_CLOEXEC);
    ::unsetenv(store::kHandedLockVariable);
  }
  cycle(call, "after the calendar");
  return status;
}

}  // namespace kivo::sync
