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
#include <set>
#include <sstream>
#include <utility>

#include "store/keyed_file.h"
#include "store/keyed_file_check.h"
#include "store/keyed_file_engine.h"
#include "store/keyed_file_format.h"
#include "store/keyed_file_search.h"
#include "store/side_files.h"
#include "text/counted.h"

namespace kivo::store {
namespace {

namespace fmt = keyed_format;

// The records the engine reads, the file's log included unless its side
// files are strangers.
void read_records(const std::string& path, bool alone, KeyedFileExamination& out) {
  engine::Connection db;
  const std::string name = alone ? "file:" + path + "?immutable=1" : path;
  if (db.open(name, SQLITE_OPEN_READONLY | (alone ? SQLITE_OPEN_URI : 0)) != SQLITE_OK) {
    out.problems.push_back("the database cannot be opened: " + db.message());
    return;
  }
  std::size_t read = 0, not_bytes = 0;
  const int rc = db.each_row("SELECT k, r FROM records", [&](const engine::Statement& row) {
    ++read;
    // The engine would hand out a number's digits as the bytes of a
    // record whose header was changed to say it holds a number.
    if (!row.column_is_bytes(0) || !row.column_is_bytes(1)) {
      ++not_bytes;
      return;
    }
    out.records.push_back({std::string(row.column_bytes(0)), std::string(row.column_bytes(1))});
  });
  if (rc != SQLITE_DONE) {
    out.problems.push_back("reading the records stopped after " + std::to_string(read) + ": " + db.message());
  }
  if (not_bytes > 0) {
    out.problems.push_back(
        std::to_string(not_bytes) +
        (not_bytes == 1 ? " record's header says it holds" : " records' headers say they hold") +
        " no bytes of a record: the header was changed");
  }
}

void search_pages(const std::string& path, const std::string& bytes, std::size_t record_length,
                  std::size_t key_length, KeyShape key_ok, KeyedFileExamination& out) {
  // The log's committed pages are the newest copies of theirs.
  std::string log;
  if (out.pending_in_log && !out.strangers_beside) {
    fmt::FileBytes read = fmt::read_file(fmt::log_of(path), static_cast<std::size_t>(-1));
    if (read.error == 0 && read.regular) log = std::move(read.bytes);
  }
  keyed_search::Findings found = keyed_search::search(bytes, log, {record_length, key_length, key_ok});
  out.pages_searched = true;
  if (found.pages_missing > 0) {
    out.problems.push_back("the file ends " + text::counted(found.pages_missing, "page", "pages") +
                           " short of its stated size; what stood on " +
                           (found.pages_missing == 1 ? "it" : "them") + " is lost");
  }
  if (found.log_pages > 0) {
    out.problems.push_back(text::counted(found.log_pages, "page", "pages") +
                           (found.log_pages == 1 ? " was" : " were") +
                           " read from the changes committed in the file's log");
  }
  // The engine read the records through the same broken structure: where
  // it stumbled it hands out rows made of a page's other bytes. The search
  // finds every record it read from a sound page, so its own finds stand
  // in for the engine's.
  out.records = std::move(found.records);
  out.lost = found.lost;
  out.lost_at_least = found.lost_at_least;
  out.lost_unknown = found.lost_unknown;
}

}  // namespace

KeyedFileExamination examine_keyed_file(const std::string& path, std::size_t record_length,
                                        std::size_t key_length, KeyShape key_ok) {
  KeyedFileExamination out;
  const KeyedFileCheck check = check_keyed_file(path, record_length, key_length);
  out.shape = check.shape;
  out.detail = check.detail;
  out.record_length = check.record_length;
  out.key_length = check.key_length;
  out.problems = check.problems;
  out.strangers_beside = check.side_files == SideFilesOwner::Stranger;
  switch (out.shape) {
    case KeyedFileShape::Missing:
    case KeyedFileShape::Empty:
    case KeyedFileShape::NotRegular:
    case KeyedFileShape::Unreadable: return out;
    default: break;
  }
  fmt::FileBytes read = fmt::read_file(path, static_cast<std::size_t>(-1));
  if (read.error != 0) {
    out.shape = KeyedFileShape::Unreadable;
    out.detail = std::strerror(read.error);
    return out;
  }
  const SideFiles beside = side_files_of(path);
  out.pending_change = beside.change_pending();
  out.pending_in_log = beside.committed_in_log;
  const bool ours = out.shape == KeyedFileShape::Ours || out.shape == KeyedFileShape::OtherLayout;
  if (ours && !check.journal_to_roll_back) read_records(path, out.strangers_beside, out);
  if (!ours || !out.problems.empty() || check.journal_to_roll_back) {
    search_pages(path, read.bytes, record_length, key_length, key_ok, out);
  }
  return out;
}

std::vector<SalvagedRecord> records_only_beside(const std::string& path, std::size_t record_length,
                                                std::size_t key_length, KeyShape key_ok) {
  std::string pages;
  const fmt::FileBytes log = fmt::read_file(fmt::log_of(path), static_cast<std::size_t>(-1));
  if (log.error == 0 && log.regular) {
    const fmt::LogFrames frames = fmt::read_log(log.bytes);
    for (const auto& [number, offset] : frames.newest) pages.append(log.bytes, offset, frames.page_size);
  }
  const fmt::FileBytes journal = fmt::read_file(fmt::journal_of(path), static_cast<std::size_t>(-1));
  if (journal.error == 0 && journal.regular) pages += journal.bytes;
  const fmt::FileBytes file = fmt::read_file(path, static_cast<std::size_t>(-1));
  std::vector<SalvagedRecord> out;
  std::set<std::string> named;
  for (SalvagedRecord& record : keyed_search::records_in(pages, {record_length, key_length, key_ok})) {
    const std::string whole = record.key + record.rest;
    if (file.bytes.find(whole) == std::string::npos && named.insert(whole).second)
      out.push_back(std::move(record));
  }
  return out;
}

}  // namespace kivo::store
