// The table of programs: one entry each, with its options and its help.
// The manual page of each, man/NAME.1, opens with the same purpose.
#include <stdexcept>
#include <string>

#include "cli/tool.h"

namespace kivo::cli {

namespace {

constexpr Option kRepairOptions[] = {
    {"--check", "", "only check and say what a repair would do; change nothing"},
};

constexpr Option kExportOptions[] = {
    {"--ics", "FILE", "the appointments of KIVO.DAT as iCalendar events (- for standard output)"},
    {"--messages", "", "with --ics: also each day's messages, as one all-day event"},
    {"--vcf", "FILE", "the entries of KIVOPH.DAT as vCards (- for standard output)"},
};

constexpr Option kImportOptions[] = {
    {"--ics", "FILE", "the iCalendar file to read (- for standard input)", true},
};

constexpr Option kAgendaOptions[] = {
    {"--date", "MMDDYY", "start on that day instead of today"},
    {"--days", "N", "N days from the start (1 to 3660)"},
    {"--week", "", "the week, Sunday to Saturday, of the start"},
    {"--all", "", "the messages as well as the appointments"},
};

// The repair tools work alike on their two files.
#define KIVO_REPAIR_DETAILS(FILE, WHAT, BAD, REJ)                                       \
  "A sound " WHAT                                                                       \
  " is left exactly as it is. A damaged one is rebuilt: every record\n"                 \
  "that can still be read and is well formed goes into a fresh file, which takes the\n" \
  "place of " FILE "; records that can be read but are malformed are written to " REJ   \
  ",\n"                                                                                 \
  "one a line with the reason; the damaged file is kept as " BAD                        \
  ". A missing or empty\n"                                                              \
  "file becomes an empty " WHAT                                                         \
  ". Nothing is done while another Kivo program has the\n"                              \
  "data folder.\n"

const Tool kTools[] = {
    {"kivo",
     "full-screen appointment calendar and phone directory",
     "",
     {},
     false,
     "Runs the calendar on this terminal, which must be at least 80 columns by 25 lines.\n"
     "Start it with kivo-start, which first makes the data files it needs.\n",
     Kind::FullScreen},
    {"kivo-start",
     "prepare the data files and start the calendar",
     "",
     {},
     false,
     "Finishes the deletion of a year that kivo left pending, makes the data files\n"
     "KIVO.DAT and KIVOPH.DAT when they are missing or empty, then starts kivo.\n",
     Kind::FullScreen},
    {"kivo-export", "write the calendar as iCalendar and the directory as vCard",
     "[--ics FILE [--messages]] [--vcf FILE]", kExportOptions, false,
     "Reads the data files only, so it may run while kivo is open.\n"},
    {"kivo-import", "put the events of an iCalendar file into the calendar", "--ics FILE", kImportOptions,
     true,
     "All the days it changes are stored in one change of KIVO.DAT: when anything\n"
     "fails, none of them is.\n"},
    {"kivo-agenda", "print the appointments of a day or a span of days",
     "[--date MMDDYY] [--days N | --week] [--all]", kAgendaOptions, false,
     "Opens the calendar for reading only and takes no lock, so it works while kivo runs.\n"},
    {"daymend", "check and repair the calendar file KIVO.DAT", "[--check]", kRepairOptions, true,
     KIVO_REPAIR_DETAILS("KIVO.DAT", "calendar file", "KIVO.BAD", "KIVO.REJ")},
    {"telrep", "check and repair the directory file KIVOPH.DAT", "[--check]", kRepairOptions, true,
     KIVO_REPAIR_DETAILS("KIVOPH.DAT", "directory file", "KIVOPH.BAD", "KIVOPH.REJ")},
};

}  // namespace

std::span<const Tool> all_tools() { return kTools; }

const Tool& tool(std::string_view name) {
  for (const Tool& one : kTools) {
    if (one.name == name) return one;
  }
  throw std::logic_error("no program is named " + std::string(name));
}

}  // namespace kivo::cli
