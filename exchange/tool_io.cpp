// Whole-file input and output for the command-line tools; see tool_io.h.
#include "exchange/tool_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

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

std::string write_whole(const std::string& path, const std::string& text) {
  if (path == "-") {
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0) return std::strerror(errno);
    return {};
  }
  const std::string temporary = path + ".tmp";
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (out == nullptr) return std::strerror(errno);
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size() &&
                       std::fflush(out) == 0 && ::fsync(fileno(out)) == 0;
  const int error = errno;
  if (std::fclose(out) != 0 || !written) {
    std::remove(temporary.c_str());
    return std::strerror(written ? errno : error);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    std::remove(temporary.c_str());
    return reason;
  }
  return {};
}

std::string open_failure(const std::string& file, platform::FileStatus status) {
  if (status == platform::status::kNoSuchFile) {
    return "there is no " + file + " here (kivo-start makes it); run this in the folder of the data files";
  }
  if (status == platform::status::kWrongFile) return file + " is not one of Kivo's data files";
  return "cannot open " + file + " (file status " + status.str() + ")";
}

}  // namespace kivo::exchange
