// Whole-file input and output for the command-line tools; see tool_io.h.
#include "exchange/tool_io.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "folder/data_folder.h"
#include "store/durable_file.h"
#include "store/write_access.h"

namespace kivo::exchange {

bool read_whole(const std::string& path, std::string& text) {
  if (path == "-") {
    std::ostringstream in;
    in << std::cin.rdbuf();
    text = in.str();
    return !std::cin.bad();
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

base::Result write_whole(const std::string& path, const std::string& text) {
  if (path == "-") {
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0) return base::Result::failed(std::strerror(errno));
    return base::Result::done();
  }
  // A device or a pipe (/dev/stdout, <(...)) is written as it is; only a
  // regular file is replaced whole.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return base::Result::failed(std::strerror(errno));
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    const int error = errno;
    if (std::fclose(out) != 0 || !written)
      return base::Result::failed(std::strerror(written ? errno : error));
    return base::Result::done();
  }
  std::string temp;
  int fd = -1;
  int error = store::create_temp_beside(path, temp, fd);
  if (error == 0) {
    error = store::write_all(fd, text);
    const int closed = store::sync_and_close(fd);
    if (error == 0) error = closed;
    if (error == 0) {
      error = store::rename_into_place(temp, path);
    } else {
      store::remove_if_there(temp);
    }
  }
  if (error != 0) return base::Result::failed(std::strerror(error));
  return base::Result::done();
}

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
  switch (store::write_block(path, status)) {
    case store::WriteBlock::Folder: return file + " is a folder, not a file: move it away";
    case store::WriteBlock::NotAFile: return file + " is a pipe or a device, not a file: move it away";
    case store::WriteBlock::FileReadOnly: return file + " is read-only: make the file writable";
    case store::WriteBlock::FolderReadOnly:
      return "the folder of " + file + " is read-only: make it writable";
    case store::WriteBlock::FileSystemReadOnly: return "the disk of " + file + " is mounted read-only";
    case store::WriteBlock::DiskFull: return "the disk of " + file + " is full: make room on it";
    case store::WriteBlock::None:
    case store::WriteBlock::DiskError: break;
  }
  if (status == store::status::kWrongFile) {
    return file + " is not one of Kivo's data files: move it away, or run " + repair + " to make a fresh one";
  }
  if (status == store::status::kNoPermission) return file + " cannot be read: make it readable";
  return file + " cannot be read: the disk fails";
}

}  // namespace kivo::exchange
