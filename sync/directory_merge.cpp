// The directory's three-way merge; see directory_merge.h.
#include "sync/directory_merge.h"

#include <algorithm>
#include <set>
#include <utility>

#include "exchange/day_entries.h"
#include "text/counted.h"
#include "text/cp437.h"
#include "text/fixed_text.h"

namespace kivo::sync {

namespace {

constexpr std::size_t kNamedDeletes = 20;  // a guard names this many, then counts the rest
constexpr int kMarks = 9;                  // "*" to "*9" for a conflict copy's name

std::string norm(std::string_view field) { return phone::upper_case(exchange::trim_spaces(field)); }

// The fields as the matching rule compares them.
std::string shown(const EntryForm& f) {
  return norm(f.locater) + '\t' + norm(f.name) + '\t' + norm(f.number) + '\t' + norm(f.comment);
}

// "BOB JONES" (JONES): an entry as the report names it.
std::string words(const EntryForm& f) {
  return "\"" + exchange::trim_spaces(text::utf8_from_cp437(f.name)) + "\" (" +
         exchange::trim_spaces(text::utf8_from_cp437(f.locater)) + ")";
}

enum class KivoSide { Unchanged, Edited, Deleted, NotPlaced };
enum class ServerSide { Unchanged, Changed, Deleted, Gone };
enum class Why { New, Back, Retry, Changed, Copy };

struct State {
  const EntryBaseItem* base = nullptr;
  const Card* card = nullptr;
  KivoSide kivo = KivoSide::Unchanged;
  ServerSide server = ServerSide::Unchanged;
  std::string key;  // where the entry stands now
};

struct ToPlace {
  const Card* card;
  EntryForm wanted;  // the entry it is to become
  Why why;
};

// Which of the shown fields differ between two forms, as the directory
// shows them.
struct Fields {
  bool name = false, number = false, comment = false;
  bool any() const { return name || number || comment; }
};

Fields changed_fields(const EntryForm& was, const EntryForm& now) {
  return {!same_field(was.name, now.name), !same_field(was.number, now.number),
          !same_field(was.comment, now.comment)};
}

EntryForm base_entry(const EntryBaseItem& b) {
  return {b.key.substr(0, phone::kLocaterWidth), b.name, b.number, b.comment};
}

class Merger {
 public:
  explicit Merger(const DirectoryInput& in) : in_(in), work_(*in.entries) {}

  DirectoryPlan run() {
    read_cards();
    if (!plan_.stops.empty()) return std::move(plan_);
    kivo_side();
    server_side();
    index_new_entries();
    match_new_cards();
    pair_renames();
    if (guard()) return std::move(plan_);
    decide();
    match_placements();
    add_new_entries();
    place_all();
    for (const std::string& key : touched_) {
      const auto now = work_.find(key);
      const auto was = in_.entries->find(key);
      if (now != work_.end() && (was == in_.entries->end() || was->second != now->second)) {
        plan_.entries[key] = now->second;
      } else if (now == work_.end() && was != in_.entries->end()) {
        plan_.entries[key] = std::nullopt;
      }
    }
    plan_.base.completed = in_.base->completed;
    return std::move(plan_);
  }

 private:
  // -- KIVOPH.DAT as the merge changes it ----------------------------------
  EntryForm entry_at(const std::string& key) const { return EntryForm::of(work_.at(key)); }
  void put_entry(const EntryForm& f) {
    work_[f.key()] = f.record();
    touched_.insert(f.key());
    claimed_.insert(f.key());
  }
  void remove_entry(const std::string& key) {
    work_.erase(key);
    touched_.insert(key);
  }
  bool claimed(const std::string& key) const { return claimed_.count(key) > 0; }

  EntryBaseItem base_item(const std::string& uid, const std::string& href, const EntryForm& entry,
                          const EntryForm& mapped) const {
    return {uid, href, entry.key(), entry.name, entry.number, entry.comment, mapped};
  }

  void read_cards() {
    cards_.reserve(in_.vdir->size());
    for (const VdirFile& file : *in_.vdir) cards_.push_back(read_card(file.href, file.text));
    for (const Card& card : cards_) {
      if (card.uid.empty() || !card.usable) ++plan_.counts.left_alone;
      if (card.uid.empty()) continue;
      const auto [at, fresh] = by_uid_.emplace(card.uid, &card);
      if (!fresh) {
        plan_.stops.push_back("two cards of the vdir have the UID " + card.uid + ": " + at->second->href +
                              " and " + card.href);
      }
    }
  }

  void kivo_side() {
    // A record the directory could not have made (a blank name, a key that
    // is not its fields') is no entry to sync: it is left as it is.
    for (const auto& [key, record] : work_) {
      if (!phone::check_record(record.bytes()).ok()) claimed_.insert(key);
    }
    for (const auto& [uid, b] : in_.base->items) {
      State s;
      s.base = &b;
      const auto found = by_uid_.find(uid);
      s.card = found == by_uid_.end() ? nullptr : found->second;
      if (!b.placed()) {
        s.kivo = KivoSide::NotPlaced;
      } else if (work_.count(b.key) > 0 && !claimed(b.key)) {
        s.key = b.key;
        s.kivo =
            changed_fields(base_entry(b), entry_at(b.key)).any() ? KivoSide::Edited : KivoSide::Unchanged;
        claimed_.insert(b.key);
      } else {
        s.kivo = KivoSide::Deleted;  // vanished, unless a rename pairs it
      }
      states_.push_back(std::move(s));
    }
  }

  void server_side() {
    for (State& s : states_) {
      if (s.card == nullptr) {
        s.server = ServerSide::Deleted;
      } else if (!s.card->usable) {
        s.server = ServerSide::Gone;
      } else if (s.card->form != s.base->mapped) {
        s.server = ServerSide::Changed;
      }
    }
  }

  // The entries no base card holds, by the fields they show.
  void index_new_entries() {
    for (const auto& [key, record] : work_) {
      if (!claimed(key)) new_by_shown_.emplace(shown(EntryForm::of(record)), key);
    }
  }

  // An unclaimed entry new since the base that shows what `card` would
  // become (a conflict copy under any of its marks); "" when there is none.
  std::string matching_entry(const Card& card, const EntryForm& wanted) {
    std::vector<EntryForm> forms{wanted};
    if (!card.copy_of.empty()) {
      forms.clear();
      for (int n = 1; n <= kMarks; ++n) {
        EntryForm marked = wanted;
        marked.name = *marked_name(wanted.name, n);
        forms.push_back(marked);
      }
    }
    for (const EntryForm& f : forms) {
      auto [from, to] = new_by_shown_.equal_range(shown(f));
      for (auto it = from; it != to; ++it) {
        if (!claimed(it->second) && work_.count(it->second) > 0) return it->second;
      }
    }
    return "";
  }

  // Takes the entry at `key` as the card's: it stands where a crash left
  // it, or where the other side put the same person.
  void take(const Card& card, const std::string& key) {
    claimed_.insert(key);
    const EntryForm entry = entry_at(key);
    plan_.base.items[card.uid] = base_item(card.uid, card.href, entry, card.form);
  }

  void match_new_cards() {
    for (const Card& card : cards_) {
      if (card.uid.empty() || !card.usable || in_.base->items.count(card.uid) > 0) continue;
      if (const std::string key = matching_entry(card, card.form); !key.empty()) {
        take(card, key);
        continue;
      }
      to_place_.push_back({&card, card.form, Why::New});
    }
  }

  void pair_renames() {
    struct Candidate {
      int score;
      std::size_t state;
      std::string key;
    };
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < states_.size(); ++i) {
      const State& s = states_[i];
      if (s.kivo != KivoSide::Deleted) continue;
      const std::string locater = s.base->key.substr(0, phone::kLocaterWidth);
      const EntryForm was = base_entry(*s.base);
      for (auto it = work_.lower_bound(locater); it != work_.end() && it->first.starts_with(locater); ++it) {
        if (claimed(it->first)) continue;
        const EntryForm now = EntryForm::of(it->second);
        // A blank field is shared by too many people to tell one from another.
        const auto kept = [](const std::string& a, const std::string& b) {
          return static_cast<int>(!text::is_blank(a) && same_field(a, b));
        };
        const int score = kept(was.number, now.number) + kept(was.comment, now.comment);
        if (score > 0) candidates.push_back({score, i, it->first});
      }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    for (const Candidate& c : candidates) {
      State& s = states_[c.state];
      if (s.kivo != KivoSide::Deleted || claimed(c.key)) continue;
      s.kivo = KivoSide::Edited;
      s.key = c.key;
      claimed_.insert(c.key);
    }
  }

  bool guard() {
    std::vector<std::string> to_server;
    std::vector<std::string> from_server;
    for (const State& s : states_) {
      if (s.kivo == KivoSide::Deleted && s.server == ServerSide::Unchanged)
        to_server.push_back(words(base_entry(*s.base)));
      if (s.kivo == KivoSide::Unchanged && (s.server == ServerSide::Deleted || s.server == ServerSide::Gone))
        from_server.push_back(words(base_entry(*s.base)));
    }
    if (in_.allow_deletes) return false;
    const int entries = static_cast<int>(states_.size());
    const auto stop = [&](const std::vector<std::string>& names, const std::string& what) {
      if (!too_many_deletes(static_cast<int>(names.size()), entries)) return;
      plan_.guard = true;
      plan_.stops.push_back("the run would " + what + " " + std::to_string(names.size()) + " of the " +
                            text::counted(static_cast<std::size_t>(entries), "entry", "entries") +
                            " of the directory:");
      for (std::size_t i = 0; i < names.size() && i < kNamedDeletes; ++i)
        plan_.stops.push_back("  " + names[i]);
      if (names.size() > kNamedDeletes)
        plan_.stops.push_back("  and " + std::to_string(names.size() - kNamedDeletes) + " more");
    };
    stop(to_server, "delete on the server");
    stop(from_server, "delete in KIVOPH.DAT");
    return plan_.guard;
  }

  // Writes the entry's fields that `edit` names over the server's card,
  // and the locater key too when the card would not give it back as it
  // is; advances the base (pending until the push shows it held).
  bool write_kivo_version(const State& s, CardEdit edit, const EntryForm& entry) {
    std::string text = edited_card(s.card->text, edit);
    if (read_card(s.card->href, text).form.locater != entry.locater) {
      edit.locater = entry.locater;
      text = edited_card(s.card->text, edit);
    }
    const Card written = read_card(s.card->href, text);
    plan_.base.items[s.base->uid] = base_item(s.base->uid, s.card->href, entry, written.form);
    if (text == s.card->text) return false;
    plan_.writes.push_back({s.card->href, text});
    plan_.pending.push_back({s.base->uid, s.card->href, text, *s.base});
    return true;
  }

  static CardEdit edit_of(const Fields& f, const EntryForm& entry) {
    CardEdit e;
    if (f.name) e.name = entry.name;
    if (f.number) e.number = entry.number;
    if (f.comment) e.comment = entry.comment;
    return e;
  }

  // A new card of an entry that has none.
  // A new card of `entry`; the card shows `as` (the entry itself unless
  // told otherwise).
  void add_card(const EntryForm& entry, const std::string& uid, const std::string& href,
                std::optional<EntryForm> as = std::nullopt) {
    const std::string text = new_card(uid, as.value_or(entry).record());
    plan_.writes.push_back({href, text});
    plan_.base.items[uid] = base_item(uid, href, entry, read_card(href, text).form);
  }

  static bool is_marked(std::string_view name, std::string_view of) {
    for (int n = 1; n <= kMarks; ++n) {
      if (same_field(*marked_name(of, n), name)) return true;
    }
    return false;
  }
  // The entry of `b` is a conflict copy's, its name marked.
  static bool marked_copy(const EntryBaseItem& b, const Card& card) {
    return !card.copy_of.empty() || is_marked(b.name, b.mapped.name);
  }

  // What a card written anew for the entry of `b` shows: a conflict copy's
  // entry, its marked name unchanged since, goes back under the card's own
  // name, as the mark only keeps the two entries' keys apart in KIVOPH.DAT.
  static EntryForm card_form(const EntryBaseItem& b, const EntryForm& entry) {
    EntryForm out = entry;
    if (same_field(entry.name, b.name) && is_marked(b.name, b.mapped.name)) out.name = b.mapped.name;
    return out;
  }

  void decide() {
    Counts& c = plan_.counts;
    for (State& s : states_) {
      const EntryBaseItem& b = *s.base;
      switch (s.kivo) {
        case KivoSide::NotPlaced:
          if (s.server == ServerSide::Unchanged || s.server == ServerSide::Changed)
            to_place_.push_back({s.card, s.card->form, Why::Retry});
          break;
        case KivoSide::Unchanged:
          switch (s.server) {
            case ServerSide::Unchanged: {
              EntryBaseItem kept = b;
              kept.href = s.card->href;
              plan_.base.items[b.uid] = kept;
              break;
            }
            case ServerSide::Changed: {
              ++c.from_changed;
              const EntryForm entry = with_server_fields(s, entry_at(s.key));
              if (entry.key() == s.key) {
                put_entry(entry);
                plan_.base.items[b.uid] = base_item(b.uid, s.card->href, entry, s.card->form);
              } else {
                remove_entry(s.key);
                to_place_.push_back({s.card, entry, Why::Changed});
              }
              break;
            }
            case ServerSide::Deleted:
            case ServerSide::Gone:
              remove_entry(s.key);
              ++c.from_deleted;
              break;
          }
          break;
        case KivoSide::Edited: edited(s); break;
        case KivoSide::Deleted:
          if (s.server == ServerSide::Unchanged) {
            ++c.to_deleted;
            plan_.removes.push_back(s.card->href);
          } else if (s.server == ServerSide::Changed) {
            to_place_.push_back({s.card, s.card->form, Why::Back});
          }
          break;
      }
    }
  }

  // The entry with each field the server changed since the base, the
  // locater key among them, as the card now shows it.
  EntryForm with_server_fields(const State& s, EntryForm entry) const {
    const EntryForm& was = s.base->mapped;
    const EntryForm& now = s.card->form;
    if (was.locater != now.locater) entry.locater = now.locater;
    if (was.name != now.name) entry.name = now.name;
    if (was.number != now.number) entry.number = now.number;
    if (was.comment != now.comment) entry.comment = now.comment;
    return entry;
  }

  void edited(State& s) {
    Counts& c = plan_.counts;
    const EntryBaseItem& b = *s.base;
    const EntryForm entry = entry_at(s.key);
    const Fields kivo = changed_fields(base_entry(b), entry);
    switch (s.server) {
      case ServerSide::Unchanged:
        if (write_kivo_version(s, edit_of(kivo, entry), entry)) ++c.to_changed;
        break;
      case ServerSide::Changed: {
        const Fields server = changed_fields(b.mapped, s.card->form);
        Fields differ = changed_fields(entry, s.card->form);
        // A copy's entry under a marked form of the card's new name is the
        // server's rename as the placing makes it: a cycle killed after
        // KIVOPH.DAT took it.
        if (differ.name && marked_copy(b, *s.card) && is_marked(entry.name, s.card->form.name))
          differ.name = false;
        const bool clash = (kivo.name && server.name && differ.name) ||
                           (kivo.number && server.number && differ.number) ||
                           (kivo.comment && server.comment && differ.comment);
        // The server's fields where Kivo left them, Kivo's where it changed them.
        EntryForm merged = with_server_fields(s, entry);
        if (kivo.name) merged.name = entry.name;
        if (kivo.number) merged.number = entry.number;
        if (kivo.comment) merged.comment = entry.comment;
        const bool key_taken = merged.key() != s.key && work_.count(merged.key()) > 0;
        if (clash || key_taken) {
          ++c.kept_both;
          keep_both(s, entry);
          break;
        }
        if (merged != entry) {
          ++c.from_changed;
          if (merged.key() != s.key) remove_entry(s.key);
          put_entry(merged);
        }
        const Fields to_card{kivo.name && !server.name, kivo.number && !server.number,
                             kivo.comment && !server.comment};
        if (write_kivo_version(s, edit_of(to_card, merged), merged)) ++c.to_changed;
        break;
      }
      case ServerSide::Deleted: {
        ++c.to_added;
        add_card(entry, b.uid, b.href.empty() ? b.uid + kCardExtension : b.href, card_form(b, entry));
        plan_.notes.push_back("back on the server: " + words(entry) +
                              ", changed in KIVOPH.DAT after the server deleted it");
        break;
      }
      case ServerSide::Gone: {
        ++c.kept_both;
        const std::string uid = in_.new_uid();
        add_card(entry, uid, uid + kCardExtension, card_form(b, entry));
        plan_.notes.push_back("kept both: " + words(entry) + " is a new card beside the server's, which " +
                              s.card->why_other);
        break;
      }
    }
  }

  void keep_both(const State& s, const EntryForm& entry) {
    const Card& card = *s.card;
    // The server's version, as it is, under a UID of its content, goes
    // into the vdir before Kivo's version takes the original's place.
    const std::string uid = copy_uid(card.text);
    plan_.notes.push_back("kept both: " + words(entry) + " in KIVOPH.DAT, and the server's " +
                          words(card.form) + " as a second entry, marked \"*\"");
    if (by_uid_.count(uid) == 0 && plan_.base.items.count(uid) == 0) {  // else made by an earlier run
      const std::string text = as_card_copy(card.text, uid, card.uid);
      copies_.push_back(read_card(uid + kCardExtension, text));
      plan_.writes.push_back({uid + kCardExtension, text});
    }
    // The original takes the whole of Kivo's entry.
    write_kivo_version(s, edit_of(changed_fields(card.form, entry), entry), entry);
  }

  // A card about to be placed whose entry is there already, new since the
  // base: a cycle killed after KIVOPH.DAT's change placed it.
  void match_placements() {
    std::vector<ToPlace> still;
    for (const ToPlace& p : to_place_) {
      if (const std::string key = matching_entry(*p.card, p.wanted); !key.empty()) {
        take(*p.card, key);
        continue;
      }
      still.push_back(p);
    }
    to_place_ = std::move(still);
  }

  void add_new_entries() {
    std::vector<std::string> keys;
    for (const auto& [key, record] : work_) {
      if (!claimed(key)) keys.push_back(key);
    }
    for (const std::string& key : keys) {
      ++plan_.counts.to_added;
      const std::string uid = in_.new_uid();
      claimed_.insert(key);
      add_card(entry_at(key), uid, uid + kCardExtension);
    }
  }

  void place(const ToPlace& p) {
    const Card& card = *p.card;
    Counts& c = plan_.counts;
    std::optional<EntryForm> at;
    if (card.copy_of.empty()) {
      if (work_.count(p.wanted.key()) == 0) at = p.wanted;
    } else {
      for (int n = 1; n <= kMarks && !at; ++n) {
        EntryForm marked = p.wanted;
        marked.name = *marked_name(p.wanted.name, n);
        if (work_.count(marked.key()) == 0) at = marked;
      }
    }
    if (!at) {
      ++c.not_placed;
      EntryBaseItem aside{card.uid, card.href, "", "", "", "", card.form};
      plan_.base.items[card.uid] = aside;
      plan_.notes.push_back("not placed: " + words(p.wanted) +
                            ": another entry has its key; it is tried again next time");
      return;
    }
    // A changed card and a conflict copy are counted where they were decided.
    if (p.why == Why::New || p.why == Why::Back || p.why == Why::Retry) ++c.from_added;
    put_entry(*at);
    plan_.base.items[card.uid] = base_item(card.uid, card.href, *at, card.form);
    if (p.why == Why::Back) {
      plan_.notes.push_back("back in KIVOPH.DAT: " + words(*at) +
                            ", changed on the server after it was deleted in KIVOPH.DAT");
    }
  }

  void place_all() {
    for (const ToPlace& p : to_place_) place(p);
    for (const Card& copy : copies_) place({&copy, copy.form, Why::Copy});
  }

  const DirectoryInput& in_;
  std::map<std::string, phone::PhoneRecord> work_;
  std::set<std::string> touched_;
  std::set<std::string> claimed_;
  std::vector<Card> cards_;
  std::vector<Card> copies_;
  std::map<std::string, const Card*> by_uid_;
  std::multimap<std::string, std::string> new_by_shown_;
  std::vector<State> states_;
  std::vector<ToPlace> to_place_;
  DirectoryPlan plan_;
};

}  // namespace

DirectoryPlan merge_directory(const DirectoryInput& input) {
  Merger merger(input);
  return merger.run();
}

void settle_directory_pending(DirectoryBase& base, const std::vector<EntryPending>& pending,
                              const std::function<bool(const EntryPending&)>& still_written) {
  for (const EntryPending& p : pending) {
    if (still_written(p)) continue;
    if (p.before) {
      base.items[p.uid] = *p.before;
    } else {
      base.items.erase(p.uid);
    }
  }
}

}  // namespace kivo::sync
