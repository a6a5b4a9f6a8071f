// Kivo's base: the state of every item at the last sync, on both sides.
//
// KIVO.DAT's records hold no identifier, so an appointment line's identity
// lives here: the item's UID and which of its lines it is (an occurrence
// of a repeated event by its RECURRENCE-ID, a day of an all-day event
// over several days), the vdir file it was last written as, its day and
// line, the line's text as the calendar held it, and what the item said
// of what Kivo maps of that line. A line that differs from its base
// is a change in Kivo, an item whose Mapped differs is a change on the
// server; both are measured from here.
//
// The base is a text file, one item a line, rewritten whole through a
// temporary file renamed into place, so that it is at every moment the
// old base or the new one. Its fields are separated by tabs; the bytes
// that would break a line or a field (and '%') are written as %XX.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "sync/item.h"

namespace kivo::sync {

// The key of a line of an item in the base: its UID, and its part after
// a line end (which no UID holds).
inline std::string item_id(const std::string& uid, const std::string& part) {
  return part.empty() ? uid : uid + "\n" + part;
}

struct BaseItem {
  std::string uid;
  std::string part;  // Shown::part: "" for the one line of an event that does not repeat
  std::string href;
  std::string key;   // YYMMDD; "" while it could not be placed
  int line = 0;      // 1..96; 0 while not placed
  std::string text;  // its line in KIVO.DAT, 40 characters of code page 437
  Mapped mapped;
  bool placed() const { return line != 0; }
  // Its key in Base::items.
  std::string id() const { return item_id(uid, part); }
  bool operator==(const BaseItem&) const = default;
};

struct Base {
  // The years of the window chosen at set-up; 0 for the default window.
  int since = 0;
  int until = 0;
  // A cycle has completed (so kivo-start may run them).
  bool completed = false;
  std::map<std::string, BaseItem> items;  // by item_id
};

// Reads the base at `path`; a failure names the file and what is wrong.
base::Result<> read_base(const std::string& path, Base& base);
// Writes it, durable when it returns done.
base::Result<> write_base(const std::string& path, const Base& base);

// The pieces the directory's base is written with too: a whole file put in
// place through a temporary, durable when it returns done; a field with
// the bytes that would break a line or a field (and '%') as %XX, and back
// (false for a broken %XX); a line split at its tabs.
base::Result<> write_base_text(const std::string& path, const std::string& text);
std::string encoded_field(std::string_view field);
bool decoded_field(std::string_view field, std::string& out);
std::vector<std::string_view> base_fields(std::string_view line);

}  // namespace kivo::sync
