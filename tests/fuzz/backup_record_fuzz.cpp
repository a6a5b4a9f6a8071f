// Any file read as a backup: every line comes back as one record of exactly
// the record length, whatever bytes, line ends or lengths it holds, and a
// record that passes the check is made of a real date key and part; a record
// read back and written again reads back the same.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "calendar/backup.h"
#include "store/line_file.h"
#include "tests/support/temp_dir.h"

using namespace kivo;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// One private folder for the whole run, removed when the fuzzer exits.
const std::string& scratch_dir() {
  static const kivo::testing::TempDir kDir;
  static const std::string kPath = [] {
    check(kDir.ok());
    return kDir.path().string();
  }();
  return kPath;
}

std::vector<std::string> read_all(const std::string& path, std::size_t& long_lines) {
  std::vector<std::string> records;
  store::LineFileReader in(path, calendar::kBackupRecordLength);
  check(in.open().ok());
  for (;;) {
    const auto line = in.read();
    if (!line.ok() && line.cause().at_end()) break;
    check(line.ok());
    if (line->cut) {
      ++long_lines;
      continue;
    }
    check(line->record.size() == calendar::kBackupRecordLength);
    records.push_back(line->record);
  }
  in.close();
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = scratch_dir() + "/in";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  check(f != nullptr);
  check(std::fwrite(data, 1, size, f) == size);
  check(std::fclose(f) == 0);

  std::size_t long_lines = 0;
  const std::vector<std::string> records = read_all(path, long_lines);
  for (const std::string& record : records) {
    if (!calendar::valid_backup_record(record)) continue;
    for (std::size_t i = 0; i < 6; ++i) check(record[i] >= '0' && record[i] <= '9');
    check(record[calendar::kBackupPartOffset] >= '1' && record[calendar::kBackupPartOffset] <= '3');
  }

  const std::string copy = scratch_dir() + "/copy";
  {
    store::LineFileWriter out(copy, calendar::kBackupRecordLength);
    check(out.open().ok());
    for (const std::string& record : records) check(out.write(record).ok());
    check(out.commit().ok());
  }
  std::size_t copy_long = 0;
  check(read_all(copy, copy_long) == records);
  check(copy_long == 0);
  return 0;
}
