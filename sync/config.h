// vdirsyncer's configuration of the sync, as kivo-sync --setup writes it
// into the data folder: one pair, "kivo_calendar", of the vdir (a
// filesystem storage) and the server's calendar (a caldav storage), with
// the collection named by its address (collections = null) and "b wins"
// as vdirsyncer's own conflict resolution: anything it overwrites in the
// vdir is still in KIVO.DAT, and Kivo's merge keeps both.
//
// The paths are relative: vdirsyncer reads its status path from the
// configuration's folder, and runs in the data folder, so the data folder
// may move. No password is kept: vdirsyncer runs the password command.
#pragma once

#include <string>

namespace kivo::sync {

inline constexpr const char* kPairName = "kivo_calendar";
inline constexpr const char* kVdirStorage = "kivo_calendar_vdir";
inline constexpr const char* kServerStorage = "kivo_calendar_server";

struct ServerSettings {
  std::string url;
  std::string user;
  std::string password_command;
};

std::string config_text(const ServerSettings& server);

// The configuration for a dry run: the vdir and the status at the given
// paths (copies), and the server only read from.
std::string dry_run_config(const std::string& config, const std::string& vdir, const std::string& status);

// A TOML-like string of vdirsyncer's configuration: quoted, with '\' and
// '"' escaped.
std::string config_string(const std::string& value);

}  // namespace kivo::sync
