// The import on real-world calendars (tests/exchange/corpus, each file's
// source and licence in its MANIFEST), compared occurrence by occurrence
// with an independent expansion: python3-recurring-ical-events, through
// corpus_reference.py, over 1990-2030, with the local zone east of UTC and
// west of it. Each file is imported into a fresh data folder with the
// horizon at 2030 and read back with the calendar file's own reading; an
// occurrence is its day, its half hour and its text as the line holds it,
// a line the import moved down its day counting at the half hour it asked
// for (the report names each). Where the reference is wrong by RFC 5545,
// the file's row below says how and why, and the test checks exactly that
// difference. A second import of each file adds nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "calendar/day.h"
#include "calendar/day_lines.h"
#include "exchange/day_entries.h"
#include "exchange/ics_import.h"
#include "tests/support/import_folder.h"
#include "tests/support/shell_run.h"

namespace kivo::exchange {
namespace {

using testing::bin;
using testing::shell_quoted;

// A day, a half hour (0..47) and the text after "A- ", trimmed.
struct Occurrence {
  std::string date;  // YYYY-MM-DD
  int half_hour = 0;
  std::string text;
  bool operator<(const Occurrence& o) const {
    return std::tie(date, half_hour, text) < std::tie(o.date, o.half_hour, o.text);
  }
};
using Occurrences = std::set<Occurrence>;

std::string text_of(const std::string& utf8_summary) {
  return appointment_summary(appointment_line(utf8_summary));
}

// "9:30AM" or "all day" as a half hour.
int half_hour_of_clock(const std::string& clock) {
  if (clock == "all day") return 0;
  int hour = 0;
  int minute = 0;
  char half[3] = {};
  if (std::sscanf(clock.c_str(), "%d:%d%2s", &hour, &minute, half) != 3) return -1;
  hour = hour % 12 + (std::string(half) == "PM" ? 12 : 0);
  return hour * 2 + (minute >= 30 ? 1 : 0);
}

struct Reference {
  std::map<std::string, Occurrences> files;
  std::map<std::string, std::string> errors;  // the library's words for a file it cannot read
  std::map<std::string, int> collapsed;       // occurrences the same as another of the file
};

// The reference's occurrences of every file, with TZ `zone`.
Reference reference_of(const std::vector<std::string>& files, const std::string& zone) {
  std::string command = "TZ=" + zone + " " + shell_quoted(KIVO_REFERENCE_PYTHON) + " " +
                        shell_quoted(std::string(KIVO_CORPUS_DIR) + "/../corpus_reference.py") + " " + zone;
  for (const std::string& f : files) command += " " + shell_quoted(f);
  const testing::ShellOutcome outcome = testing::run_shell(command + " 2>&1");
  Reference out;
  EXPECT_EQ(outcome.status, 0) << outcome.out.substr(0, 2000);
  std::istringstream lines(outcome.out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (std::size_t tab; fields.size() < 3 && (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
      fields.push_back(line.substr(at, tab - at));
    fields.push_back(line.substr(at));
    if (fields.size() == 3 && fields[1] == "error") {
      out.errors[fields[0]] = fields[2];
      continue;
    }
    if (fields.size() != 4) {
      ADD_FAILURE() << "the reference printed: " << line;
      continue;
    }
    int half = 0;
    if (fields[2] != "all day") half = std::stoi(fields[2].substr(0, 2)) * 2 + (fields[2][3] >= '3' ? 1 : 0);
    if (!out.files[fields[0]].insert({fields[1], half, text_of(fields[3])}).second)
      ++out.collapsed[fields[0]];
  }
  return out;
}

struct Ours {
  Occurrences occurrences;
  std::string report;
  int status = -1;
  int second_added = -1;  // added and moved by a second import
};

std::string real_date(const std::string& key) {
  const calendar::RealDate date = calendar::Day::from_key(key).value_or(calendar::Day()).real();
  return std::to_string(date.year) + "-" + calendar::two_digits(date.month) + "-" +
         calendar::two_digits(date.day);
}

Ours import_of(const std::string& file, const std::string& zone) {
  testing::ImportFolder folder;
  Ours ours;
  if (!folder.ok()) return ours;
  const std::string command = "TZ=" + zone + " " + shell_quoted(bin("kivo-import")) + " --ics " +
                              shell_quoted(file) + " --since 1990 --until 2030";
  const testing::ShellOutcome outcome = folder.run(command);
  ours.report = outcome.out;
  ours.status = outcome.status;
  std::map<Occurrence, int> lines;
  for (const auto& [key, day] : folder.days()) {
    const std::string date = real_date(key);
    if (date > "2030-12-31") continue;
    for (const auto& [n, line] : day) {
      if (!calendar::is_appointment_line(line)) continue;
      const calendar::HalfHour h = calendar::line_half_hour(n);
      ++lines[{date, h.hour * 2 + h.minute / 30, appointment_summary(line)}];
    }
  }
  // A moved line counts at the half hour it asked for.
  std::istringstream report(outcome.out);
  for (std::string line; std::getline(report, line);) {
    char date[16] = {};
    char asked[16] = {};
    char given[16] = {};
    int summary_at = 0;
    if (std::sscanf(line.c_str(), "  moved: %15s %15s to %15s (its half hour is full): %n", date, asked,
                    given, &summary_at) != 3 ||
        summary_at == 0)
      continue;
    const std::string text = text_of(line.substr(static_cast<std::size_t>(summary_at)));
    auto it = lines.find({date, half_hour_of_clock(given), text});
    if (it == lines.end()) {
      ADD_FAILURE() << file << ": a moved line is not on its day: " << line;
      continue;
    }
    if (--it->second == 0) lines.erase(it);
    ++lines[{date, half_hour_of_clock(std::string(asked) == "all" ? "all day" : asked), text}];
  }
  for (const auto& [o, n] : lines) ours.occurrences.insert(o);
  const testing::ShellOutcome again = folder.run(command);
  int added = -1;
  int moved = -1;
  if (std::sscanf(again.out.c_str(), "kivo-import: %d added, %d moved", &added, &moved) == 2)
    ours.second_added = added + moved;
  return ours;
}

// A file where the reference is wrong by RFC 5545, or where the file is
// none and the two read it otherwise: how many of its occurrences are the
// reference's only and ours only in that zone, and why. Any other
// difference fails the test.
struct ReferenceFault {
  const char* file;  // under the corpus
  const char* zone;  // nullptr: in both zones
  std::size_t reference_only;
  std::size_t ours_only;
  const char* why;
};

const std::vector<ReferenceFault>& reference_faults() {
  static const std::vector<ReferenceFault> faults = {
      {"evolution-data-server/event-7.ics", "Europe/Berlin", 1, 1,
       "TZID=/freeassociation.sourceforge.net/America/New_York (libical's name of the zone, no VTIMEZONE): "
       "the "
       "reference does not know it and reads 13:50 as floating; it is 19:50 in Berlin"},
      {"horde-icalendar/ical.ics", "Europe/Berlin", 1, 1,
       "TZID=US-Eastern without VTIMEZONE: the reference reads 08:30 as floating; it is 14:30 in Berlin"},
      {"made/zone-names.ics", "Europe/Berlin", 12, 12,
       "TZID=US-Eastern: the reference reads 10:00 as floating, where it is 16:00 in Berlin (US/Eastern, "
       "Eastern Standard Time and W. Europe Standard Time it reads right)"},
      {"made/exdate-types.ics", nullptr, 1, 0,
       "EXDATE;VALUE=DATE beside a timed DTSTART: the reference keeps that day's occurrence; the EXDATE "
       "names "
       "the day, and RFC 5545 reads EXDATE values by DTSTART's type"},
      {"horde-icalendar/exdate.ics", nullptr, 0, 28,
       "the file ends without END:VCALENDAR: the reference reads none of it; the import takes its complete "
       "event and says the file is incomplete"},
      {"python-icalendar/multiple.ics", nullptr, 1, 0,
       "its first calendar has blank lines inside folded properties (DTSTART, a blank line, then "
       "\" ;VALUE=DATE\"), which is no iCalendar: the reference joins them, the import names that event "
       "broken"},
  };
  return faults;
}

// The files the reference cannot read at all, and why.
const std::map<std::string, std::string>& unreadable_by_reference() {
  static const std::map<std::string, std::string> files = {
      {"golang-ical/timeparsing.ics",
       "an event it finds no DTSTART in ('NoneType' object has no attribute 'dt')"},
      {"horde-icalendar/exchange.ics", "a VTIMEZONE it cannot turn into a zone"},
      {"python-icalendar/america_new_york.ics",
       "a UNTIL without Z beside a zoned DTSTART, which RFC 5545 lets a reader take in DTSTART's zone"},
      {"python-icalendar/pacific_fiji.ics", "a property given twice ('list' object has no attribute 'dt')"},
  };
  return files;
}

std::vector<std::string> corpus_files() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(KIVO_CORPUS_DIR)) {
    if (entry.is_regular_file() && entry.path().extension() == ".ics") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool reference_is_there() {
  return testing::run_shell(shell_quoted(KIVO_REFERENCE_PYTHON) +
                            " -c 'import recurring_ical_events' 2>/dev/null")
             .status == 0;
}

// Every .ics file of the corpus is listed in the manifest with its source
// and licence, and every file the manifest lists is there.
TEST(ImportCorpus, TheManifestNamesEveryFileWithItsSourceAndLicence) {
  std::ifstream in(std::string(KIVO_CORPUS_DIR) + "/MANIFEST.md");
  ASSERT_TRUE(in.good());
  std::set<std::string> listed;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("| `", 0) != 0) continue;
    const std::size_t end = line.find('`', 3);
    const std::string name = line.substr(3, end - 3);
    listed.insert(name);
    // file | package and version | path in it | licence
    EXPECT_GE(std::count(line.begin(), line.end(), '|'), 5) << line;
  }
  std::set<std::string> present;
  for (const std::string& f : corpus_files())
    present.insert(f.substr(std::string(KIVO_CORPUS_DIR).size() + 1));
  EXPECT_EQ(listed, present);
}

TEST(ImportCorpus, EveryFileAgreesWithTheReferenceOccurrenceForOccurrence) {
  if (!reference_is_there()) {
    if (std::getenv("CI") != nullptr)
      FAIL() << "python3-recurring-ical-events is not installed; CI installs it (tools/packages.sh)";
    GTEST_SKIP()
        << "python3-recurring-ical-events is not installed (tools/packages.sh names it): the corpus is "
           "not compared";
  }
  const std::vector<std::string> files = corpus_files();
  ASSERT_FALSE(files.empty());
  std::map<std::pair<std::string, std::string>, const ReferenceFault*> faults;
  for (const ReferenceFault& f : reference_faults()) {
    for (const char* zone : {"Europe/Berlin", "America/New_York"}) {
      if (f.zone == nullptr || std::string(f.zone) == zone) faults[{f.file, zone}] = &f;
    }
  }
  long total = 0;
  long agreed = 0;
  int files_agreeing = 0;
  std::ostringstream table;
  for (const char* zone : {"Europe/Berlin", "America/New_York"}) {
    const Reference reference = reference_of(files, zone);
    for (const std::string& file : files) {
      const std::string name = file.substr(std::string(KIVO_CORPUS_DIR).size() + 1);
      const Ours ours = import_of(file, zone);
      EXPECT_TRUE(ours.status == 0 || ours.status == 3) << name << " " << zone << "\n" << ours.report;
      EXPECT_EQ(ours.second_added, 0) << name << " " << zone << ": a second import added lines";
      const auto fault = faults.find({name, zone});
      const auto error = reference.errors.find(file);
      if (error != reference.errors.end()) {
        EXPECT_EQ(unreadable_by_reference().count(name), 1U)
            << name << " " << zone << ": the reference cannot read it: " << error->second;
        table << name << " " << zone << ": reference cannot read it; ours " << ours.occurrences.size()
              << "\n";
        continue;
      }
      const auto found = reference.files.find(file);
      const Occurrences theirs = found == reference.files.end() ? Occurrences{} : found->second;
      std::vector<Occurrence> reference_only;
      std::vector<Occurrence> ours_only;
      std::set_difference(theirs.begin(), theirs.end(), ours.occurrences.begin(), ours.occurrences.end(),
                          std::back_inserter(reference_only));
      std::set_difference(ours.occurrences.begin(), ours.occurrences.end(), theirs.begin(), theirs.end(),
                          std::back_inserter(ours_only));
      const long same = static_cast<long>(theirs.size() - reference_only.size());
      total += static_cast<long>(theirs.size());
      agreed += same;
      if (reference_only.empty() && ours_only.empty()) ++files_agreeing;
      table << name << " " << zone << ": reference " << theirs.size() << ", ours " << ours.occurrences.size()
            << ", agree " << same << "\n";
      std::ostringstream differ;
      for (const Occurrence& o : reference_only)
        differ << "  reference only: " << o.date << " " << o.half_hour << " " << o.text << "\n";
      for (const Occurrence& o : ours_only)
        differ << "  ours only: " << o.date << " " << o.half_hour << " " << o.text << "\n";
      if (fault == faults.end()) {
        EXPECT_TRUE(reference_only.empty() && ours_only.empty())
            << name << " " << zone << "\n"
            << differ.str().substr(0, 3000) << ours.report.substr(0, 2000);
      } else if (!reference_only.empty() || !ours_only.empty()) {
        // A newer reference may have mended its fault (Debian 13's agrees on exdate-types.ics); where
        // it still differs, it must differ exactly as recorded.
        EXPECT_EQ(reference_only.size(), fault->second->reference_only) << name << " " << zone << "\n"
                                                                        << differ.str();
        EXPECT_EQ(ours_only.size(), fault->second->ours_only) << name << " " << zone << "\n" << differ.str();
      }
    }
  }
  std::printf(
      "corpus: %zu files, %ld occurrences of the reference, %ld agree; files agreeing in both zones: %d of "
      "%zu\n%s",
      files.size(), total, agreed, files_agreeing, 2 * files.size(), table.str().c_str());
}

}  // namespace
}  // namespace kivo::exchange
