// The vdir's files; see vdir.h.
#include "sync/vdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "folder/data_folder.h"
#include "store/durable_file.h"

namespace kivo::sync {

namespace {

bool is_item_name(std::string_view name, std::string_view extension) {
  // The extension has to be the end of the name, so "a.ics" is an item while a temporary such as
  // "a.ics.x1Y2z3" is not. The leading dot rules out hidden files, ".ics" itself among them.
  return !name.empty() && name.front() != '.' && name.size() > extension.size() && name.ends_with(extension);
}

std::string path_of(const std::string& dir, const std::string& href) { return folder::path_in(dir, href); }

base::Result<> failed(const std::string& what, int error) {
  return base::Result<>::failed(what + ": " + std::strerror(error));
}

// Reads a plain file whole, following no link; 0 or the errno.
int slurp(const std::string& path, std::string& text) {
  const store::SysResult<int> opened = store::open_plain(path, O_RDONLY);
  if (!opened) return opened.cause().number;
  const int fd = *opened;
  // Cleared only once the file is open: after a failed open the caller's text is unchanged, while
  // after a failed read it holds the part read so far.
  text.clear();
  char buffer[16384];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept before the close, which may set errno anew.
      const int error = errno;
      ::close(fd);
      return error;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return 0;
}

}  // namespace

base::Result<> read_vdir(const std::string& dir, std::vector<VdirFile>& files, const std::string& extension) {
  files.clear();
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return failed("cannot read the folder " + dir, errno);
  std::vector<std::string> names;
  // readdir returns null both at the end of the folder and on an error, and only errno tells the
  // two apart. It is therefore zeroed before the loop and saved before closedir can change it.
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (is_item_name(entry->d_name, extension)) names.emplace_back(entry->d_name);
  }
  const int error = errno;
  ::closedir(listing);
  if (error != 0) return failed("cannot read the folder " + dir, error);
  // readdir gives the names in no fixed order.
  std::sort(names.begin(), names.end());
  files.reserve(names.size());
  for (std::string& name : names) {
    struct stat info {};
    const std::string path = path_of(dir, name);
    // lstat does not follow links, so a link or a folder with an item's name is passed over, as is
    // a file that went away since the listing.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    VdirFile file{std::move(name), {}};
    // One unreadable file fails the whole call instead of being skipped, so a caller that gets
    // success has not silently lost an item. On failure `files` holds only those read before it.
    if (const int read = slurp(path, file.text); read != 0) return failed("cannot read " + path, read);
    files.push_back(std::move(file));
  }
  return base::Result<>::done();
}

bool read_vdir_file(const std::string& dir, const std::string& href, std::string& text) {
  return slurp(path_of(dir, href), text) == 0;
}

// Stops at the first failure without undoing anything: files already renamed or removed stay so,
// and the folder is then not synced.
base::Result<> change_vdir(const std::string& dir, const std::vector<VdirFile>& writes,
                           const std::vector<std::string>& removes) {
  for (const VdirFile& file : writes) {
    const std::string target = path_of(dir, file.href);
    const store::SysResult<store::TempFile> temp = store::create_temp_beside(target);
    if (!temp) return failed("cannot write " + target, temp.cause().number);
    store::SysResult<> written = store::write_all(temp->fd, file.text);
    // Runs even after a failed write, so that the descriptor is closed in either case; the write's
    // own error is the one kept.
    const store::SysResult<> closed = store::sync_and_close(temp->fd);
    if (written.ok()) written = closed;
    if (!written) {
      (void)store::remove_if_there(temp->path);
      return failed("cannot write " + target, written.cause().number);
    }
    if (const store::SysResult<> renamed = store::rename_into_place_unsynced(temp->path, target); !renamed)
      return failed("cannot put " + target + " in place", renamed.cause().number);
  }
  // Removes come after all the writes, so a failed write leaves every old file in place. A name in
  // both lists ends up removed.
  for (const std::string& href : removes) {
    if (const store::SysResult<> removed = store::remove_if_there(path_of(dir, href)); !removed)
      return failed("cannot remove " + path_of(dir, href), removed.cause().number);
  }
  // With nothing changed there is nothing to make durable, and the folder's sync is spared.
  if (writes.empty() && removes.empty()) return base::Result<>::done();
  if (const store::SysResult<> synced = store::sync_directory(dir); !synced)
    return failed("cannot sync the folder " + dir, synced.cause().number);
  return base::Result<>::done();
}

void remove_vdir_leftovers(const std::string& dir, const std::string& extension) {
  // The test is given the name a temporary was meant for, not its own, so the rule for items
  // serves here too and temporaries of other files are left alone.
  store::remove_stale_temps(dir, [&](std::string_view target) { return is_item_name(target, extension); });
}

}  // namespace kivo::sync
