// vdirsyncer's configuration; see config.h.
#include "sync/config.h"

#include <sstream>
#include <vector>

#include "folder/data_folder.h"

namespace kivo::sync {

namespace {

// Builds and edits vdirsyncer's configuration as plain text, line by line and without a parser. A
// pair is written as a block of three sections, the pair itself and its two storages. Adding a
// pair to an existing configuration first drops the block it had, then appends the new one at the
// end. The dry run copies a configuration and swaps or inserts single lines. Dropping and swapping
// find their places by comparing whole header lines, so the headers written and the headers looked
// for must stay spelled alike.
constexpr const char* kHead =
    "# vdirsyncer's configuration of kivo-sync for this data folder, written by\n"
    "# kivo-sync --setup. kivo-sync runs vdirsyncer in the data folder, which the\n"
    "# relative paths below are relative to.\n";

std::string general() {
  return std::string("[general]\nstatus_path = ") +
         config_string(std::string(folder::kSyncStatusName) + "/") + "\n";
}

// Side a is the vdir and side b the server, so "b wins" settles a conflict for the server. The
// block starts with a blank line, so it can be appended straight after other text.
std::string pair_text(const char* pair, const char* vdir_storage, const char* server_storage,
                      const char* path, const char* extension, const char* type,
                      const ServerSettings& server) {
  std::string out = std::string("\n[pair ") + pair + "]\na = " + config_string(vdir_storage) +
                    "\nb = " + config_string(server_storage) +
                    "\ncollections = null\nconflict_resolution = \"b wins\"\n\n[storage " + vdir_storage +
                    "]\ntype = \"filesystem\"\npath = " + config_string(std::string(path) + "/") +
                    "\nfileext = " + config_string(extension) + "\n\n[storage " + server_storage +
                    "]\ntype = " + config_string(type) + "\nurl = " + config_string(server.url) + "\n";
  if (!server.user.empty()) out += "username = " + config_string(server.user) + "\n";
  // The command goes through sh -c as one quoted string, so pipes and quotes in it work as they do
  // in a shell.
  if (!server.password_command.empty())
    out += "password.fetch = [\"command\", \"sh\", \"-c\", " + config_string(server.password_command) + "]\n";
  return out;
}

std::string calendar_pair(const ServerSettings& server) {
  return pair_text(kPairName, kVdirStorage, kServerStorage, folder::kSyncCalendarName, ".ics", "caldav",
                   server);
}

std::string contacts_pair(const ServerSettings& server) {
  return pair_text(kContactsPairName, kContactsVdirStorage, kContactsServerStorage, folder::kSyncContactsName,
                   ".vcf", "carddav", server);
}

// `config` without the sections of one pair and its storages; the blank
// lines before a section go with it.
std::string without_pair(const std::string& config, const char* pair, const char* vdir_storage,
                         const char* server_storage) {
  const std::vector<std::string> dropped = {std::string("[pair ") + pair + "]",
                                            std::string("[storage ") + vdir_storage + "]",
                                            std::string("[storage ") + server_storage + "]"};
  std::stringstream in(config);
  std::string out;
  // Blank lines wait here until a kept line follows: a dropped header throws them away, and those
  // at the very end of the text are lost too.
  std::string blanks;
  std::string line;
  bool dropping = false;
  while (std::getline(in, line)) {
    if (line.starts_with("[")) {
      // Each header decides anew, so dropping lasts until the next line that starts with "[".
      dropping = false;
      for (const std::string& d : dropped) dropping = dropping || line == d;
      if (dropping) blanks.clear();
    }
    if (dropping) continue;
    if (line.empty()) {
      blanks += "\n";
      continue;
    }
    out += blanks + line + "\n";
    blanks.clear();
  }
  return out;
}

}  // namespace

std::string config_string(const std::string& value) {
  std::string out = "\"";
  for (const char c : value) {
    // The value a"b\c becomes "a\"b\\c", with the outer quotes added.
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string config_text(const ServerSettings& server) { return kHead + general() + calendar_pair(server); }

std::string with_contacts(const std::string& config, const ServerSettings& contacts) {
  const std::string kept =
      config.empty() ? kHead + general()
                     : without_pair(config, kContactsPairName, kContactsVdirStorage, kContactsServerStorage);
  return kept + contacts_pair(contacts);
}

std::string with_calendar(const std::string& config, const ServerSettings& calendar) {
  const std::string kept =
      config.empty() ? kHead + general() : without_pair(config, kPairName, kVdirStorage, kServerStorage);
  return kept + calendar_pair(calendar);
}

std::string dry_run_config(const std::string& config, const std::string& vdir, const std::string& status,
                           const std::string& contacts_vdir) {
  std::stringstream in(config);
  std::string out;
  std::string section;
  std::string line;
  while (std::getline(in, line)) {
    // Both vdir storages have a line that starts with "path", so the header last seen tells which
    // copy's path goes there.
    if (line.starts_with("[")) section = line;
    if (line.starts_with("status_path")) {
      out += "status_path = " + config_string(status + "/") + "\n";
      continue;
    }
    if (section == std::string("[storage ") + kVdirStorage + "]" && line.starts_with("path")) {
      out += "path = " + config_string(vdir + "/") + "\n";
      continue;
    }
    if (!contacts_vdir.empty() && section == std::string("[storage ") + kContactsVdirStorage + "]" &&
        line.starts_with("path")) {
      out += "path = " + config_string(contacts_vdir + "/") + "\n";
      continue;
    }
    out += line + "\n";
    // The line goes right under the header, where it is inside the section whatever lines follow.
    if (line == std::string("[storage ") + kServerStorage + "]" ||
        line == std::string("[storage ") + kContactsServerStorage + "]")
      out += "read_only = true\n";
    // With the servers read-only, vdirsyncer meets changes of the vdir it cannot write to them;
    // "ignore" makes it skip these, where its default would undo them in the copied vdir.
    if (line == std::string("[pair ") + kPairName + "]" ||
        line == std::string("[pair ") + kContactsPairName + "]")
      out += "partial_sync = \"ignore\"\n";
  }
  return out;
}

}  // namespace kivo::sync
