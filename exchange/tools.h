// The work of kivo-agenda, kivo-export and kivo-import in the frame of
// every tool (cli/tool.h): each is handed the call with its arguments read
// (and, for the import, the data folder's lock held), writes its output and
// its messages through the call, and returns the exit status.
#pragma once

namespace kivo::cli {
class Call;
}

namespace kivo::exchange {

// The appointments of a day or a span of days on standard output, from the
// calendar opened for reading only.
int agenda_tool(cli::Call& call);
// The calendar as iCalendar (--ics), the directory as vCard (--vcf).
int export_tool(cli::Call& call);
// The events of --ics into the calendar, all in one change of its file.
int import_tool(cli::Call& call);

}  // namespace kivo::exchange
