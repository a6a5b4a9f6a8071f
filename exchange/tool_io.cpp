// Whole-file input and output for the command-line tools; see tool_io.h.
#include "exchange/tool_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "folder/data_folder.h"
#include "store/durable_file.h"
#include "store/write_access.h"
#include "store/write_block_words.h"

namespace kivo::exchange {

namespace {

// Callers pass the mode of `stat`, which follows symbolic links, so a link is named by what it
// points to. The last answer covers a mode that none of the tests match.
const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Reads the descriptor itself, block by block, into a `tmpfile`, which the system deletes once it
// is closed. On return either `file` is set and stands at its first byte, or `error` is set and
// the copy is already closed.
InputFile copy_of_standard_input(std::size_t max_line) {
  InputFile input;
  std::FILE* copy = std::tmpfile();
  if (copy == nullptr) {
    input.error = std::string("cannot make a temporary copy of standard input: ") + std::strerror(errno);
    return input;
  }
  std::vector<char> buffer(1 << 16);
  // Kept outside the read loop, so that a line spread over several blocks is counted whole.
  std::size_t run = 0;  // bytes since the last line end
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      input.error = std::string("cannot read standard input: ") + std::strerror(errno);
      std::fclose(copy);
      return input;
    }
    if (n == 0) break;
    std::size_t keep = static_cast<std::size_t>(n);
    bool too_long = false;
    for (std::size_t i = 0; i < keep; ++i) {
      // With `max_line` 5 and the input "abcdefgh", `run` reaches 6 at "f" (`i` 5), so `keep`
      // becomes 6 and "abcdef" is copied. The one byte over the limit stays in the copy, so its
      // reader can still tell that the line was too long; no error is set here.
      run = buffer[i] == '\n' ? 0 : run + 1;
      if (run > max_line) {
        keep = i + 1;
        too_long = true;
        break;
      }
    }
    if (std::fwrite(buffer.data(), 1, keep, copy) != keep) {
      input.error = std::string("cannot make a temporary copy of standard input: ") + std::strerror(errno);
      std::fclose(copy);
      return input;
    }
    if (too_long) break;
  }
  // Bytes may still wait in the stream's buffer, so a full disk may show only at this flush.
  if (std::fflush(copy) != 0 || std::fseek(copy, 0, SEEK_SET) != 0) {
    input.error = std::string("cannot make a temporary copy of standard input: ") + std::strerror(errno);
    std::fclose(copy);
    return input;
  }
  input.file = copy;
  return input;
}

}  // namespace

InputFile open_input(const std::string& path, std::size_t max_line) {
  if (path == "-") return copy_of_standard_input(max_line);
  InputFile input;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    input.error = "cannot read " + path + ": " + std::strerror(errno);
    return input;
  }
  if (!S_ISREG(info.st_mode)) {
    input.error = "cannot read " + path + ": it is " + kind_of(info.st_mode) + ", not a file";
    return input;
  }
  // O_NONBLOCK: a named pipe put in its place since the look must not hang.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    input.error = "cannot read " + path + ": " + std::strerror(errno);
    return input;
  }
  // Asks the open descriptor, not the path: the name may have come to stand for something else
  // since the first look.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    input.error = "cannot read " + path + ": it is not a regular file";
    return input;
  }
  // From here the stream owns the descriptor, and closing the stream closes both. If `fdopen`
  // fails, the descriptor is still ours to close, after `errno` has gone into the message.
  input.file = ::fdopen(fd, "rb");
  if (input.file == nullptr) {
    input.error = "cannot read " + path + ": " + std::strerror(errno);
    ::close(fd);
  }
  return input;
}

base::Result<> write_whole(const std::string& path, const std::string& text) {
  // A device or a pipe (/dev/stdout, <(...)) is written as it is; only a
  // regular file is replaced whole.
  struct stat info {};
  // A path that does not exist yet fails `stat` and takes the way of a regular file below.
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return base::Result<>::failed(std::strerror(errno));
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // Saved before `fclose`, which may overwrite it.
    const int error = errno;
    // `fclose` stands first in the test so that it runs even after a failed write. A short text
    // may leave the buffer only here, so its result counts too.
    if (std::fclose(out) != 0 || !written)
      return base::Result<>::failed(std::strerror(written ? errno : error));
    return base::Result<>::done();
  }
  // Made beside the target because a rename cannot cross file systems.
  const base::SysResult<store::TempFile> temp = store::create_temp_beside(path);
  if (!temp.ok()) return base::Result<>::failed(temp.cause().words());
  base::SysResult<> done = store::write_all(temp->fd, text);
  const base::SysResult<> closed = store::sync_and_close(temp->fd);
  // The first failure is the one reported; the descriptor is closed either way.
  if (done.ok()) done = closed;
  if (done.ok()) {
    done = store::rename_into_place(temp->path, path);
  } else {
    static_cast<void>(store::remove_if_there(temp->path));
  }
  if (!done.ok()) return base::Result<>::failed(done.cause().words());
  return base::Result<>::done();
}

// The order of the tests decides the words: a missing or damaged file is told by its status alone,
// and a block found on the path goes before a wrong file or a lack of permission.
std::string open_failure(const std::string& file, store::FileStatus status) {
  if (status == store::status::kNoSuchFile) {
    return "there is no " + file + " in the data folder (kivo-start makes it); the data folder is the one " +
           std::string(folder::kFolderVariable) + " names, the current folder when it is not set";
  }
  const std::string repair = file == folder::kDirectoryFileName ? "telrep" : "daymend";
  if (status == store::status::kDamaged || status == store::status::kBadRecord) {
    return file + " is damaged: run " + repair + " to repair it";
  }
  const std::string path = folder::path_in(folder::data_folder(), file);
  // A disk that fails says no more than the status does: its words follow.
  const store::WriteBlock block = store::write_block(path, status);
  if (block != store::WriteBlock::None && block != store::WriteBlock::DiskError)
    return store::write_block_words(block, store::BlockWording::Named, file);
  if (status == store::status::kWrongFile) {
    return file + " is not one of Kivo's data files: move it away, or run " + repair + " to make a fresh one";
  }
  if (status == store::status::kNoPermission) return file + " cannot be read: make it readable";
  return file + " cannot be read: the disk fails";
}

}  // namespace kivo::exchange
