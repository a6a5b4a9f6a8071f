// kivo-export: the calendar as iCalendar, the phone directory as vCard.
//
// Run in the folder of the data files. Reads them only, so it may run while
// kivo is open.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "exchange/ics_export.h"
#include "exchange/tool_io.h"
#include "exchange/vcard.h"
#include "phone/phone_file.h"

namespace {

namespace ex = kivo::exchange;

constexpr const char* kUsage =
    "usage: kivo-export [--ics FILE [--messages]] [--vcf FILE]\n"
    "  --ics FILE    the appointments of KIVO.DAT as iCalendar events (- for standard output)\n"
    "  --messages    with --ics: also each day's messages, as one all-day event\n"
    "  --vcf FILE    the entries of KIVOPH.DAT as vCards\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "kivo-export: %s\n", message.c_str());
  return 1;
}

int export_calendar(const std::string& path, bool messages) {
  kivo::calendar::CalendarFile file;
  const kivo::store::FileStatus opened = file.open_for_reading();
  if (!opened.ok()) return fail(ex::open_failure(kivo::calendar::kCalendarFileName, opened));
  std::vector<ex::Day> days;
  const kivo::store::FileStatus read = ex::read_all_days(file, days);
  file.close();
  if (!read.ok()) return fail("reading KIVO.DAT failed (file status " + read.str() + ")");
  const ex::IcsExport out = ex::ics_from_days(days, messages, std::time(nullptr));
  for (const std::string& key : out.bad_keys) {
    std::fprintf(stderr, "kivo-export: left out the day record with key \"%s\": %s\n", key.c_str(),
                 kivo::calendar::check_real_date(key).reason().c_str());
  }
  const kivo::base::Result written = ex::write_whole(path, out.text);
  if (!written) return fail("cannot write " + path + ": " + written.reason());
  std::fprintf(stderr, "kivo-export: %d appointments", out.events);
  if (messages) std::fprintf(stderr, " and %d days of messages", out.message_days);
  std::fprintf(stderr, " written to %s\n", path == "-" ? "standard output" : path.c_str());
  return 0;
}

int export_directory(const std::string& path) {
  kivo::phone::PhoneFile file;
  const kivo::store::FileStatus opened = file.open_for_reading();
  if (!opened.ok()) return fail(ex::open_failure(kivo::phone::kPhoneFileName, opened));
  std::vector<kivo::phone::PhoneRecord> records;
  for (kivo::phone::PhoneRecord r = file.find_at_or_after(""); r.found(); r = file.read_next()) {
    records.push_back(r);
  }
  file.close();
  const kivo::base::Result written = ex::write_whole(path, ex::vcards_from_records(records));
  if (!written) return fail("cannot write " + path + ": " + written.reason());
  std::fprintf(stderr, "kivo-export: %zu directory entries written to %s\n", records.size(),
               path == "-" ? "standard output" : path.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string ics;
  std::string vcf;
  bool messages = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--ics" && i + 1 < argc) {
      ics = argv[++i];
    } else if (arg == "--vcf" && i + 1 < argc) {
      vcf = argv[++i];
    } else if (arg == "--messages") {
      messages = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      return usage();
    }
  }
  if ((ics.empty() && vcf.empty()) || (messages && ics.empty()) || (ics == "-" && vcf == "-")) {
    return usage();
  }
  if (!ics.empty()) {
    if (const int status = export_calendar(ics, messages); status != 0) return status;
  }
  if (!vcf.empty()) return export_directory(vcf);
  return 0;
}
