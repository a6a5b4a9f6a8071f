// vdirsyncer's configuration of the sync, as kivo-sync --setup writes it
// into the data folder: a pair "kivo_calendar" of the vdir (a filesystem
// storage) and the server's calendar (a caldav storage), a pair
// "kivo_contacts" of the directory's vdir of cards and an address book (a
// carddav storage), or both; each with the collection named by its address
// (collections = null) and "b wins" as vdirsyncer's own conflict
// resolution: anything it overwrites in a vdir is still in KIVO.DAT or
// KIVOPH.DAT, and Kivo's merge keeps both.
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
inline constexpr const char* kContactsPairName = "kivo_contacts";
inline constexpr const char* kContactsVdirStorage = "kivo_contacts_vdir";
inline constexpr const char* kContactsServerStorage = "kivo_contacts_server";

struct ServerSettings {
  std::string url;
  std::string user;
  std::string password_command;
};

std::string config_text(const ServerSettings& server);

// The configuration with the address book's pair at `contacts`: `config`
// (a configuration written before; "" for none) without a pair of the
// address book, and the pair added.
std::string with_contacts(const std::string& config, const ServerSettings& contacts);
// The same for the calendar's pair.
std::string with_calendar(const std::string& config, const ServerSettings& calendar);

// The configuration for a dry run: the vdirs and the status at the given
// paths (copies; "" leaves the directory's vdir as it is), and the servers
// only read from.
std::string dry_run_config(const std::string& config, const std::string& vdir, const std::string& status,
                           const std::string& contacts_vdir = "");

// A TOML-like string of vdirsyncer's configuration: quoted, with '\' and
// '"' escaped.
std::string config_string(const std::string& value);

}  // namespace kivo::sync
