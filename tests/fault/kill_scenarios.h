// The features the kill test stops at every write and sync: each a key
// script through the real screens (or the start procedure's switch), the
// points at which the screen has confirmed a change, and the state of the
// data folder the test compares after every kill.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "term/screen.h"

namespace kivo::fault {

struct ScriptStep {
  std::string keys;
  bool confirms = false;  // the change is done once the next key is asked for
};

struct Scenario {
  std::string name;
  enum class Kind { Program, Switch } kind = Kind::Program;
  std::vector<ScriptStep> steps;
  // Confirmed when the program has ended (a year deletion ends it).
  bool confirms_at_end = false;
  // A pending deletion is finished, as the next start does, before the
  // folder is looked at.
  bool finish_before_check = false;
  // The change is many commits, one a third of a day (a retrieval): after a
  // kill each third is as before or as after, not the folder as a whole.
  bool record_by_record = false;
};

const std::vector<Scenario>& kill_scenarios();
const Scenario& kill_scenario(const std::string& name);
std::vector<std::string> scenario_names();

// Fills `dir` with the data files the scenario starts from.
void seed(const Scenario& scenario, const std::string& dir);

using ScreenCheck = std::function<bool(const term::Screen&)>;

// Runs the scenario on the data folder `dir`, calling `confirmed` with 1, 2,
// ... as the screen confirms each change. `before_key`, when given, sees
// the screen before each key is read and may stop the run by returning
// false. Returns false when the script did not run to its end.
bool run_scenario(const Scenario& scenario, const std::string& dir, const std::function<void(int)>& confirmed,
                  const ScreenCheck& before_key = {});

// Every record of the calendar (by thirds of a day) and the directory and
// the bytes of the backup file, by name ("KIVO.DAT 930505 2", "KIVOPH.DAT SMITH...",
// "A/KIVO93Q.02"). A file that cannot be opened reads as one entry saying
// so.
using Folder = std::map<std::string, std::string>;
Folder folder_state(const std::string& dir);

// Finishes a pending deletion as kivo-start does; false when it failed.
bool finish_pending_deletion(const std::string& dir);

}  // namespace kivo::fault
