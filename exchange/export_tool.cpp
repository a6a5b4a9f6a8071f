// kivo-export's work: the calendar as iCalendar, the phone directory as
// vCard, from the data files opened for reading only; see tools.h.
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "calendar/calendar_file.h"
#include "calendar/day_lines.h"
#include "cli/tool.h"
#include "exchange/ics_export.h"
#include "exchange/tool_io.h"
#include "exchange/tools.h"
#include "exchange/vcard.h"
#include "folder/names_beside.h"
#include "phone/phone_file.h"

namespace kivo::exchange {

namespace {

// "-" is the frame's standard output; a file is written whole.
base::Result<> written_to(cli::Call& call, const std::string& path, const std::string& text) {
  // Just the bare "-" means standard output; a file of that name can still be written as "./-".
  if (path != "-") return write_whole(path, text);
  call.print(text);
  // print() reports nothing back here, so this result is what tells the caller that standard
  // output could not take the text.
  return call.finish_output();
}

// Reads everything, closes the file and writes last, so a scan that breaks off returns before the
// target is touched. Records with bad keys do not stop the export; they are named and lower the
// status.
int export_calendar(cli::Call& call, const std::string& path, bool messages) {
  const auto fail = [&call](const std::string& message) { return call.fail(message); };
  calendar::CalendarFile file(call.path(calendar::kCalendarFileName));
  const store::FileStatus opened = file.open_for_reading();
  if (!opened.ok()) return fail(open_failure(calendar::kCalendarFileName, opened));
  // A day at a time: only the text of the file is held whole.
  IcsWriter writer(messages, std::time(nullptr));
  // Each record is cut into its key, the first kDayKeyLength characters, and the day text after
  // it. Both views point into `record`, so the writer has to copy whatever it keeps beyond the
  // call.
  const store::FileStatus read = file.scan("", [&writer](const std::string& record) {
    const std::string_view r(record);
    writer.add(r.substr(0, calendar::kDayKeyLength), r.substr(calendar::kDayKeyLength));
    return true;
  });
  file.close();
  // The scan ends at the end of the file, or at once on an empty one.
  if (!read.ok() && !read.at_end() && !read.key_condition()) {
    return fail("reading " + std::string(calendar::kCalendarFileName) +
                " broke off: " + open_failure(calendar::kCalendarFileName, read));
  }
  const IcsExport out = writer.finish();
  for (const std::string& key : out.bad_keys) {
    call.say("left out the day record with key \"" + key + "\": " + calendar::check_real_date(key).reason());
  }
  const base::Result<> written = written_to(call, path, out.text);
  if (!written) return fail("cannot write " + path + ": " + written.reason());
  std::string said = cli::counted(out.events, "appointment", "appointments");
  if (messages) said += " and " + cli::counted(out.message_days, "day", "days") + " of messages";
  call.say(said + " written to " + (path == "-" ? "standard output" : path));
  // The file has been written in either case; kIncomplete says that at least one day record is
  // missing from it.
  return out.bad_keys.empty() ? cli::kDone : cli::kIncomplete;
}

// Gathers the records in memory, starting from the empty key, and closes the data file before any
// output begins. Unlike the calendar's writer, vcards_from_records() takes the whole list at once.
int export_directory(cli::Call& call, const std::string& path) {
  const auto fail = [&call](const std::string& message) { return call.fail(message); };
  phone::PhoneFile file(call.path(phone::kPhoneFileName));
  const store::FileStatus opened = file.open_for_reading();
  if (!opened.ok()) return fail(open_failure(phone::kPhoneFileName, opened));
  std::vector<phone::PhoneRecord> records;
  for (phone::PhoneRecord r = file.find_at_or_after(""); r.found(); r = file.read_next()) {
    records.push_back(r);
  }
  file.close();
  const base::Result<> written = written_to(call, path, vcards_from_records(records));
  if (!written) return fail("cannot write " + path + ": " + written.reason());
  call.say(cli::counted(records.size(), "directory entry", "directory entries") + " written to " +
           (path == "-" ? "standard output" : path));
  return cli::kDone;
}

}  // namespace

// Settles every usage error before a data file is opened. An option given with an empty value
// counts as not given, since value_or("") makes the two look alike.
int export_tool(cli::Call& call) {
  const std::string ics = call.value("--ics").value_or("");
  const std::string vcf = call.value("--vcf").value_or("");
  const bool messages = call.given("--messages");
  if (ics.empty() && vcf.empty()) return call.usage_error("give --ics FILE, --vcf FILE or both");
  if (messages && ics.empty()) return call.usage_error("--messages goes with --ics");
  if (ics == "-" && vcf == "-") return call.usage_error("only one of --ics and --vcf can be standard output");
  // One bit for each export asked for, so that the check for odd names concerns just the files
  // this run will read: --vcf alone sets only kByDirectoryExport.
  const unsigned reads =
      (ics.empty() ? 0U : folder::kByCalendarExport) | (vcf.empty() ? 0U : folder::kByDirectoryExport);
  if (const auto odd = folder::odd_name_beside(call.folder(), reads))
    return call.fail(folder::odd_name_words(*odd));
  int status = cli::kDone;
  if (!ics.empty()) {
    status = export_calendar(call, ics, messages);
    // Only a failure ends the run here. A calendar written with records left out has kIncomplete,
    // and the directory is still exported.
    if (status == cli::kFailed) return status;
  }
  if (!vcf.empty()) {
    const int directory = export_directory(call, vcf);
    // The same failure has two outcomes: with --vcf alone it is returned below as kFailed, while
    // after a written calendar it becomes kIncomplete.
    if (directory == cli::kFailed && !ics.empty()) {
      // The calendar is out already: not "nothing changed".
      const auto named = [](const std::string& path) {
        return path == "-" ? std::string("standard output") : path;
      };
      call.say(named(ics) + " was written; " + named(vcf) + " was not");
      return cli::kIncomplete;
    }
    if (directory != cli::kDone) return directory;
  }
  // Reached when the directory went well or was not asked for, so a calendar's kIncomplete is not
  // hidden by a directory that succeeded.
  return status;
}

}  // namespace kivo::exchange
