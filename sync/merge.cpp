// The three-way merge; see merge.h.
#include "sync/merge.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <set>
#include <utility>

#include "calendar/day.h"
#include "calendar/day_lines.h"
#include "exchange/day_entries.h"
#include "exchange/ics_import_place.h"
#include "text/counted.h"
#include "text/cp437.h"

namespace kivo::sync {

namespace {

using exchange::WallTime;

constexpr std::size_t kNamedDeletes = 20;  // a guard names this many, then counts the rest

// The real date of a key the window holds.
calendar::RealDate date_of_key(std::string_view key) {
  const std::optional<calendar::Day> day = calendar::Day::from_key(key);
  return day ? day->real() : calendar::RealDate{};
}

long day_number(std::string_view key) {
  const calendar::RealDate d = date_of_key(key);
  const std::chrono::year_month_day ymd{std::chrono::year(d.year),
                                        std::chrono::month(static_cast<unsigned>(d.month)),
                                        std::chrono::day(static_cast<unsigned>(d.day))};
  return std::chrono::sys_days(ymd).time_since_epoch().count();
}

int half_hour_index(int line) { return (line - 1) / 2; }

// The local start of an appointment line.
WallTime wall_of_line(std::string_view key, int line) {
  const calendar::RealDate d = date_of_key(key);
  const calendar::HalfHour half = calendar::line_half_hour(line);
  return WallTime{d.year, d.month, d.day, half.hour, half.minute, 0, false};
}

// Minutes from a line to another, by their days and half hours.
long move_minutes(std::string_view from_key, int from_line, std::string_view to_key, int to_line) {
  return (day_number(to_key) - day_number(from_key)) * 24 * 60 +
         static_cast<long>(half_hour_index(to_line) - half_hour_index(from_line)) * 30;
}

// The first line of the half hour an event's start gives.
int first_line_of(const WallTime& start) {
  return start.date ? 1 : calendar::first_line_of_half_hour(start.hour, start.minute);
}

bool blank(std::string_view line) { return line.find_first_not_of(' ') == std::string_view::npos; }

// The day with every line that is not blank and not `visible` standing as
// a line no text matches: the placing and matching rules then see only
// what they may take, and the day's blank lines where they are.
std::string masked(std::string_view day, const std::function<bool(int)>& visible) {
  static const std::string kFiller(calendar::kLineWidth, '\x01');
  std::string out(calendar::kDayTextLength, ' ');
  for (int n = 1; n <= calendar::kLinesPerDay; ++n) {
    const std::string_view line = calendar::day_line(day, n);
    if (blank(line)) continue;
    calendar::set_day_line(out, n, visible(n) ? line : std::string_view(kFiller));
  }
  return out;
}

std::string summary_of_line(std::string_view line) {
  return exchange::trim_spaces(text::utf8_from_cp437(exchange::appointment_summary(line)));
}

// "2027-01-04 10:00AM": a day and line as the report names them.
std::string when(std::string_view key, int line) {
  const calendar::RealDate d = date_of_key(key);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
  return std::string(text) + " " + exchange::trim_spaces(calendar::line_time(line));
}

std::string quoted(std::string_view summary) { return "\"" + std::string(summary) + "\""; }
// A string of its own, so that std::quoted, which a newer library brings in
// with <string>, is no better match for one (GCC 14 took it).
std::string quoted(const std::string& summary) { return quoted(std::string_view(summary)); }

std::uint64_t fnv(std::string_view text, std::uint64_t basis) {
  std::uint64_t h = basis;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  return h;
}

enum class KivoSide { Unchanged, Edited, Moved, Deleted, NotPlaced };
enum class ServerSide { Unchanged, Changed, Deleted, Gone };

struct State {
  const BaseItem* base = nullptr;
  const Item* item = nullptr;
  KivoSide kivo = KivoSide::Unchanged;
  ServerSide server = ServerSide::Unchanged;
  std::string key;  // where Kivo holds it now
  int line = 0;
  std::string text;
};

struct NewLine {
  std::string key;
  int line = 0;
  std::string text;
};

class Merger {
 public:
  explicit Merger(const MergeInput& in) : in_(in), work_(*in.days) {}

  MergePlan run() {
    read_items();
    if (!plan_.stops.empty()) return std::move(plan_);
    read_lines();
    kivo_side();
    pair_moves();
    server_side();
    match_new();
    if (guard()) return std::move(plan_);
    decide();
    match_placements();
    add_new_lines();
    place_all();
    for (const std::string& key : touched_) plan_.days[key] = work_[key];
    return std::move(plan_);
  }

 private:
  std::string& day(const std::string& key) {
    auto it = work_.find(key);
    if (it == work_.end()) it = work_.emplace(key, std::string(calendar::kDayTextLength, ' ')).first;
    return it->second;
  }
  std::string_view line_of(const std::string& key, int n) {
    const auto it = work_.find(key);
    return it == work_.end() ? std::string_view() : calendar::day_line(it->second, n);
  }
  void set_line(const std::string& key, int n, std::string_view text) {
    calendar::set_day_line(day(key), n, text);
    touched_.insert(key);
  }
  bool shows(const Item& item) const {
    return item.kind == Item::Kind::Single && !item.cancelled && !item.key.empty() &&
           in_.window.holds_key(item.key);
  }

  void read_items() {
    items_.reserve(in_.vdir->size());
    for (const VdirFile& file : *in_.vdir) items_.push_back(read_item(file.href, file.text, times_));
    for (const Item& item : items_) {
      if (item.uid.empty()) {
        ++plan_.counts.left_alone;
        continue;
      }
      const auto [at, fresh] = by_uid_.emplace(item.uid, &item);
      if (!fresh) {
        plan_.stops.push_back("two items of the vdir have the UID " + item.uid + ": " + at->second->href +
                              " and " + item.href);
      }
      if (item.kind == Item::Kind::Other) ++plan_.counts.left_alone;
    }
  }

  void read_lines() {
    for (const auto& [key, text] : work_) {
      if (!in_.window.holds_key(key)) continue;
      for (int n = 1; n <= calendar::kLinesPerDay; ++n) {
        const std::string_view line = calendar::day_line(text, n);
        if (calendar::is_appointment_line(line)) appointment_lines_.push_back({key, n, std::string(line)});
      }
    }
  }

  bool claimed(const std::string& key, int n) const { return claimed_.count({key, n}) > 0; }

  // The day as the placing and matching rules see it: only the lines
  // `visible` lets through keep their text, and the lines the base gives
  // to its items count as taken even when blank. The lines the base gives
  // stay theirs until the base itself moves on: after a kill between
  // KIVO.DAT's change and the base's, a line the base gives to one item
  // but holding another's text would be taken for an edit of the first.
  // Matching sees them as the placing did, so that what a killed cycle
  // placed is found again where it was put.
  std::string rule_view(const std::string& key, std::string_view day,
                        const std::function<bool(int)>& visible) const {
    static const std::string kTaken(calendar::kLineWidth, '\x01');
    std::string view = masked(day, visible);
    for (int n = 1; n <= calendar::kLinesPerDay; ++n) {
      if (base_places_.count({key, n}) > 0 && blank(calendar::day_line(view, n)))
        calendar::set_day_line(view, n, kTaken);
    }
    return view;
  }
  void claim(const std::string& key, int n) { claimed_.insert({key, n}); }

  void kivo_side() {
    for (const auto& [uid, b] : in_.base->items) {
      const auto found = by_uid_.find(uid);
      const Item* item = found == by_uid_.end() ? nullptr : found->second;
      if (b.placed() && !in_.window.holds_key(b.key)) {
        BaseItem kept = b;
        if (item != nullptr) kept.href = item->href;
        plan_.base.items.emplace(uid, std::move(kept));
        continue;
      }
      ++in_window_;
      if (b.placed()) base_places_.insert({b.key, b.line});
      State s;
      s.base = &b;
      s.item = item;
      if (!b.placed()) {
        s.kivo = KivoSide::NotPlaced;
      } else {
        const std::string_view now = line_of(b.key, b.line);
        s.key = b.key;
        s.line = b.line;
        s.text = std::string(now);
        if (claimed(b.key, b.line) || !calendar::is_appointment_line(now)) {
          s.kivo = KivoSide::Deleted;  // vanished, unless a move pairs it
        } else {
          s.kivo = now == b.text ? KivoSide::Unchanged : KivoSide::Edited;
          claim(b.key, b.line);
        }
      }
      states_.push_back(std::move(s));
    }
  }

  void pair_moves() {
    std::map<std::string, std::vector<std::size_t>> new_by_text;
    for (std::size_t i = 0; i < appointment_lines_.size(); ++i) {
      const NewLine& l = appointment_lines_[i];
      if (!claimed(l.key, l.line)) new_by_text[exchange::appointment_summary(l.text)].push_back(i);
    }
    struct Candidate {
      long days;
      int lines;
      std::size_t state;
      std::size_t line;
    };
    std::vector<Candidate> candidates;
    for (std::size_t s = 0; s < states_.size(); ++s) {
      const State& st = states_[s];
      if (st.kivo != KivoSide::Deleted) continue;
      const auto it = new_by_text.find(exchange::appointment_summary(st.base->text));
      if (it == new_by_text.end()) continue;
      const long from = day_number(st.base->key);
      for (const std::size_t i : it->second) {
        const NewLine& l = appointment_lines_[i];
        candidates.push_back({std::labs(day_number(l.key) - from), std::abs(l.line - st.base->line), s, i});
      }
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
      return std::pair(a.days, a.lines) < std::pair(b.days, b.lines);
    });
    std::set<std::size_t> paired_states;
    for (const Candidate& c : candidates) {
      const NewLine& l = appointment_lines_[c.line];
      if (paired_states.count(c.state) > 0 || claimed(l.key, l.line)) continue;
      State& st = states_[c.state];
      st.kivo = KivoSide::Moved;
      st.key = l.key;
      st.line = l.line;
      st.text = l.text;
      claim(l.key, l.line);
      paired_states.insert(c.state);
    }
  }

  void server_side() {
    for (State& s : states_) {
      if (s.item == nullptr) {
        s.server = ServerSide::Deleted;
      } else if (!shows(*s.item)) {
        s.server = ServerSide::Gone;
      } else {
        s.server = s.item->mapped == s.base->mapped ? ServerSide::Unchanged : ServerSide::Changed;
      }
    }
  }

  // Items new in the vdir that are lines new in Kivo: one item each.
  void match_new() {
    std::vector<const Item*> fresh;
    for (const Item& item : items_) {
      if (item.uid.empty() || !shows(item) || in_.base->items.count(item.uid) > 0) continue;
      if (by_uid_.at(item.uid) != &item) continue;
      fresh.push_back(&item);
    }
    std::stable_sort(fresh.begin(), fresh.end(), [](const Item* a, const Item* b) {
      return std::tie(a->key, a->first_line, a->uid) < std::tie(b->key, b->first_line, b->uid);
    });
    for (const Item* item : fresh) {
      const auto it = work_.find(item->key);
      int n = 0;
      if (it != work_.end()) {
        const std::string& key = item->key;
        const std::string view = rule_view(key, it->second, [&](int line) {
          return !claimed(key, line) && calendar::is_appointment_line(calendar::day_line(it->second, line));
        });
        n = exchange::same_appointment_line(view, item->first_line, item->line);
      }
      if (n == 0) {
        to_place_.push_back({item, ""});
        continue;
      }
      claim(item->key, n);
      plan_.base.items[item->uid] =
          BaseItem{item->uid, item->href, item->key, n, std::string(line_of(item->key, n)), item->mapped};
    }
  }

  // The deletes on each side; when too many, the run stops before any.
  bool guard() {
    std::vector<std::string> to_server, from_server;
    for (const State& s : states_) {
      if (s.kivo == KivoSide::Deleted && s.server == ServerSide::Unchanged)
        to_server.push_back(when(s.base->key, s.base->line) + " " + quoted(summary_of_line(s.base->text)));
      const bool cleared =
          s.server == ServerSide::Deleted || (s.server == ServerSide::Gone && s.item->cancelled);
      if (s.kivo == KivoSide::Unchanged && cleared)
        from_server.push_back(when(s.base->key, s.base->line) + " " + quoted(summary_of_line(s.base->text)));
    }
    if (in_.allow_deletes) return false;
    const auto stop = [this](const std::vector<std::string>& names, const std::string& what) {
      if (!too_many_deletes(static_cast<int>(names.size()), in_window_)) return;
      plan_.guard = true;
      plan_.stops.push_back("the run would " + what + " " + std::to_string(names.size()) + " of the " +
                            text::counted(static_cast<std::size_t>(in_window_), "item", "items") +
                            " in the window:");
      for (std::size_t i = 0; i < names.size() && i < kNamedDeletes; ++i)
        plan_.stops.push_back("  " + names[i]);
      if (names.size() > kNamedDeletes)
        plan_.stops.push_back("  and " + std::to_string(names.size() - kNamedDeletes) + " more");
    };
    stop(to_server, "delete on the server");
    stop(from_server, "clear in KIVO.DAT");
    return plan_.guard;
  }

  // What Kivo's line makes of the item's file: its summary, and its times
  // moved as the line was.
  Edit kivo_edit(const State& s) {
    Edit e;
    if (exchange::appointment_summary(s.text) != exchange::appointment_summary(s.base->text))
      e.summary = summary_of_line(s.text);
    const long delta = move_minutes(s.base->key, s.base->line, s.key, s.line);
    if (const auto start = wall_of_text(s.base->mapped.start)) e.start = exchange::shifted(*start, delta);
    if (const auto end = wall_of_text(s.base->mapped.end)) e.end = exchange::shifted(*end, delta);
    return e;
  }

  BaseItem advanced(const State& s, const std::string& href, const std::string& text) {
    const Item written = read_item(href, text, times_);
    return BaseItem{s.base->uid, href, s.key, s.line, s.text, written.mapped};
  }

  // Writes the item as Kivo's line has it over the server's file; whether
  // that changed the file.
  bool write_kivo_version(const State& s, const Edit& e) {
    const std::string text = edited(s.item->text, e, times_);
    plan_.base.items[s.base->uid] = advanced(s, s.item->href, text);
    if (text == s.item->text) return false;
    plan_.writes.push_back({s.item->href, text});
    plan_.pending.push_back({s.base->uid, s.item->href, text, *s.base});
    return true;
  }

  // Whether the server's version is the change Kivo made: the same text,
  // and the event where Kivo's line moved it (as a run killed after it
  // wrote Kivo's version leaves it), or where the placing rule puts the
  // server's version (as a run killed after KIVO.DAT's change leaves it).
  bool agrees(const State& s) const {
    const Item& v = *s.item;
    if (s.key != v.key || exchange::appointment_summary(s.text) != exchange::appointment_summary(v.line))
      return false;
    if (const std::optional<WallTime> start = wall_of_text(s.base->mapped.start)) {
      const long delta = move_minutes(s.base->key, s.base->line, s.key, s.line);
      if (exchange::wall_text(exchange::shifted(*start, delta)) == v.mapped.start) return true;
    }
    const auto it = work_.find(s.key);
    if (it == work_.end()) return false;
    const std::string view = rule_view(s.key, it->second, [&s](int n) { return n == s.line; });
    return exchange::same_appointment_line(view, v.first_line, v.line) == s.line;
  }

  void decide() {
    Counts& c = plan_.counts;
    for (State& s : states_) {
      const BaseItem& b = *s.base;
      const Item* v = s.item;
      switch (s.kivo) {
        case KivoSide::NotPlaced:
          if (s.server == ServerSide::Unchanged || s.server == ServerSide::Changed)
            to_place_.push_back({v, "retry"});
          break;
        case KivoSide::Unchanged:
          switch (s.server) {
            case ServerSide::Unchanged: {
              BaseItem kept = b;
              kept.href = v->href;
              plan_.base.items[b.uid] = kept;
              break;
            }
            case ServerSide::Changed: {
              ++c.from_changed;
              const std::optional<WallTime> was = wall_of_text(b.mapped.start);
              const bool moved = v->key != b.key || !was || first_line_of(*was) != v->first_line;
              if (moved) {
                set_line(b.key, b.line, "");
                to_place_.push_back({v, "changed"});
                break;
              }
              if (exchange::appointment_summary(b.text) != exchange::appointment_summary(v->line))
                set_line(b.key, b.line, v->line);
              plan_.base.items[b.uid] =
                  BaseItem{b.uid, v->href, b.key, b.line, std::string(line_of(b.key, b.line)), v->mapped};
              break;
            }
            case ServerSide::Deleted:
            case ServerSide::Gone:
              set_line(b.key, b.line, "");
              if (s.server == ServerSide::Gone && !v->cancelled) {
                ++c.from_changed;
              } else {
                ++c.from_deleted;
              }
              break;
          }
          break;
        case KivoSide::Edited:
        case KivoSide::Moved:
          switch (s.server) {
            case ServerSide::Unchanged:
              if (write_kivo_version(s, kivo_edit(s))) ++c.to_changed;
              break;
            case ServerSide::Changed:
              if (agrees(s)) {
                plan_.base.items[b.uid] = BaseItem{b.uid, v->href, s.key, s.line, s.text, v->mapped};
                break;
              }
              ++c.kept_both;
              keep_both(s);
              break;
            case ServerSide::Deleted: {
              ++c.to_added;
              const Edit e = kivo_edit(s);
              const WallTime start = e.start ? *e.start : wall_of_line(s.key, s.line);
              const WallTime end = e.end ? *e.end : exchange::shifted(start, 30);
              const std::string href = b.href.empty() ? b.uid + kItemExtension : b.href;
              const std::string text = new_event(b.uid, summary_of_line(s.text), start, end, in_.now);
              plan_.writes.push_back({href, text});
              plan_.base.items[b.uid] = advanced(s, href, text);
              plan_.notes.push_back("back on the server: " + when(s.key, s.line) + " " +
                                    quoted(summary_of_line(s.text)) +
                                    ", changed in KIVO.DAT after the server deleted it");
              break;
            }
            case ServerSide::Gone:
              ++c.kept_both;
              plan_.notes.push_back("kept both: " + when(s.key, s.line) + " " +
                                    quoted(summary_of_line(s.text)) +
                                    " is a new event beside the server's, which " + gone_words(*v));
              add_line({s.key, s.line, s.text});
              break;
          }
          break;
        case KivoSide::Deleted:
          if (s.server == ServerSide::Unchanged) {
            ++c.to_deleted;
            plan_.removes.push_back(v->href);
          } else if (s.server == ServerSide::Changed) {
            to_place_.push_back({v, "back"});
          }
          break;
      }
    }
  }

  static std::string gone_words(const Item& v) {
    if (v.cancelled) return "is cancelled";
    if (v.kind == Item::Kind::Other) return v.why_other;
    return "is outside the window now";
  }

  void keep_both(const State& s) {
    const Item& v = *s.item;
    // The server's version, as it is, under a UID of its content. Its file
    // goes into the vdir before Kivo's version takes the original's place,
    // so that a kill between the two never leaves the server's text only
    // where Kivo's has overwritten it.
    const std::string uid = copy_uid(v.text);
    plan_.notes.push_back("kept both: " + when(s.key, s.line) + " " + quoted(summary_of_line(s.text)) +
                          " in KIVO.DAT, and the server's " + quoted(v.mapped.summary) + " as a second line");
    if (by_uid_.count(uid) == 0 && plan_.base.items.count(uid) == 0) {  // else made by an earlier run
      const std::string text = as_copy(v.text, uid, v.uid);
      copies_.push_back(read_item(uid + kItemExtension, text, times_));
      plan_.writes.push_back({uid + kItemExtension, text});
    }
    // The original takes the whole of Kivo's line, its text included: the
    // server's text lives on in the copy.
    Edit e = kivo_edit(s);
    if (exchange::appointment_summary(s.text) != exchange::appointment_summary(v.line))
      e.summary = summary_of_line(s.text);
    write_kivo_version(s, e);
  }

  // An item of the server's about to be placed whose line is there
  // already, new since the base: a cycle killed after KIVO.DAT's change
  // placed it. The line is the item's, and nothing is placed again.
  void match_placements() {
    std::vector<std::pair<const Item*, std::string>> still;
    for (const auto& [item, why] : to_place_) {
      const auto it = work_.find(item->key);
      int n = 0;
      if (it != work_.end()) {
        const std::string& key = item->key;
        const std::string view = rule_view(key, it->second, [&](int line) {
          return !claimed(key, line) && calendar::is_appointment_line(calendar::day_line(it->second, line));
        });
        n = exchange::same_appointment_line(view, item->first_line, item->line);
      }
      if (n == 0) {
        still.emplace_back(item, why);
        continue;
      }
      claim(item->key, n);
      plan_.base.items[item->uid] =
          BaseItem{item->uid, item->href, item->key, n, std::string(line_of(item->key, n)), item->mapped};
    }
    to_place_ = std::move(still);
  }

  void add_line(const NewLine& l) {
    const std::string uid = in_.new_uid();
    const WallTime start = wall_of_line(l.key, l.line);
    const std::string text =
        new_event(uid, summary_of_line(l.text), start, exchange::shifted(start, 30), in_.now);
    const std::string href = uid + kItemExtension;
    plan_.writes.push_back({href, text});
    const Item written = read_item(href, text, times_);
    plan_.base.items[uid] = BaseItem{uid, href, l.key, l.line, l.text, written.mapped};
  }

  void add_new_lines() {
    for (const NewLine& l : appointment_lines_) {
      if (claimed(l.key, l.line)) continue;
      ++plan_.counts.to_added;
      add_line(l);
    }
  }

  void place(const Item& item, const std::string& why) {
    std::string& d = day(item.key);
    std::string view = rule_view(item.key, d, [](int) { return false; });
    const exchange::Placed p = exchange::place_appointment(view, item.first_line, item.line);
    Counts& c = plan_.counts;
    if (p.placement == exchange::Placement::NoRoom) {
      ++c.not_placed;
      plan_.base.items[item.uid] = BaseItem{item.uid, item.href, "", 0, "", item.mapped};
      plan_.notes.push_back("not placed: " + when(item.key, item.first_line) + " " +
                            quoted(item.mapped.summary) +
                            ": the day has no blank line from its half hour on; it is tried again next time");
      return;
    }
    // A changed item and a conflict copy are counted where they were decided.
    if (why.empty() || why == "back" || why == "retry") ++c.from_added;
    set_line(item.key, p.line, item.line);
    plan_.base.items[item.uid] =
        BaseItem{item.uid, item.href, item.key, p.line, std::string(line_of(item.key, p.line)), item.mapped};
    if (p.placement == exchange::Placement::Moved) {
      plan_.notes.push_back("moved: " + when(item.key, item.first_line) + " " + quoted(item.mapped.summary) +
                            " stands at " + exchange::trim_spaces(calendar::line_time(p.line)) +
                            ", its half hour being full");
    }
    if (why == "back") {
      plan_.notes.push_back("back in KIVO.DAT: " + when(item.key, p.line) + " " +
                            quoted(item.mapped.summary) +
                            ", changed on the server after it was cleared in KIVO.DAT");
    }
  }

  void place_all() {
    for (const auto& [item, why] : to_place_) place(*item, why);
    for (const Item& copy : copies_) place(copy, "copy");
  }

  const MergeInput& in_;
  std::map<std::string, std::string> work_;
  std::set<std::string> touched_;
  exchange::LocalTimes times_;
  std::vector<Item> items_;
  std::vector<Item> copies_;
  std::map<std::string, const Item*> by_uid_;
  std::vector<NewLine> appointment_lines_;
  std::set<std::pair<std::string, int>> claimed_;
  std::set<std::pair<std::string, int>> base_places_;  // of the window's base items
  std::vector<State> states_;
  std::vector<std::pair<const Item*, std::string>> to_place_;
  int in_window_ = 0;
  MergePlan plan_;
};

}  // namespace

bool Window::holds_key(const std::string& key) const {
  const std::optional<calendar::Day> day = calendar::Day::from_key(key);
  if (!day || !day->exists()) return false;
  return day->real_year() >= first && day->real_year() <= last;
}

Window default_window(int this_year) {
  return {std::max(calendar::kFirstRealYear, this_year - 1),
          std::min(calendar::kLastRealYear, this_year + 2)};
}

bool too_many_deletes(int deletes, int items_in_window) {
  return deletes > kMaxDeletes || (deletes > 0 && 2 * deletes > items_in_window);
}

MergePlan merge(const MergeInput& input) {
  Merger merger(input);
  MergePlan plan = merger.run();
  plan.base.since = input.base->since;
  plan.base.until = input.base->until;
  plan.base.completed = input.base->completed;
  return plan;
}

void settle_pending(Base& base, const std::vector<Pending>& pending,
                    const std::function<bool(const Pending&)>& still_written) {
  for (const Pending& p : pending) {
    if (still_written(p)) continue;
    if (p.before) {
      base.items[p.uid] = *p.before;
    } else {
      base.items.erase(p.uid);
    }
  }
}

std::string counts_line(const Counts& c) {
  return "to the server " + std::to_string(c.to_added) + " added, " + std::to_string(c.to_changed) +
         " changed, " + std::to_string(c.to_deleted) + " deleted; from the server " +
         std::to_string(c.from_added) + " added, " + std::to_string(c.from_changed) + " changed, " +
         std::to_string(c.from_deleted) + " deleted; " + std::to_string(c.kept_both) + " kept both; " +
         std::to_string(c.not_placed) + " not placed";
}

std::string copy_uid(const std::string& text) {
  char out[48];
  std::snprintf(out, sizeof out, "kivo-copy-%016llx%016llx",
                static_cast<unsigned long long>(fnv(text, 14695981039346656037ULL)),
                static_cast<unsigned long long>(fnv(text, 0x9E3779B97F4A7C15ULL)));
  return out;
}

}  // namespace kivo::sync
