// Helpers for tests of files: whole-file reads and writes, directory
// listings, a small tmpfs to fill up, a file-size limit that makes every
// disk look full, and running a check as an unprivileged user in a child
// process. The private temporary directory is temp_dir.h's.
#pragma once

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "store/keyed_file.h"
#include "tests/support/temp_dir.h"

namespace kivo::testing {

namespace fs = std::filesystem;

inline constexpr std::size_t kKiB = 1024;

inline std::optional<std::string> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Names in a directory, to see that nothing was left behind or created.
inline std::set<std::string> list_dir(const std::string& path) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(path, error)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A tmpfs of `bytes` mounted at a fresh directory, for running out of space.
// Needs privileges; ok() is false when the mount was refused.
class SmallTmpfs {
 public:
  SmallTmpfs(const TempDir& parent, std::size_t bytes) : path_(parent.file("small-fs")) {
    fs::create_directory(path_);
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool ok() const { return mounted_; }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  bool mounted_ = false;
};

// While it lives, no file of this process grows past `bytes`: writes beyond
// fail as on a full disk (EFBIG), and the signal that would kill the
// process is ignored. Reads go on working.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ok_ = ::getrlimit(RLIMIT_FSIZE, &old_) == 0;
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ok_ = ok_ && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  // Whether the limit took effect.
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
  rlimit old_{};
  void (*old_handler_)(int) = SIG_DFL;
};

inline constexpr int kChildCannotSetUp = 99;

// Runs `check` in a child process, as the user "nobody" when we are root
// (root may write to read-only files), and returns the file status it
// returns; std::nullopt when the child could not take on the user or reach
// `dir`.
inline std::optional<store::FileStatus> status_as_unprivileged(
    const std::string& dir, const std::function<store::FileStatus()>& check) {
  const pid_t child = ::fork();
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(kChildCannotSetUp);
    }
    if (::access(dir.c_str(), R_OK | X_OK) != 0) ::_exit(kChildCannotSetUp);
    const store::FileStatus status = check();
    ::_exit((status.code[0] - '0') * 10 + (status.code[1] - '0'));
  }
  int wait_status = 0;
  if (child < 0 || ::waitpid(child, &wait_status, 0) != child || !WIFEXITED(wait_status)) {
    ADD_FAILURE() << "the child process did not finish normally";
    return std::nullopt;
  }
  const int code = WEXITSTATUS(wait_status);
  if (code == kChildCannotSetUp) return std::nullopt;
  return store::FileStatus(static_cast<char>('0' + code / 10), static_cast<char>('0' + code % 10));
}

}  // namespace kivo::testing
