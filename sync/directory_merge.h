// The three-way merge of KIVOPH.DAT's entries and the directory's vdir of
// cards against the directory's base, as the calendar's merge does for
// appointment lines (sync/merge.h), by the same rules where they apply.
//
// Kivo's side, card by card of the base: the entry under the key the base
// gives holds the base's fields (as the directory shows them: the case of
// a-z and blanks at the ends do not count): unchanged; other fields: an
// edit. No entry there: it vanished. A vanished entry and an entry new
// since the base with the same locater key and the same number or comment
// are a rename (the name changed, and with it the key): the same card,
// renamed on the server. Any other vanished entry is a delete, any other
// new entry an add. The server's side: a card whose EntryForm differs from
// the base's changed; one no longer in the vdir was deleted; one that no
// longer makes an entry (a group, no name) is gone from the directory but
// stays on the server.
//
// The outcome, field by field of name, number and comment: a change on one
// side only wins, and changes of different fields on the two sides both
// go through (Kivo's onto the server's version of the card, the server's
// into the entry); the same field changed differently on both keeps both:
// the entry keeps its card, with Kivo's fields written over the server's
// version, and the server's version becomes a second card (a conflict
// copy, its UID made from its content) and a second entry, its name marked
// "*" so that its key does not clash. Deleted on one side and changed on
// the other, the change wins; deleted on one side and unchanged on the
// other, it goes on both.
//
// A card new in the vdir and an entry new in KIVOPH.DAT that show the same
// fields are one, on every run: a first sync with the same people on both
// sides, or a run after a crash between KIVOPH.DAT's change and the base's,
// doubles nothing. A card from the server becomes an entry under its key
// unless another entry holds that key: then it is kept in the base as not
// placed, named, tried again next time, and never deleted on the server.
//
// The merge changes nothing itself; it says what to write, and the guard
// of the calendar's merge stops a run that would delete many entries.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "phone/phone_record.h"
#include "sync/directory_base.h"
#include "sync/merge.h"
#include "sync/vdir.h"

namespace kivo::sync {

struct DirectoryInput {
  const DirectoryBase* base = nullptr;
  // Every entry of KIVOPH.DAT, by its key.
  const std::map<std::string, phone::PhoneRecord>* entries = nullptr;
  const std::vector<VdirFile>* vdir = nullptr;  // the cards
  bool allow_deletes = false;
  // A UID never used before, for an entry new in Kivo.
  std::function<std::string()> new_uid;
};

// A card whose base may advance only when, after the push, the vdir still
// holds what the merge wrote.
struct EntryPending {
  std::string uid;
  std::string href;
  std::string text;
  std::optional<EntryBaseItem> before;
};

struct DirectoryPlan {
  std::vector<VdirFile> writes;
  std::vector<std::string> removes;
  // The keys of KIVOPH.DAT that change: the record to hold, or nothing for
  // a key that goes.
  std::map<std::string, std::optional<phone::PhoneRecord>> entries;
  DirectoryBase base;
  std::vector<EntryPending> pending;
  Counts counts;
  std::vector<std::string> notes;
  std::vector<std::string> stops;
  bool guard = false;
  bool changes_vdir() const { return !writes.empty() || !removes.empty(); }
};

DirectoryPlan merge_directory(const DirectoryInput& input);

void settle_directory_pending(DirectoryBase& base, const std::vector<EntryPending>& pending,
                              const std::function<bool(const EntryPending&)>& still_written);

}  // namespace kivo::sync
