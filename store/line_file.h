// Line files: text files of one record per line, used for the floppy
// backups and the marker file.
//
// A record is written with its trailing spaces removed and a line end
// appended, and read back padded with spaces to the record length. Bytes
// that would break a line (line feed, carriage return) are written as a
// two-byte escape, so any record reads back as it was written; a record
// without such bytes is written exactly as it stands.
//
// Output goes to a temporary file beside the target, which takes the
// target's name only when commit() has flushed it to disk: a failed or
// interrupted write never leaves a file that looks complete.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "base/result.h"
#include "store/file_status.h"

namespace kivo::store {

class LineFileReader {
 public:
  LineFileReader(std::string path, std::size_t record_length);
  ~LineFileReader();
  LineFileReader(const LineFileReader&) = delete;
  LineFileReader& operator=(const LineFileReader&) = delete;

  FileStatus open();
  // The next record, padded to the record length; status '1' at the end
  // of the file. A line longer than a record is cut to its first
  // record_length bytes and marked so: no record of ours is that long.
  struct Line {
    std::string record;
    bool cut = false;
  };
  base::Result<Line, FileStatus> read();
  void close();

  // The most bytes of one line a read holds, however long the line is.
  static std::size_t longest_kept_line(std::size_t record_length);

 private:
  bool fill();

  std::string path_;
  std::size_t record_length_;
  std::FILE* file_ = nullptr;
  // Bytes read from the file ahead of the lines handed out, from at_ on.
  std::string buffer_;
  std::size_t at_ = 0;
  std::string line_;
};

class LineFileWriter {
 public:
  LineFileWriter(std::string path, std::size_t record_length);
  ~LineFileWriter();  // abandons an uncommitted file
  LineFileWriter(const LineFileWriter&) = delete;
  LineFileWriter& operator=(const LineFileWriter&) = delete;

  FileStatus open();
  FileStatus write(std::string_view record);
  // Flushes, syncs and puts the file in place; any failure on the way is
  // reported here, removes the temporary file and leaves whatever stood
  // under the target's name before as it was.
  FileStatus commit();
  // Removes the temporary file; the target is left as it was.
  void abandon();

 private:
  FileStatus flush_pending();

  std::string path_;
  std::string temp_path_;
  std::size_t record_length_;
  int fd_ = -1;
  std::string pending_;  // encoded lines not yet written
  bool failed_ = false;
};

}  // namespace kivo::store
