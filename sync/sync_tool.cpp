// kivo-sync's work: the options read into a set-up, a cycle or a dry run
// (sync/cycle.h), and what they said through the frame; see sync_tool.h.
#include "sync/sync_tool.h"

#include <cstdlib>
#include <string>

#include "base/result.h"
#include "calendar/day.h"
#include "cli/tool.h"
#include "sync/cycle.h"

namespace kivo::sync {

namespace {

// A year of the calendar's, or nothing when the option is not given.
bool year_of(const cli::Call& call, const char* name, int& year) {
  // Given or not is kept apart from valid or not: an absent option succeeds and leaves `year`
  // untouched, so the caller can still tell it from a year that was typed.
  const auto given = call.value(name);
  if (!given) return true;
  char* end = nullptr;
  const long value = std::strtol(given->c_str(), &end, 10);
  // The three tests cover each other's gaps: "199x" has four characters but stops strtol at the x,
  // and "+199" is read to its end but gives 199, below the range.
  if (given->size() != 4 || *end != '\0' || value < calendar::kFirstRealYear ||
      value > calendar::kLastRealYear)
    return false;
  year = static_cast<int>(value);
  return true;
}

}  // namespace

int sync_tool(cli::Call& call) {
  const bool setup = call.given("--setup");
  // These options mean something only to set_up, so without --setup they are refused rather than
  // ignored, before any cycle runs.
  for (const char* only :
       {"--calendar", "--contacts", "--since", "--until", "--user", "--password-command"}) {
    if (!setup && call.given(only)) return call.usage_error(std::string(only) + " goes with --setup");
  }
  Said said;
  if (setup) {
    for (const char* not_with : {"--dry-run", "--allow-deletes", "--restore-server"}) {
      if (call.given(not_with)) return call.usage_error(std::string(not_with) + " does not go with --setup");
    }
    SetupOptions options;
    options.url = call.value("--calendar").value_or("");
    options.contacts_url = call.value("--contacts").value_or("");
    // An option given with an empty value counts as not given here, since value_or("") makes the
    // two alike.
    if (options.url.empty() && options.contacts_url.empty())
      return call.usage_error("--setup needs --calendar URL, --contacts URL or both");
    if (options.url.empty() && (call.given("--since") || call.given("--until")))
      return call.usage_error("--since and --until go with --calendar");
    options.user = call.value("--user").value_or("");
    options.password_command = call.value("--password-command").value_or("");
    if (!options.password_command.empty() && options.user.empty())
      return call.usage_error("--password-command goes with --user");
    if (!year_of(call, "--since", options.since) || !year_of(call, "--until", options.until))
      return call.usage_error("--since and --until take a year from 1990 to 2089");
    // A year of 0 stands for an option not given. This test has to come before the next one:
    // --since 2000 alone leaves until at 0, and would otherwise be reported as coming after
    // --until. Equal years pass, and so do two absent ones.
    if ((options.since == 0) != (options.until == 0))
      return call.usage_error("--since and --until go together");
    if (options.since > options.until) return call.usage_error("--since comes after --until");
    said = set_up(call.folder(), options);
  } else {
    CycleOptions options;
    options.dry_run = call.given("--dry-run");
    options.allow_deletes = call.given("--allow-deletes");
    options.restore_server = call.given("--restore-server");
    if (options.dry_run && options.restore_server)
      return call.usage_error("--restore-server does not go with --dry-run");
    said = run_cycle(call.folder(), options);
  }
  // The counts first, then a line for each item a note names.
  for (const std::string& line : said.out) {
    // Two leading spaces mark an item's line, which is printed as it stands; the other lines go
    // through report.
    if (line.starts_with("  ")) {
      call.print(line + "\n");
    } else {
      call.report(line);
    }
  }
  for (const std::string& line : said.err) call.say(line);
  // Output that could not be written turns only a success into kIncomplete; a status that already
  // tells of a failure is kept, as it says more.
  if (const base::Result printed = call.finish_output(); !printed) {
    call.say("the report could not be written: " + printed.reason());
    return said.status == cli::kDone ? cli::kIncomplete : said.status;
  }
  return said.status;
}

}  // namespace kivo::sync
