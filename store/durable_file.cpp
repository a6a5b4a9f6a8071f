// The durable-file calls; see durable_file.h.
#include "store/durable_file.h"

#include "store/keyed_file_format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <utility>

namespace kivo::store {

namespace {

// Each helper turns a system call's failure into a SysResult that carries its errno and retries an
// open, sync, read or write that a signal interrupted. A new file passes through three stages: it
// is written under a temporary name, synced and closed, then renamed over its target, after which
// the directory is synced. The order matters, because a rename made before the data is synced
// could leave a broken file under the final name after a crash. Where a step fails, the temporary
// is unlinked and the first error is the one reported.
int open_retrying(const char* path, int flags, mode_t mode = 0) {
  for (;;) {
    const int fd = ::open(path, flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

SysResult<> fsync_retrying(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return base::fail_errno();
  }
  return SysResult<>::done();
}

// Linux releases the descriptor even when close() reports EINTR, so a
// retry could close a descriptor another thread just opened; the data was
// synced before, so EINTR loses nothing.
SysResult<> close_reporting(int fd) { return base::sys_call(::close(fd) == 0 || errno == EINTR); }

// Read access is enough for fsync, so the one routine serves files and, with O_DIRECTORY in
// `flags`, directories.
SysResult<> sync_path(const std::string& path, int flags) {
  const int fd = open_retrying(path.c_str(), flags | O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::fail_errno();
  return sync_and_close(fd);
}

// umask() can be read only by setting it, so the mask is set to 0 and put straight back. A mask of
// 022 gives 0644.
mode_t creation_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::string directory_of(const std::string& path) {
  std::string dir = std::filesystem::path(path).parent_path().string();
  return dir.empty() ? "." : dir;
}

SysResult<> sync_file(const std::string& path) { return sync_path(path, 0); }

SysResult<> sync_directory(const std::string& dir) { return sync_path(dir.empty() ? "." : dir, O_DIRECTORY); }

bool name_exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

SysResult<> remove_if_there(const std::string& path) {
  return base::sys_call(::unlink(path.c_str()) == 0 || errno == ENOENT);
}

SysResult<TempFile> create_temp_beside(const std::string& target) {
  TempFile temp{target + ".XXXXXX", -1};
  // mkostemp writes the chosen letters over the X's in the string itself, so `temp.path` then
  // holds the real name.
  temp.fd = ::mkostemp(temp.path.data(), O_CLOEXEC);
  if (temp.fd < 0) return base::fail_errno();
  // mkostemp creates the file with mode 0600, which would otherwise stay with the target after the
  // rename.
  if (::fchmod(temp.fd, creation_mode()) != 0) {
    const int error = errno;
    ::close(temp.fd);
    ::unlink(temp.path.c_str());
    return base::fail_errno(error);
  }
  return temp;
}

std::optional<std::string_view> temp_target(std::string_view name) {
  constexpr std::size_t kSuffix = 7;  // "." and mkstemp's six letters or digits
  // A copy of a file in the write-ahead log takes up a log of its own for
  // a moment before it is put back on its journal.
  for (const std::string_view beside : keyed_format::kSideFileSuffixes) {
    if (name.ends_with(beside)) {
      name.remove_suffix(beside.size());
      break;
    }
  }
  // For "KIVO.DAT.a1B2c3", 15 characters long, the dot must stand at index 8, and the first 8
  // characters are the target. A name of 7 characters or fewer would leave an empty target and is
  // turned down.
  if (name.size() <= kSuffix || name[name.size() - kSuffix] != '.') return std::nullopt;
  for (const char c : name.substr(name.size() - kSuffix + 1)) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return std::nullopt;
  }
  return name.substr(0, name.size() - kSuffix);
}

int remove_stale_temps(const std::string& dir, const std::function<bool(std::string_view target)>& ours) {
  std::error_code error;
  int removed = 0;
  // A folder that cannot be read ends the loop through `error`, and the count so far is returned.
  for (std::filesystem::directory_iterator it(dir.empty() ? "." : dir, error), end; !error && it != end;
       it.increment(error)) {
    // `target` is a view into this string, so the string must live as long as the view is used.
    const std::string name = it->path().filename().string();
    const std::optional<std::string_view> target = temp_target(name);
    std::error_code kind_error;
    if (!target || !ours(*target) || !it->is_regular_file(kind_error)) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  if (removed > 0) static_cast<void>(sync_directory(dir));
  return removed;
}

SysResult<int> open_plain(const std::string& path, int flags, mode_t mode) {
  const int fd = open_retrying(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return base::fail_errno();
  struct stat info {};
  // The type is checked on the open descriptor, not on the path, so the answer holds for the very
  // file that is returned.
  const int error = ::fstat(fd, &info) != 0 ? errno : S_ISREG(info.st_mode) ? 0 : EINVAL;
  if (error == 0) return fd;
  ::close(fd);
  return base::fail_errno(error);
}

SysResult<> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t put = ::write(fd, data.data(), data.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return base::fail_errno();
    }
    // A write may take only part of the data: if 60 of 100 bytes go out, the next round writes the
    // remaining 40.
    data.remove_prefix(static_cast<std::size_t>(put));
  }
  return SysResult<>::done();
}

SysResult<> sync_and_close(int fd) {
  const SysResult<> synced = fsync_retrying(fd);
  const SysResult<> closed = close_reporting(fd);
  // When both fail, the sync's error is returned, as it came first.
  return synced.ok() ? closed : synced;
}

SysResult<> rename_into_place(const std::string& temp, const std::string& target) {
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    // unlink may overwrite errno, so the rename's error is saved before it.
    const int error = errno;
    ::unlink(temp.c_str());
    return base::fail_errno(error);
  }
  return sync_directory(directory_of(target));
}

SysResult<> rename_into_place_unsynced(const std::string& temp, const std::string& target) {
  if (::rename(temp.c_str(), target.c_str()) == 0) return SysResult<>::done();
  const int error = errno;
  ::unlink(temp.c_str());
  return base::fail_errno(error);
}

SysResult<> copy_contents(const std::string& from, int out) {
  // Without waiting, and only a regular file: a named pipe would block.
  const int in = open_retrying(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return base::fail_errno();
  struct stat info {};
  if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(in);
    return base::fail_errno(EINVAL);
  }
  SysResult<> result = SysResult<>::done();
  bool in_kernel = true;
  char buffer[1 << 16];
  for (;;) {
    ssize_t done = 0;
    if (in_kernel) {
      // With null offsets the kernel advances both descriptors' own positions. If a later call has
      // to fall back to the buffer, reading and writing carry on where the kernel stopped. Each
      // call asks for at most 1 GiB, and 0 means the end of the input.
      done = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
      if (done < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        in_kernel = false;
        continue;
      }
    } else {
      done = ::read(in, buffer, sizeof buffer);
      if (done > 0) result = write_all(out, std::string_view(buffer, static_cast<std::size_t>(done)));
    }
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) result = base::fail_errno();
    if (done <= 0 || !result.ok()) break;
  }
  ::close(in);
  return result;
}

SysResult<> copy_into_place(const std::string& from, const std::string& to, const std::string& temp) {
  // Made afresh, so that nothing standing under the name (a copy a crash
  // broke off, or a link out of the folder) is written through.
  if (SysResult<> removed = remove_if_there(temp); !removed.ok()) return removed;
  const SysResult<int> out = open_plain(temp, O_WRONLY | O_CREAT | O_EXCL, creation_mode());
  if (!out.ok()) return base::fail(out.cause());
  SysResult<> result = copy_contents(from, *out);
  // This runs even after a failed copy, since it is also what closes the descriptor; the copy's
  // own error still takes precedence below.
  const SysResult<> synced = sync_and_close(*out);
  if (result.ok()) result = synced;
  if (result.ok()) return rename_into_place(temp, to);
  ::unlink(temp.c_str());
  return result;
}

SysResult<> link_or_copy(const std::string& from, const std::string& to, const std::string& temp, bool link) {
  // Any failure of link leads to the copy, including a name already standing at `to`, which the
  // copy's rename then replaces.
  if (link && ::link(from.c_str(), to.c_str()) == 0) return SysResult<>::done();
  return copy_into_place(from, to, temp);
}

}  // namespace kivo::store
