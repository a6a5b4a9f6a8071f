// Data files for the benchmarks: a full decade of days and a phone
// directory of 2,000 entries, written through the keyed-file API as the
// programs would read them.
#pragma once

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace kivo::bench {

inline constexpr int kDecadeDays = 3652;  // 1 January 1990 to 31 December 1999
inline constexpr int kPhoneEntries = 2000;

// The day text of `key` (YYMMDD) with every one of its 96 lines typed to
// the last column, every fourth an appointment; `variant` changes the
// words, so two variants of a day differ on every line.
std::string full_day_text(const std::string& key, int variant = 0);

// Every YYMMDD key of the decade, in order.
const std::vector<std::string>& decade_keys();

// Writes KIVO.DAT (every day of the decade, full) and KIVOPH.DAT (2,000
// entries) into `dir`, replacing what is there. Throws on failure.
void write_decade(const std::string& dir, int variant = 0);

// Writes both data files empty into `dir`, replacing what is there.
void write_empty(const std::string& dir);

// A fresh directory under the temporary directory, removed with its
// contents when the object goes (the tests' TempDir); throws when none can
// be made.
class ScratchDir {
 public:
  ScratchDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return dir_.file(name); }

 private:
  testing::TempDir dir_;
  std::string path_;
};

}  // namespace kivo::bench
