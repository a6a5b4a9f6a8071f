// vdirsyncer's configuration; see config.h.
#include "sync/config.h"

#include <sstream>

#include "folder/data_folder.h"

namespace kivo::sync {

std::string config_string(const std::string& value) {
  std::string out = "\"";
  for (const char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string config_text(const ServerSettings& server) {
  std::string out =
      "# vdirsyncer's configuration of kivo-sync for this data folder, written by\n"
      "# kivo-sync --setup. kivo-sync runs vdirsyncer in the data folder, which the\n"
      "# relative paths below are relative to.\n"
      "[general]\n"
      "status_path = " +
      config_string(std::string(folder::kSyncStatusName) + "/") +
      "\n\n"
      "[pair " +
      kPairName + "]\na = " + config_string(kVdirStorage) + "\nb = " + config_string(kServerStorage) +
      "\ncollections = null\nconflict_resolution = \"b wins\"\n\n[storage " + kVdirStorage +
      "]\ntype = \"filesystem\"\npath = " + config_string(std::string(folder::kSyncCalendarName) + "/") +
      "\nfileext = \".ics\"\n\n[storage " + kServerStorage +
      "]\ntype = \"caldav\"\nurl = " + config_string(server.url) + "\n";
  if (!server.user.empty()) out += "username = " + config_string(server.user) + "\n";
  if (!server.password_command.empty())
    out += "password.fetch = [\"command\", \"sh\", \"-c\", " + config_string(server.password_command) + "]\n";
  return out;
}

std::string dry_run_config(const std::string& config, const std::string& vdir, const std::string& status) {
  std::stringstream in(config);
  std::string out;
  std::string section;
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("[")) section = line;
    if (line.starts_with("status_path")) {
      out += "status_path = " + config_string(status + "/") + "\n";
      continue;
    }
    if (section == std::string("[storage ") + kVdirStorage + "]" && line.starts_with("path")) {
      out += "path = " + config_string(vdir + "/") + "\n";
      continue;
    }
    out += line + "\n";
    if (line == std::string("[storage ") + kServerStorage + "]") out += "read_only = true\n";
    if (line == std::string("[pair ") + kPairName + "]") out += "partial_sync = \"ignore\"\n";
  }
  return out;
}

}  // namespace kivo::sync
