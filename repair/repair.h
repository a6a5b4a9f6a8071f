// The repair of one keyed data file, shared by daymend (the calendar file)
// and telrep (the directory file); a FileKind says which file and what a
// well-formed record of it is.
//
// A check reads the file and changes nothing; beside a running program it
// reads the file with the changes that program committed to the log. A
// repair of a damaged file copies every readable, well-formed record into a
// fresh file, writes the readable but malformed ones to a text file beside
// it, keeps the damaged file under another name and then puts the fresh one
// in its place: the storage's replacement of a file (store/replace_file.h),
// which leaves the data file, at every instant, either the damaged file or
// the fresh one. A repair run again after a crash at any step finishes the
// work as one whole run does: it first puts back beside the file a journal
// or log already moved to the kept copy, so that it reads the file as the
// first run did, and it appends only what the text file does not yet end
// with of its block:
//   make fresh    the kept records, committed, under a name of their own
//   write aside   the records set aside appended to the text file, synced
//   keep old      the damaged file linked (or, without links, copied) to
//                 the name it is kept under
//   sync          the directory
//   side files    the journal, log and log index of the damaged file go
//                 with it, so that they are never played into the fresh one
//   put fresh     rename the fresh file over the data file: atomic
//   sync          the directory
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "store/replace_file.h"

namespace kivo::cli {
class Call;
}

namespace kivo::repair {

struct FileKind {
  const char* tool;         // the program's name, "daymend"
  const char* file_name;    // "KIVO.DAT"
  const char* bad_name;     // where the damaged file is kept, "KIVO.BAD"
  const char* reject_name;  // the records set aside, "KIVO.REJ"
  const char* fresh_name;   // the fresh file before it takes its place
  const char* what;         // "calendar file"
  const char* record;       // one record, "day"
  const char* records;      // more, "days"
  std::size_t record_length;
  std::size_t key_length;
  // Done when a record of the right length is well formed, or why not.
  base::Result<> (*check)(std::string_view record);
  // Whether bytes found in a damaged file can be the key of a record: the
  // search of the file's bytes takes only such keys.
  bool (*key_shape)(std::string_view key);
  // Lines to say before the work starts (things the tool leaves alone).
  std::vector<std::string> (*notices)(const std::string& dir);
  // The folder::User whose names beside the data files it reads or writes.
  unsigned names_beside;
};

const FileKind& calendar_kind();
const FileKind& phone_kind();

struct Counts {
  std::size_t present = 0;  // kept + set aside + lost
  std::size_t kept = 0;
  std::size_t set_aside = 0;
  std::size_t lost = 0;
  // The file no longer shows how many records it held: at least `lost`
  // were lost, and `present` is a lower bound too.
  bool lost_at_least = false;
  // ... and not even that: nothing left in the file tells whether the
  // pages that are gone held any (`lost` is 0, `lost_at_least` is set).
  bool lost_unknown = false;
  bool operator==(const Counts&) const = default;
};

enum class Verdict {
  Sound,     // nothing to do; nothing changed
  Made,      // a missing or empty file became an empty file of ours
  Repaired,  // the fresh file is in place
  Damaged,   // --check: a repair is needed; nothing changed
  Refused,   // the tool would not or could not work; nothing changed
  Stopped,   // the test's hook stopped the repair
};

struct Outcome {
  Verdict verdict = Verdict::Refused;
  Counts counts;
  // The frame's statuses (cli/tool.h): 0 sound, made, or repaired keeping
  // every record; 3 repaired with records set aside or lost, or damage
  // found by --check; 1 refused or stopped, nothing changed.
  int exit_status = 1;
};

struct Options {
  bool check_only = false;
  bool verbose = false;  // the engine's own words as well as ours
  std::string dir = ".";
  // A test's hook, which sees each step of the replacement before it runs.
  store::ReplaceHook hook;
};

// Checks, and unless `check_only` repairs, the kind's file in `dir`,
// saying what it finds and does on `out`. The caller holds the folder.
Outcome mend(const FileKind& kind, const Options& options, std::ostream& out);

// The work of daymend and of telrep in the frame of every tool
// (cli/tool.h), which has read the arguments and holds the folder: mend()
// on the call's data folder with its --check and --verbose, saying what it
// finds on the call's standard output; returns the exit status.
int daymend(cli::Call& call);
int telrep(cli::Call& call);

// `bytes` on one line: printable ASCII as it is, a backslash doubled, every
// other byte as \xHH.
std::string escaped(std::string_view bytes);

}  // namespace kivo::repair
