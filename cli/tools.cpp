// The table of programs: one entry each, with its options and its help.
// The manual page of each, man/NAME.1, opens with the same purpose.
#include <stdexcept>
#include <string>

#include "cli/tool.h"

namespace kivo::cli {

namespace {

// The option arrays from here on are pointed to by the entries of kTools, which all_tools() hands
// out whole and tool() searches by name. Names, help and synopsis are plain constants, so a change
// to what a program accepts has to be made both here and in that program's own code. This first
// array serves two entries, daymend and telrep, so its wording has to fit the calendar file and
// the directory file alike.
constexpr Option kRepairOptions[] = {
    {"--check", "", "only check and say what a repair would do; change nothing"},
    {"--verbose", "", "also give the database engine's own words for what it found"},
};

// export_tool() asks for these three by the same spelling, so a name changed here has to change
// there too. The words "with --ics" describe a rule that export_tool() enforces itself: --messages
// without an --ics file ends as a usage error.
constexpr Option kExportOptions[] = {
    {"--ics", "FILE", "the appointments as iCalendar events (- for standard output)"},
    {"--messages", "", "with --ics: also each day's messages, as one all-day event"},
    {"--vcf", "FILE", "the directory entries as vCards (- for standard output)"},
};

// Of all the options in these arrays only --ics here carries a fourth value, true, and the
// synopsis in kTools accordingly shows it without brackets. The default given for --until repeats
// by hand what default_horizon() computes: this year plus 2, so 2024 gives 2026, held within the
// years an import can store.
constexpr Option kImportOptions[] = {
    {"--ics", "FILE", "the iCalendar file to read (- for standard input)", true},
    {"--until", "YYYY", "expand endless events up to that year (default: 2 years on)"},
    {"--since", "YYYY", "pass over what comes before that year"},
};

// The range 1 to 3660 is a copy of kMaxDays in exchange/agenda_tool.cpp, which refuses 0 and 3661
// as usage errors; change both together. That tool also refuses --days together with --week, which
// the bar between them in the synopsis expresses.
constexpr Option kAgendaOptions[] = {
    {"--date", "MMDDYY", "start on that day instead of today"},
    {"--days", "N", "N days from the start (1 to 3660)"},
    {"--week", "", "the week, Sunday to Saturday, of the start"},
    {"--all", "", "the messages as well as the appointments"},
};

// The words "with --setup" and "with --user" tell the reader which options belong together. The
// synopsis in kTools draws the same groups with brackets and bars, so a new option needs its place
// in both.
constexpr Option kSyncOptions[] = {
    {"--setup", "", "write vdirsyncer's configuration, find the calendar or contacts"},
    {"--calendar", "URL", "with --setup: the address of the CalDAV calendar"},
    {"--contacts", "URL", "with --setup: the address of the CardDAV address book"},
    {"--since", "YYYY", "with --setup: the first year synced (default: last year)"},
    {"--until", "YYYY", "with --setup: the last year synced (default: 2 years on)"},
    {"--user", "NAME", "with --setup: the user name on the server"},
    {"--password-command", "CMD", "with --user: a command that prints the password"},
    {"--dry-run", "", "say what a cycle would do; change nothing"},
    {"--allow-deletes", "", "let a cycle delete more items than the guard allows"},
    {"--restore-server", "", "put Kivo's items back on a server that was emptied"},
};

// Values are given by position. That is why daymend and telrep spell out Kind::Tool, which the
// other command-line entries leave to the default: without it "--check" would stand in the wrong
// place. Help texts carry their own line ends, the last line included, so an added line needs its
// "\n" or it runs into the next one.
const Tool kTools[] = {
    {"kivo",
     "full-screen appointment calendar and phone directory",
     "",
     {},
     false,
     "Runs the calendar on this terminal, which must be at least 80 columns by 25\n"
     "lines. Start it with kivo-start, which first makes the data files it needs.\n",
     Kind::FullScreen},
    {"kivo-start",
     "prepare the data files and start the calendar",
     "",
     {},
     false,
     "Finishes the deletion of a year that kivo left pending, makes the data files\n"
     "KIVO.DAT and KIVOPH.DAT when they are missing or empty, then starts kivo.\n"
     "Once kivo-sync has completed by hand, a sync cycle runs before the calendar\n"
     "and another after it; a cycle that fails is one line, and kivo starts.\n",
     Kind::FullScreen},
    {"kivo-export", "write the calendar as iCalendar and the directory as vCard",
     "[--ics FILE [--messages]] [--vcf FILE]", kExportOptions, false,
     "Reads the data files only, so it may run while kivo is open.\n"},
    {"kivo-import", "put the events of an iCalendar file into the calendar",
     "--ics FILE [--until YYYY] [--since YYYY]", kImportOptions, true,
     "All the days it changes are stored in one change of KIVO.DAT: when anything\n"
     "fails, none of them is.\n"},
    {"kivo-agenda", "print the appointments of a day or a span of days",
     "[--date MMDDYY] [--days N | --week] [--all]", kAgendaOptions, false,
     "Opens the calendar for reading only and takes no lock, so it works while kivo\n"
     "runs.\n"},
    {"kivo-sync", "sync the calendar and the directory with CalDAV and CardDAV servers",
     "--setup [--calendar URL [--since YYYY --until YYYY]]\n"
     "         [--contacts URL] [--user NAME [--password-command CMD]]\n"
     "       | [--dry-run | --allow-deletes | --restore-server]",
     kSyncOptions, true,
     "One cycle: vdirsyncer brings the server's changes into the vdirs, Kivo merges\n"
     "them with KIVO.DAT's appointment lines and KIVOPH.DAT's entries, and vdirsyncer\n"
     "takes Kivo's changes to the server. A change on both sides keeps both; a cycle\n"
     "that would delete more than 50 items, or more than half, on either side stops\n"
     "until --allow-deletes. No password is stored: vdirsyncer runs the password\n"
     "command.\n"},
    {"daymend", "check and repair the calendar file KIVO.DAT", "[--check] [--verbose]", kRepairOptions, true,
     "A sound calendar file is left exactly as it is. A damaged one is rebuilt:\n"
     "every record that can still be read and is well formed goes into a fresh\n"
     "file, which takes the place of KIVO.DAT; records that can be read but are\n"
     "malformed are written to KIVO.REJ, one a line with the reason; the damaged\n"
     "file is kept as KIVO.BAD. A missing or empty file becomes an empty calendar\n"
     "file. Nothing is done while another Kivo program has the data folder;\n"
     "--check only reads, takes no lock and works while kivo runs.\n",
     Kind::Tool, "--check"},
    {"telrep", "check and repair the directory file KIVOPH.DAT", "[--check] [--verbose]", kRepairOptions,
     true,
     "A sound directory file is left exactly as it is. A damaged one is rebuilt:\n"
     "every record that can still be read and is well formed goes into a fresh\n"
     "file, which takes the place of KIVOPH.DAT; records that can be read but are\n"
     "malformed are written to KIVOPH.REJ, one a line with the reason; the damaged\n"
     "file is kept as KIVOPH.BAD. A missing or empty file becomes an empty\n"
     "directory file. Nothing is done while another Kivo program has the data\n"
     "folder; --check only reads, takes no lock and works while kivo runs.\n",
     Kind::Tool, "--check"},
};

}  // namespace

// The span looks straight into kTools and copies nothing, so it and references taken from it stay
// good while the program runs.
std::span<const Tool> all_tools() { return kTools; }

// Searches from the first entry on, so of two entries with one name the later could not be
// reached. The result refers to the entry in kTools itself and may be kept.
const Tool& tool(std::string_view name) {
  // Bound by reference on purpose: a copy in `one` would be gone after the return, and the caller
  // would hold a dangling reference.
  for (const Tool& one : kTools) {
    // The whole name has to match: "kivo-sync" passes over "kivo", though that is its beginning,
    // and stops at the sixth entry.
    if (one.name == name) return one;
  }
  // An unknown name is treated as a mistake in the calling code, not as an answer. A caller whose
  // name may be missing has to look through all_tools() instead.
  throw std::logic_error("no program is named " + std::string(name));
}

}  // namespace kivo::cli
