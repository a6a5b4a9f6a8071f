// Line files: one record per text line, trailing spaces dropped on write and
// restored on read.
//
// Line feed and carriage return inside a record would end its line early,
// so each is written as the escape byte 0x10 followed by the byte plus 0x40
// ("\x10J" for line feed, "\x10M" for carriage return), and 0x10 itself as
// "\x10P". Other bytes, code page 437 text included, are written as they
// stand; an escape byte followed by anything else is read as itself.
//
// A writer fills a temporary file beside its target and renames it over the
// target only after the data and the directory have reached the disk.
#include "store/line_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "store/durable_file.h"

namespace kivo::store {
namespace {

constexpr char kEscape = '\x10';
constexpr char kEscapeShift = '\x40';

// Where the first byte at or after `from` that needs an escape is, or the
// size of `text`: a search for each of the three, rare in a calendar.
std::size_t next_escape(std::string_view text, std::size_t from) {
  std::size_t next = text.size();
  for (const char byte : {'\n', '\r', kEscape}) next = std::min(next, text.find(byte, from));
  return next;
}

bool is_escaped(char byte) {
  return byte == '\n' + kEscapeShift || byte == '\r' + kEscapeShift || byte == kEscape + kEscapeShift;
}

// Records are gathered and written in pieces of about this size.
constexpr std::size_t kWriteChunk = 1 << 16;
// And read in pieces of this size.
constexpr std::size_t kReadChunk = 1 << 16;

}  // namespace

std::size_t LineFileReader::longest_kept_line(std::size_t record_length) { return 2 * record_length + 2; }

LineFileReader::LineFileReader(std::string path, std::size_t record_length)
    : path_(std::move(path)), record_length_(record_length) {}

LineFileReader::~LineFileReader() { close(); }

// Opened without waiting, so a named pipe or a device under the name is
// turned away at once instead of blocking the program until a writer comes.
FileStatus LineFileReader::open() {
  if (file_ != nullptr) return status::kBadMode;
  const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return status_of_errno(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return status::kWrongFile;
  }
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    return status_of_errno(error);
  }
  file_ = file;
  return status::kOk;
}

// Reads the next piece of the file into the buffer; false at its end or
// after an error.
bool LineFileReader::fill() {
  buffer_.resize(kReadChunk);
  const std::size_t got = std::fread(buffer_.data(), 1, buffer_.size(), file_);
  buffer_.resize(got);
  at_ = 0;
  return got > 0;
}

base::Result<LineFileReader::Line, FileStatus> LineFileReader::read() {
  if (file_ == nullptr) return base::fail(status::kNotOpen);
  // A record escaped throughout, and a carriage return, fit in this many
  // bytes; the rest of a longer line is read past without being kept, so a
  // file of one endless line takes no more memory than a record.
  const std::size_t keep = longest_kept_line(record_length_);
  std::string& line = line_;
  line.clear();
  bool any = false;
  bool ended = false;
  while (!ended && (at_ < buffer_.size() || fill())) {
    any = true;
    const std::string_view left = std::string_view(buffer_).substr(at_);
    const std::size_t newline = left.find('\n');
    ended = newline != std::string_view::npos;
    const std::size_t take = ended ? newline : left.size();
    if (line.size() < keep) line.append(left.substr(0, std::min(take, keep - line.size())));
    at_ += ended ? take + 1 : take;
  }
  if (!ended && std::ferror(file_)) return base::fail(status::kIoError);
  if (!any) return base::fail(status::kAtEnd);
  if (!line.empty() && line.back() == '\r') line.pop_back();

  Line read;
  std::string& record = read.record;
  record.reserve(record_length_);
  std::size_t from = 0;
  for (std::size_t i = line.find(kEscape); i != std::string::npos; i = line.find(kEscape, i + 1)) {
    if (i + 1 >= line.size() || !is_escaped(line[i + 1])) continue;
    record.append(line, from, i - from);
    record.push_back(static_cast<char>(line[i + 1] - kEscapeShift));
    from = i + 2;
    ++i;
  }
  record.append(line, from, std::string::npos);
  read.cut = record.size() > record_length_;
  record.resize(record_length_, ' ');
  return read;
}

void LineFileReader::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  buffer_.clear();
  at_ = 0;
}

LineFileWriter::LineFileWriter(std::string path, std::size_t record_length)
    : path_(std::move(path)), record_length_(record_length) {}

LineFileWriter::~LineFileWriter() { abandon(); }

FileStatus LineFileWriter::open() {
  if (fd_ >= 0) return status::kBadMode;
  const SysResult<TempFile> temp = create_temp_beside(path_);
  if (!temp.ok()) return status_of_errno(temp.cause().number);
  temp_path_ = temp->path;
  fd_ = temp->fd;
  pending_.clear();
  failed_ = false;
  return status::kOk;
}

FileStatus LineFileWriter::flush_pending() {
  const SysResult<> written = write_all(fd_, pending_);
  pending_.clear();
  if (written.ok()) return status::kOk;
  failed_ = true;
  return status_of_errno(written.cause().number);
}

FileStatus LineFileWriter::write(std::string_view record) {
  if (fd_ < 0) return status::kNotOpen;
  if (record.size() > record_length_) return status::kBadRecord;
  const std::size_t end = record.find_last_not_of(' ');
  const std::string_view kept =
      end == std::string_view::npos ? std::string_view{} : record.substr(0, end + 1);
  // Runs without a byte to escape are appended whole.
  std::size_t from = 0;
  for (std::size_t i = next_escape(kept, 0); i < kept.size(); i = next_escape(kept, i + 1)) {
    pending_.append(kept.substr(from, i - from));
    pending_.push_back(kEscape);
    pending_.push_back(static_cast<char>(kept[i] + kEscapeShift));
    from = i + 1;
  }
  pending_.append(kept.substr(from));
  pending_.push_back('\n');
  return pending_.size() >= kWriteChunk ? flush_pending() : status::kOk;
}

FileStatus LineFileWriter::commit() {
  if (fd_ < 0) return status::kNotOpen;
  SysResult<> done = failed_ ? SysResult<>(base::fail_errno(EIO)) : SysResult<>::done();
  if (done.ok() && !pending_.empty()) done = write_all(fd_, pending_);
  const SysResult<> closed = sync_and_close(fd_);
  fd_ = -1;
  if (done.ok()) done = closed;
  if (done.ok()) {
    done = rename_into_place(temp_path_, path_);
    // Once renamed, the temporary name is gone even if the directory sync failed.
    temp_path_.clear();
  }
  if (done.ok()) return status::kOk;
  // Only the temporary file goes: a file already under the target's name
  // (an older backup of the same period) is complete and stays as it was.
  abandon();
  return status_of_errno(done.cause().number);
}

void LineFileWriter::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
  temp_path_.clear();
  pending_.clear();
  failed_ = false;
}

}  // namespace kivo::store
