// kivo-export: the calendar as iCalendar, the phone directory as vCard.
//
// Reads the data files of the data folder only, so it may run while kivo is
// open.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "cli/tool.h"
#include "exchange/ics_export.h"
#include "exchange/tool_io.h"
#include "exchange/vcard.h"
#include "folder/names_beside.h"
#include "phone/phone_file.h"

namespace {

namespace ex = kivo::exchange;

namespace cli = kivo::cli;

int export_calendar(cli::Call& call, const std::string& path, bool messages) {
  const auto fail = [&call](const std::string& message) { return call.fail(message); };
  kivo::calendar::CalendarFile file(call.path(kivo::calendar::kCalendarFileName));
  const kivo::store::FileStatus opened = file.open_for_reading();
  if (!opened.ok()) return fail(ex::open_failure(kivo::calendar::kCalendarFileName, opened));
  // A day at a time: only the text of the file is held whole.
  ex::IcsWriter writer(messages, std::time(nullptr));
  const kivo::store::FileStatus read = file.scan("", [&writer](const std::string& record) {
    const std::string_view r(record);
    writer.add(r.substr(0, kivo::calendar::kDayKeyLength), r.substr(kivo::calendar::kDayKeyLength));
    return true;
  });
  file.close();
  // The scan ends at the end of the file, or at once on an empty one.
  if (!read.ok() && !read.at_end() && !read.key_condition()) {
    return fail("reading " + std::string(kivo::calendar::kCalendarFileName) +
                " broke off: " + ex::open_failure(kivo::calendar::kCalendarFileName, read));
  }
  const ex::IcsExport out = writer.finish();
  for (const std::string& key : out.bad_keys) {
    std::fprintf(stderr, "kivo-export: left out the day record with key \"%s\": %s\n", key.c_str(),
                 kivo::calendar::check_real_date(key).reason().c_str());
  }
  const kivo::base::Result<> written = ex::write_whole(path, out.text);
  if (!written) return fail("cannot write " + path + ": " + written.reason());
  std::string said = cli::counted(out.events, "appointment", "appointments");
  if (messages) said += " and " + cli::counted(out.message_days, "day", "days") + " of messages";
  call.say(said + " written to " + (path == "-" ? "standard output" : path));
  return out.bad_keys.empty() ? cli::kDone : cli::kIncomplete;
}

int export_directory(cli::Call& call, const std::string& path) {
  const auto fail = [&call](const std::string& message) { return call.fail(message); };
  kivo::phone::PhoneFile file(call.path(kivo::phone::kPhoneFileName));
  const kivo::store::FileStatus opened = file.open_for_reading();
  if (!opened.ok()) return fail(ex::open_failure(kivo::phone::kPhoneFileName, opened));
  std::vector<kivo::phone::PhoneRecord> records;
  for (kivo::phone::PhoneRecord r = file.find_at_or_after(""); r.found(); r = file.read_next()) {
    records.push_back(r);
  }
  file.close();
  const kivo::base::Result<> written = ex::write_whole(path, ex::vcards_from_records(records));
  if (!written) return fail("cannot write " + path + ": " + written.reason());
  call.say(cli::counted(records.size(), "directory entry", "directory entries") + " written to " +
           (path == "-" ? "standard output" : path));
  return cli::kDone;
}

int export_files(cli::Call& call) {
  const std::string ics = call.value("--ics").value_or("");
  const std::string vcf = call.value("--vcf").value_or("");
  const bool messages = call.given("--messages");
  if (ics.empty() && vcf.empty()) return call.usage_error("give --ics FILE, --vcf FILE or both");
  if (messages && ics.empty()) return call.usage_error("--messages goes with --ics");
  if (ics == "-" && vcf == "-") return call.usage_error("only one of --ics and --vcf can be standard output");
  const unsigned reads = (ics.empty() ? 0U : kivo::folder::kByCalendarExport) |
                         (vcf.empty() ? 0U : kivo::folder::kByDirectoryExport);
  if (const auto odd = kivo::folder::odd_name_beside(call.folder(), reads))
    return call.fail(kivo::folder::odd_name_words(*odd));
  int status = cli::kDone;
  if (!ics.empty()) {
    status = export_calendar(call, ics, messages);
    if (status == cli::kFailed) return status;
  }
  if (!vcf.empty()) {
    const int directory = export_directory(call, vcf);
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
  return status;
}

}  // namespace

int main(int argc, char** argv) { return cli::run(cli::tool("kivo-export"), argc, argv, export_files); }
