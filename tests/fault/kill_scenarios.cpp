// The kill test's scenarios; see kill_scenarios.h.
#include "tests/fault/kill_scenarios.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include "calendar/backup.h"
#include "calendar/calendar_file.h"
#include "calendar/data_files.h"
#include "calendar/deletion_switch.h"
#include "calendar/floppy.h"
#include "calendar/screens/session.h"
#include "phone/phone_file.h"
#include "store/keyed_file.h"
#include "term/field.h"
#include "term/scripted_terminal.h"

namespace kivo::fault {
namespace {

namespace fs = std::filesystem;

constexpr const char* kToday = "930505";
constexpr const char* kToPhone = "{PGDN}{PGDN}{PGDN}{ENTER}";
constexpr const char* kExit = "{PGUP}{ENTER}";
constexpr const char* kRetrieveQ2 = "{F8}R{ENTER}A{ENTER}93{ENTER}Q{ENTER}02{ENTER}{F1}";
constexpr const char* kBackupQ2 = "{F8}B{ENTER}A{ENTER}93{ENTER}Q{ENTER}02{ENTER}{F1}";

std::string day(std::initializer_list<std::pair<int, const char*>> lines) {
  std::string text(calendar::kDayTextLength, ' ');
  for (const auto& [line, words] : lines) calendar::set_day_line(text, line, words);
  return text;
}

void store_days(const std::string& dir, const std::map<std::string, std::string>& days) {
  calendar::CalendarFile file(dir + "/" + calendar::kCalendarFileName);
  if (!file.open().ok()) throw std::runtime_error("cannot open the seeded calendar");
  for (const auto& [key, text] : days) {
    const bool found = file.read_day(key).value_or(calendar::StoredDay{}).on_file;
    if (!file.store(key, text, found).ok()) throw std::runtime_error("cannot seed a day");
  }
  file.close();
}

void store_entries(const std::string& dir, const std::vector<phone::PhoneRecord>& entries) {
  phone::PhoneFile file(dir + "/" + calendar::kPhoneFileName);
  if (!file.open().ok()) throw std::runtime_error("cannot open the seeded directory");
  for (const phone::PhoneRecord& r : entries) {
    if (!file.write(r).ok()) throw std::runtime_error("cannot seed an entry");
  }
  file.close();
}

// A day in each of three years, so that deleting 1993 leaves two, and
// records under keys no date has (another program, or a damaged file, put
// them there), which every feature must step over.
const std::map<std::string, std::string>& three_years() {
  static const std::map<std::string, std::string> days = {
      {"921231", day({{1, "A- Old year's eve"}})},
      {"930401", day({{5, "A- Taxes"}, {40, "Call the bank"}})},
      {"930505", day({{2, "A- Dentist"}})},
      {"940101", day({{3, "New year"}})},
      {"921232", day({{1, "A- December the 32nd"}})},
      {"931301", day({{1, "A- Month 13"}})},
      {"9A0101", day({{1, "A- Not digits"}})},
      {std::string("\xff\xff\xff\xff\xff\xff"), day({{1, "A- Past every key"}})},
  };
  return days;
}

std::vector<Scenario> make_scenarios() {
  std::vector<Scenario> all;
  // Three F1 stores on one page of the day recorder, then the day after.
  all.push_back({"day_stores",
                 Scenario::Kind::Program,
                 {{"{ENTER}A- One{F1}", true},
                  {"{DOWN}Two{F1}", true},
                  {"{PGDN}Three in the noon hours{F1}", true},
                  {std::string("{ESC}") + kExit, false}}});
  // An add, a change in place, and a move (a new name changes the key).
  all.push_back(
      {"directory",
       Scenario::Kind::Program,
       {{std::string(kToPhone) + "{PGDN}{ENTER}jones{ENTER}bob jones{ENTER}555-1234{ENTER}friend{ENTER}{F1}",
         true},
        {"{ESC}{ENTER}s{ENTER}{TAB}{TAB}{TAB}{TAB}" + text::fit("555-9999", phone::kNumberWidth) + "{F1}",
         true},
        {"{ESC}{ENTER}s{ENTER}" + text::fit("jack smithson", phone::kNameWidth) + "{F1}", true},
        {std::string("{ESC}{PGUP}{ENTER}") + kExit, false}}});
  // The year copy: KIVONEW.DAT and the marker, then the program ends.
  Scenario year{"year_copy", Scenario::Kind::Program, {{"{F9}93{ENTER}{F1}", false}}};
  year.confirms_at_end = true;
  year.finish_before_check = true;
  all.push_back(year);
  // The start procedure's switch after that deletion.
  Scenario change{"start_switch", Scenario::Kind::Switch, {}};
  change.confirms_at_end = true;
  change.finish_before_check = true;
  all.push_back(change);
  all.push_back({"backup", Scenario::Kind::Program, {{kBackupQ2, true}, {kExit, false}}});
  Scenario retrieve{"retrieval", Scenario::Kind::Program, {{kRetrieveQ2, true}, {kExit, false}}};
  retrieve.record_by_record = true;
  all.push_back(retrieve);
  return all;
}

// A terminal that reports each confirmation point as its next key is asked for.
class ConfirmingTerminal : public term::ScriptedTerminal {
 public:
  ConfirmingTerminal(const Scenario& scenario, const std::function<void(int)>& confirmed,
                     const ScreenCheck& check)
      : confirmed_(confirmed), check_(check) {
    for (const ScriptStep& step : scenario.steps) {
      type(step.keys);
      if (step.confirms) points_.push_back(keys_left());
    }
  }
  term::Key read_key() override {
    while (next_ < points_.size() && keys_read() == points_[next_]) confirmed_(static_cast<int>(++next_));
    if (check_ && !check_(screen())) throw term::ScriptExhausted();
    return ScriptedTerminal::read_key();
  }
  int confirmations() const { return static_cast<int>(next_); }

 private:
  const std::function<void(int)>& confirmed_;
  const ScreenCheck& check_;
  std::vector<std::size_t> points_;  // key counts at which a change is done
  std::size_t next_ = 0;
};

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<none>";
  return {std::istreambuf_iterator<char>(in), {}};
}

// Each record under its key; a calendar day in its thirds, which a
// retrieval stores one at a time.
void add_records(Folder& folder, const std::string& path, const std::string& name, std::size_t length,
                 std::size_t key_length, std::size_t piece) {
  store::KeyedFile file(path, length, key_length);
  // For update, so that a journal a kill left is rolled back first; on a
  // full disk, which refuses that, for reading.
  if (!file.open(store::OpenMode::Update).ok() && !file.open(store::OpenMode::Input).ok()) {
    folder[name] = "<cannot open>";
    return;
  }
  if (file.start_not_less(std::string(key_length, ' ')).ok()) {
    for (auto read = file.read_next(); read.ok(); read = file.read_next()) {
      const std::string& record = *read;
      const std::string key = record.substr(0, key_length);
      for (std::size_t at = key_length, part = 1; at < length; at += piece, ++part) {
        std::string where = name;
        where += " " + key + " " + std::to_string(part);
        if (folder.count(where) != 0) folder[where] += " <twice>";
        folder[where] += std::string(text::trim_right(record.substr(at, piece)));
      }
    }
  }
  file.close();
}

}  // namespace

const std::vector<Scenario>& kill_scenarios() {
  static const std::vector<Scenario> all = make_scenarios();
  return all;
}

const Scenario& kill_scenario(const std::string& name) {
  for (const Scenario& s : kill_scenarios()) {
    if (s.name == name) return s;
  }
  throw std::invalid_argument("no scenario " + name);
}

std::vector<std::string> scenario_names() {
  std::vector<std::string> names;
  for (const Scenario& s : kill_scenarios()) names.push_back(s.name);
  return names;
}

void seed(const Scenario& scenario, const std::string& dir) {
  fs::create_directories(dir);
  if (!calendar::create_missing_data_files(dir).ok()) throw std::runtime_error("cannot make the data files");
  fs::create_directories(dir + "/A");
  store_days(dir, three_years());
  store_entries(dir, {phone::PhoneRecord::make("SMITH", "JOHN SMITHSON", "555-0001", "WORK"),
                      phone::PhoneRecord::make("SMITH", "MARY SMITH", "555-0002", "HOME"),
                      phone::PhoneRecord::make("ZAPPA", "ZED ZAPPA", "555-0003", "")});
  if (scenario.name == "start_switch") {
    // The deletion has been made; the switch is what is left to do.
    if (!run_scenario(kill_scenario("year_copy"), dir, [](int) {})) throw std::runtime_error("no deletion");
  }
  if (scenario.name == "retrieval") {
    // A backup of the second quarter, then the days changed and one added:
    // the retrieval puts the backed-up thirds back over them.
    calendar::CalendarFile file(dir + "/" + calendar::kCalendarFileName);
    if (!file.open().ok()) throw std::runtime_error("cannot open the seeded calendar");
    store_days(dir, {{"930615", day({{50, "A- Midsummer plans"}, {90, "late"}})}});
    const auto period = calendar::BackupPeriod::make('A', "93", 'Q', "02");
    if (calendar::make_backup(file, *period, period->host_path(dir)).result != calendar::BackupResult::Made) {
      throw std::runtime_error("cannot make the seeded backup");
    }
    file.close();
    store_days(dir, {{"930401", day({{5, "changed since"}})},
                     {"930505", std::string(calendar::kDayTextLength, ' ')},
                     {"930615", day({{1, "only here"}})}});
  }
}

bool run_scenario(const Scenario& scenario, const std::string& dir, const std::function<void(int)>& confirmed,
                  const ScreenCheck& before_key) {
  if (scenario.kind == Scenario::Kind::Switch) {
    if (!finish_pending_deletion(dir)) return false;
    confirmed(1);
    return true;
  }
  ConfirmingTerminal terminal(scenario, confirmed, before_key);
  const calendar::FixedClock clock(kToday);
  calendar::Session session(terminal, clock, dir + "/" + calendar::kCalendarFileName);
  session.phone_path = dir + "/" + calendar::kPhoneFileName;
  try {
    calendar::run_program(session);
  } catch (const term::ScriptExhausted&) {
    if (session.calendar.is_open()) session.calendar.close();
    return false;
  }
  if (scenario.confirms_at_end) confirmed(terminal.confirmations() + 1);
  return terminal.keys_left() == 0;
}

Folder folder_state(const std::string& dir) {
  Folder folder;
  add_records(folder, dir + "/" + calendar::kCalendarFileName, "KIVO.DAT", calendar::kDayRecordLength,
              calendar::kDayKeyLength, calendar::kThirdLength);
  add_records(folder, dir + "/" + calendar::kPhoneFileName, "KIVOPH.DAT", calendar::kPhoneRecordLength,
              calendar::kPhoneKeyLength, calendar::kPhoneRecordLength);
  folder["A/KIVO93Q.02"] = file_bytes(dir + "/A/KIVO93Q.02");
  return folder;
}

bool finish_pending_deletion(const std::string& dir) {
  return calendar::finish_deletion(dir).result != calendar::SwitchResult::Failed;
}

}  // namespace kivo::fault
