// The directory's base: the state of every synced card at the last sync,
// on both sides.
//
// KIVOPH.DAT's record key is the locater key and the first ten characters
// of the name, and holds no identifier, so a card's identity lives here:
// its UID, the vdir file it was last written as, the key its entry was
// last written under (a rename in Kivo changes the key, not the card), the
// entry's fields as KIVOPH.DAT held them, and what the card showed
// (EntryForm). An entry that differs from its base is a change in Kivo, a
// card whose form differs is a change on the server.
//
// Written as the calendar's base is: a text file, one card a line, put in
// place whole through a temporary file.
#pragma once

#include <map>
#include <string>

#include "base/result.h"
#include "sync/card.h"

namespace kivo::sync {

struct EntryBaseItem {
  std::string uid;
  std::string href;
  std::string key;   // "" while it could not be placed
  std::string name;  // the entry's fields as KIVOPH.DAT held them
  std::string number;
  std::string comment;
  EntryForm mapped;  // what the card showed
  bool placed() const { return !key.empty(); }
  bool operator==(const EntryBaseItem&) const = default;
};

struct DirectoryBase {
  bool completed = false;                      // a cycle has completed
  std::map<std::string, EntryBaseItem> items;  // by UID
};

base::Result<> read_directory_base(const std::string& path, DirectoryBase& base);
base::Result<> write_directory_base(const std::string& path, const DirectoryBase& base);

}  // namespace kivo::sync
