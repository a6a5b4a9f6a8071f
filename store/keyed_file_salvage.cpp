// The examination of a keyed file that may be damaged; see
// keyed_file_salvage.h. Part of the keyed-file unit: the engine's calls
// come from keyed_file_engine.h, the pages' layout from keyed_file_format.h.
//
// The engine is asked first: whether the header and the description table
// say the file is ours, its full integrity check, and a read of the whole
// records table. When that cannot read everything, the file's bytes are
// searched for records (keyed_file_search.h).
#include "store/keyed_file_salvage.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <utility>

#include "store/keyed_file.h"
#include "store/keyed_file_engine.h"
#include "store/keyed_file_format.h"
#include "store/keyed_file_search.h"
#include "store/side_files.h"

namespace kivo::store {
namespace {

namespace fmt = keyed_format;

// The engine's view of a file whose header says it is ours.
void ask_engine(const std::string& path, std::size_t record_length, std::size_t key_length,
                KeyedFileExamination& out) {
  engine::Connection db;
  if (db.open(path, SQLITE_OPEN_READONLY) != SQLITE_OK) {
    out.problems.push_back("the database cannot be opened: " + db.message());
    return;
  }
  // "" when every row was read, else the engine's words.
  auto error_of = [&](int rc) { return rc == SQLITE_DONE ? std::string() : db.message(); };
  bool described = false;
  std::string error = error_of(db.each_row(
      "SELECT magic, format, record_length, key_length FROM kivo_meta", [&](const engine::Statement& row) {
        if (described || row.column_bytes(0) != fmt::kMagic || row.column_int(1) != fmt::kFormat) return;
        described = true;
        out.record_length = static_cast<std::size_t>(row.column_int(2));
        out.key_length = static_cast<std::size_t>(row.column_int(3));
      }));
  if (!error.empty() || !described) {
    out.problems.push_back("its description cannot be read" + (error.empty() ? "" : ": " + error));
  } else if (out.record_length != record_length || out.key_length != key_length) {
    out.shape = KeyedFileShape::OtherLayout;
  }
  error = error_of(db.each_row("PRAGMA integrity_check(10)", [&](const engine::Statement& row) {
    // A message may run over several lines, and names the schema first.
    std::istringstream message{std::string(row.column_bytes(0))};
    for (std::string line; std::getline(message, line);) {
      if (line != "ok" && line != "*** in database main ***")
        out.problems.push_back("integrity check: " + line);
    }
  }));
  if (!error.empty()) out.problems.push_back("integrity check: " + error);
  std::size_t read = 0;
  error = error_of(db.each_row("SELECT k, r FROM records", [&](const engine::Statement& row) {
    out.records.push_back({std::string(row.column_bytes(0)), std::string(row.column_bytes(1))});
    ++read;
  }));
  if (!error.empty()) {
    out.problems.push_back("reading the records stopped after " + std::to_string(read) + ": " + error);
  }
}

void search_pages(const std::string& path, const std::string& bytes, std::size_t record_length,
                  std::size_t key_length, KeyShape key_ok, KeyedFileExamination& out) {
  // The log's committed pages are the newest copies of theirs.
  std::string log;
  if (out.pending_in_log) {
    fmt::FileBytes read = fmt::read_file(fmt::log_of(path), static_cast<std::size_t>(-1));
    if (read.error == 0 && read.regular) log = std::move(read.bytes);
  }
  keyed_search::Findings found =
      keyed_search::search(bytes, log, {record_length, key_length, key_ok}, out.records);
  out.pages_searched = true;
  if (found.pages_missing > 0) {
    out.problems.push_back("the file ends " + std::to_string(found.pages_missing) +
                           " pages short of its stated size; what stood on them is lost");
  }
  if (found.log_pages > 0) {
    out.problems.push_back(std::to_string(found.log_pages) +
                           " pages were read from the changes committed in the file's log");
  }
  // The engine read the records through the same broken structure: where
  // it stumbled it hands out rows made of a page's other bytes. The search
  // finds every record it read from a sound page, so its own finds stand
  // in for the engine's.
  out.records = std::move(found.records);
  out.lost = found.lost;
  out.lost_at_least = found.lost_at_least;
}

}  // namespace

KeyedFileExamination examine_keyed_file(const std::string& path, std::size_t record_length,
                                        std::size_t key_length, KeyShape key_ok) {
  KeyedFileExamination out;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    out.shape = errno == ENOENT ? KeyedFileShape::Missing : KeyedFileShape::Unreadable;
    out.detail = std::strerror(errno);
    return out;
  }
  if (!S_ISREG(info.st_mode)) {
    out.shape = KeyedFileShape::NotRegular;
    return out;
  }
  if (info.st_size == 0) {
    out.shape = KeyedFileShape::Empty;
    return out;
  }
  fmt::FileBytes read = fmt::read_file(path, static_cast<std::size_t>(-1));
  if (read.error != 0) {
    out.shape = KeyedFileShape::Unreadable;
    out.detail = std::strerror(read.error);
    return out;
  }
  const std::string& bytes = read.bytes;
  const SideFiles beside = side_files_of(path);
  out.pending_change = beside.change_pending();
  out.pending_in_log = beside.committed_in_log;
  const bool sqlite_header = fmt::is_database_header(bytes);
  const bool our_id = fmt::is_our_header(bytes);
  if (our_id) {
    out.shape = KeyedFileShape::Ours;
    ask_engine(path, record_length, key_length, out);
  } else {
    out.shape = sqlite_header ? KeyedFileShape::ForeignDatabase : KeyedFileShape::NotDatabase;
  }
  if (!our_id || !out.problems.empty()) search_pages(path, bytes, record_length, key_length, key_ok, out);
  return out;
}

}  // namespace kivo::store
