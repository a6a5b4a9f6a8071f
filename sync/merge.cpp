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
#include "exchange/ics_import.h"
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

// Not named quoted: GCC 14's <string> brings std::quoted, which argument-dependent lookup finds
// beside std::string and prefers for a string that is not const.
std::string in_quotes(std::string_view summary) { return "\"" + std::string(summary) + "\""; }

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

// One line an item of the vdir shows, under its key in the base.
struct Unit {
  const Item* item = nullptr;
  const Shown* shown = nullptr;
  std::string id;
};

struct State {
  const BaseItem* base = nullptr;
  const Item* item = nullptr;  // the vdir's item of its UID, if any
  const Unit* unit = nullptr;  // its line there, by its part or paired with a new one
  KivoSide kivo = KivoSide::Unchanged;
  ServerSide server = ServerSide::Unchanged;
  std::string key;  // where Kivo holds it now
  int line = 0;
  std::string text;
  // A day of an all-day event over several days, and that event: its UID
  // and occurrence.
  bool span_day() const { return !split_part(base->part).second.empty(); }
  std::string event() const { return base->uid + "\n" + split_part(base->part).first; }
};

struct NewLine {
  std::string key;
  int line = 0;
  std::string text;
};

// The day number of a wall_text ("20270104T1000" or "20270104").
long day_of_wall(std::string_view wall) {
  const std::optional<WallTime> w = wall_of_text(wall.substr(0, std::min<std::size_t>(wall.size(), 8)));
  if (!w) return 0;
  const std::chrono::year_month_day ymd{std::chrono::year(w->year),
                                        std::chrono::month(static_cast<unsigned>(w->month)),
                                        std::chrono::day(static_cast<unsigned>(w->day))};
  return std::chrono::sys_days(ymd).time_since_epoch().count();
}

constexpr long kDayMinutes = 24L * 60;
// A line of a repeated event the base names under an occurrence the
// series no longer has goes with a new occurrence this near.
constexpr long kPairedDays = 7;

class Merger {
 public:
  explicit Merger(const MergeInput& in) : in_(in), work_(*in.days) {}

  MergePlan run() {
    read_items();
    if (!plan_.stops.empty()) return std::move(plan_);
    read_lines();
    kivo_side();
    pair_moves();
    pair_occurrences();
    server_side();
    match_new();
    if (guard()) return std::move(plan_);
    decide();
    spans();
    match_placements();
    add_new_lines();
    place_all();
    finish_writes();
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
  bool shows(const Unit& u) const {
    const Shown& s = *u.shown;
    return !s.cancelled && !s.key.empty() && in_.window.holds_key(s.key);
  }
  static BaseItem base_of(const Unit& u, const std::string& key, int line, const std::string& text) {
    return BaseItem{u.item->uid, u.shown->part, u.item->href, key, line, text, u.shown->mapped};
  }

  void read_items() {
    items_.reserve(in_.vdir->size());
    for (const VdirFile& file : *in_.vdir)
      items_.push_back(read_item(file.href, file.text, times_, in_.window.first, in_.window.last));
    std::size_t shown = 0;
    for (const Item& item : items_) {
      shown += item.shown.size();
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
    units_.reserve(shown);  // the units are pointed to
    for (const Item& item : items_) {
      originals_.emplace(item.href, &item);
      if (item.uid.empty() || by_uid_.at(item.uid) != &item) continue;
      for (const Shown& s : item.shown) {
        // Two overrides of one occurrence: the first stands.
        const std::string id = item_id(item.uid, s.part);
        if (by_id_.count(id) > 0) continue;
        units_.push_back({&item, &s, id});
        by_id_.emplace(id, &units_.back());
      }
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
    for (const auto& [id, b] : in_.base->items) {
      const auto found = by_uid_.find(b.uid);
      const Item* item = found == by_uid_.end() ? nullptr : found->second;
      if (b.placed() && !in_.window.holds_key(b.key)) {
        BaseItem kept = b;
        if (item != nullptr) kept.href = item->href;
        plan_.base.items.emplace(id, std::move(kept));
        continue;
      }
      ++in_window_;
      if (b.placed()) base_places_.insert({b.key, b.line});
      State s;
      s.base = &b;
      s.item = item;
      const auto unit = by_id_.find(id);
      s.unit = unit == by_id_.end() ? nullptr : unit->second;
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
      // A day of an all-day event over several days does not move alone.
      if (st.kivo != KivoSide::Deleted || st.span_day()) continue;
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

  // Lines the base names under a part their item no longer has (the
  // server changed the series as a whole, or the days of an all-day
  // event), each paired with a new line of the same item nearest in date.
  void pair_occurrences() {
    std::map<std::string, std::vector<const Unit*>> fresh;  // by UID
    for (const Unit& u : units_) {
      if (shows(u) && in_.base->items.count(u.id) == 0) fresh[u.item->uid].push_back(&u);
    }
    if (fresh.empty()) return;
    struct Candidate {
      long days;
      int lines;
      std::size_t state;
      const Unit* unit;
    };
    std::vector<Candidate> candidates;
    for (std::size_t s = 0; s < states_.size(); ++s) {
      const State& st = states_[s];
      if (st.unit != nullptr || st.item == nullptr || st.item->kind == Item::Kind::Other) continue;
      const auto it = fresh.find(st.base->uid);
      if (it == fresh.end()) continue;
      const long from = day_of_wall(st.base->mapped.start);
      const std::optional<WallTime> was = wall_of_text(st.base->mapped.start);
      for (const Unit* u : it->second) {
        const long days = std::labs(day_of_wall(u->shown->mapped.start) - from);
        if (days > kPairedDays) continue;
        const int lines = was ? std::abs(u->shown->first_line - first_line_of(*was)) : 0;
        candidates.push_back({days, lines, s, u});
      }
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
      return std::pair(a.days, a.lines) < std::pair(b.days, b.lines);
    });
    for (const Candidate& c : candidates) {
      if (states_[c.state].unit != nullptr || paired_.count(c.unit) > 0) continue;
      states_[c.state].unit = c.unit;
      paired_.insert(c.unit);
    }
  }

  void server_side() {
    for (State& s : states_) {
      // A line whose item, occurrence or day is no more was deleted; one
      // the calendar no longer shows is gone from it, on the server still.
      if (s.item == nullptr || (s.item->kind != Item::Kind::Other && s.unit == nullptr)) {
        s.server = ServerSide::Deleted;
      } else if (s.item->kind == Item::Kind::Other || !shows(*s.unit)) {
        s.server = ServerSide::Gone;
      } else {
        s.server = s.unit->shown->mapped == s.base->mapped ? ServerSide::Unchanged : ServerSide::Changed;
      }
    }
  }

  // Lines of the vdir new since the base that are lines new in Kivo: one
  // item each.
  void match_new() {
    std::vector<const Unit*> fresh;
    for (const Unit& u : units_) {
      if (!shows(u) || in_.base->items.count(u.id) > 0 || paired_.count(&u) > 0) continue;
      fresh.push_back(&u);
    }
    std::stable_sort(fresh.begin(), fresh.end(), [](const Unit* a, const Unit* b) {
      return std::tie(a->shown->key, a->shown->first_line, a->id) <
             std::tie(b->shown->key, b->shown->first_line, b->id);
    });
    for (const Unit* u : fresh) {
      const int n = found_line(*u);
      if (n == 0) {
        to_place_.push_back({u, ""});
        continue;
      }
      claim(u->shown->key, n);
      plan_.base.items[u->id] = base_of(*u, u->shown->key, n, std::string(line_of(u->shown->key, n)));
    }
  }

  // The line of the day that holds the unit's appointment, new since the
  // base and not claimed; 0 when none does.
  int found_line(const Unit& u) {
    const std::string& key = u.shown->key;
    const auto it = work_.find(key);
    if (it == work_.end()) return 0;
    const std::string view = rule_view(key, it->second, [&](int line) {
      return !claimed(key, line) && calendar::is_appointment_line(calendar::day_line(it->second, line));
    });
    return exchange::same_appointment_line(view, u.shown->first_line, u.shown->line);
  }

  // The deletes on each side; when too many, the run stops before any.
  bool guard() {
    std::vector<std::string> to_server, from_server;
    for (const State& s : states_) {
      if (s.kivo == KivoSide::Deleted && s.server == ServerSide::Unchanged)
        to_server.push_back(when(s.base->key, s.base->line) + " " + in_quotes(summary_of_line(s.base->text)));
      const bool cleared = s.server == ServerSide::Deleted ||
                           (s.server == ServerSide::Gone && s.unit != nullptr && s.unit->shown->cancelled);
      if (s.kivo == KivoSide::Unchanged && cleared)
        from_server.push_back(when(s.base->key, s.base->line) + " " +
                              in_quotes(summary_of_line(s.base->text)));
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

  // The file of `href` as this run's edits leave it; "" when it goes.
  std::string& working(const std::string& href) {
    const auto it = working_.find(href);
    if (it != working_.end()) return it->second;
    return working_.emplace(href, originals_.at(href)->text).first->second;
  }

  // The base of a line whose item this run writes: what the item says of
  // it once every edit of the run is made.
  void advance(const Unit& u, const std::string& key, int line, const std::string& text,
               std::optional<BaseItem> before) {
    advances_.push_back({u.id, u.item->href, u.shown->part, key, line, text, std::move(before)});
  }

  // Writes the line as Kivo has it into the item's file; whether that
  // changed the file.
  bool write_kivo_version(const State& s, Edit e) {
    const Unit& u = *s.unit;
    // A day of an all-day event over several days gives it its text only.
    if (!u.shown->day.empty()) {
      e.start.reset();
      e.end.reset();
    }
    std::string& text = working(u.item->href);
    const std::string before = text;
    if (!text.empty()) text = edited(text, e, times_, u.shown->occurrence);
    advance(u, s.key, s.line, s.text, *s.base);
    return text != before;
  }

  // Takes the line's occurrence (or the event) out of its item's file.
  // Its base goes, unless the vdir no longer holds what was written after
  // the push.
  void remove_from_server(const State& s) {
    const Unit& u = *s.unit;
    std::string& text = working(u.item->href);
    text =
        u.shown->occurrence.empty() ? std::string() : without_occurrence(text, u.shown->occurrence, times_);
    removals_.push_back({s.base->id(), u.item->href, "", "", 0, "", *s.base});
  }

  // Whether the server's version is the change Kivo made: the same text,
  // and the event where Kivo's line moved it (as a run killed after it
  // wrote Kivo's version leaves it), or where the placing rule puts the
  // server's version (as a run killed after KIVO.DAT's change leaves it).
  bool agrees(const State& s) const {
    const Shown& v = *s.unit->shown;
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

  // Kivo's text for a day of an all-day event over several days: the
  // first day edited gives the event its text, and a day edited
  // otherwise becomes an appointment of its own. Whether `s` gives it.
  bool span_text(const State& s) {
    const auto [at, fresh] = span_texts_.emplace(s.event(), exchange::appointment_summary(s.text));
    if (fresh || at->second == exchange::appointment_summary(s.text)) return true;
    ++plan_.counts.to_added;
    add_line({s.key, s.line, s.text});
    to_place_.push_back({s.unit, "again"});
    plan_.notes.push_back(
        "added: " + when(s.key, s.line) + " " + in_quotes(summary_of_line(s.text)) +
        " is an event of its own, another day of the same event having been given the text " +
        in_quotes(at->second));
    return false;
  }

  void decide() {
    Counts& c = plan_.counts;
    for (State& s : states_) {
      const BaseItem& b = *s.base;
      const Unit* v = s.unit;
      if (s.span_day()) spans_[s.event()].push_back(&s);
      switch (s.kivo) {
        case KivoSide::NotPlaced:
          if (s.server == ServerSide::Unchanged || s.server == ServerSide::Changed)
            to_place_.push_back({v, "retry"});
          break;
        case KivoSide::Unchanged:
          switch (s.server) {
            case ServerSide::Unchanged: {
              BaseItem kept = b;
              kept.href = v->item->href;
              kept.part = v->shown->part;
              plan_.base.items[v->id] = kept;
              break;
            }
            case ServerSide::Changed: {
              ++c.from_changed;
              const Shown& now = *v->shown;
              const std::optional<WallTime> was = wall_of_text(b.mapped.start);
              const bool moved = now.key != b.key || !was || first_line_of(*was) != now.first_line;
              if (moved) {
                set_line(b.key, b.line, "");
                to_place_.push_back({v, "changed"});
                break;
              }
              if (exchange::appointment_summary(b.text) != exchange::appointment_summary(now.line))
                set_line(b.key, b.line, now.line);
              plan_.base.items[v->id] = base_of(*v, b.key, b.line, std::string(line_of(b.key, b.line)));
              break;
            }
            case ServerSide::Deleted:
            case ServerSide::Gone:
              set_line(b.key, b.line, "");
              if (s.server == ServerSide::Gone && (v == nullptr || !v->shown->cancelled)) {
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
              if (s.span_day() && !span_text(s)) break;
              if (write_kivo_version(s, kivo_edit(s))) ++c.to_changed;
              break;
            case ServerSide::Changed:
              if (agrees(s)) {
                plan_.base.items[v->id] = base_of(*v, s.key, s.line, s.text);
                break;
              }
              if (s.span_day() && !span_text(s)) break;
              if (conflicts_.insert(s.event()).second) ++c.kept_both;
              keep_both(s);
              break;
            case ServerSide::Deleted: back_on_server(s); break;
            case ServerSide::Gone:
              ++c.kept_both;
              plan_.notes.push_back("kept both: " + when(s.key, s.line) + " " +
                                    in_quotes(summary_of_line(s.text)) +
                                    " is a new event beside the server's, which " + gone_words(s));
              add_line({s.key, s.line, s.text});
              break;
          }
          break;
        case KivoSide::Deleted:
          if (s.server == ServerSide::Unchanged) {
            if (s.span_day()) break;  // the event's days are weighed together
            ++c.to_deleted;
            remove_from_server(s);
          } else if (s.server == ServerSide::Changed) {
            to_place_.push_back({v, "back"});
          }
          break;
      }
    }
  }

  // Kivo's change of a line whose event or occurrence the server deleted:
  // a new event, at the line's day and time.
  void back_on_server(const State& s) {
    const BaseItem& b = *s.base;
    ++plan_.counts.to_added;
    const Edit e = kivo_edit(s);
    WallTime start = e.start ? *e.start : wall_of_line(s.key, s.line);
    WallTime end = e.end ? *e.end : exchange::shifted(start, 30);
    if (s.span_day() && e.start) end = exchange::shifted(*e.start, kDayMinutes);  // that day alone
    // The UID stays with an event the server no longer has at all; an
    // occurrence's is its series'.
    const bool own = b.part.empty() && s.item == nullptr;
    const std::string uid = own ? b.uid : in_.new_uid();
    const std::string href = own && !b.href.empty() ? b.href : uid + kItemExtension;
    const std::string text = new_event(uid, summary_of_line(s.text), start, end, in_.now);
    plan_.writes.push_back({href, text});
    const Item written = read_item(href, text, times_);
    plan_.base.items[uid] = BaseItem{uid,
                                     "",
                                     href,
                                     s.key,
                                     s.line,
                                     s.text,
                                     written.shown.empty() ? Mapped{} : written.shown.front().mapped};
    plan_.notes.push_back("back on the server: " + when(s.key, s.line) + " " +
                          in_quotes(summary_of_line(s.text)) +
                          ", changed in KIVO.DAT after the server deleted it");
  }

  static std::string gone_words(const State& s) {
    if (s.item->kind == Item::Kind::Other) return s.item->why_other;
    if (s.unit != nullptr && s.unit->shown->cancelled) return "is cancelled";
    return "is outside the window now";
  }

  // Whether the base names a line of the item `uid`.
  bool base_has_uid(const std::string& uid) const {
    const auto it = plan_.base.items.lower_bound(uid);
    return it != plan_.base.items.end() && it->second.uid == uid;
  }

  void keep_both(const State& s) {
    const Unit& u = *s.unit;
    const Item& v = *u.item;
    const Shown& shown = *u.shown;
    // The server's version (of the event, or of that occurrence alone), as
    // it is, under a UID of its content. Its file goes into the vdir before
    // Kivo's version takes the original's place, so that a kill between the
    // two never leaves the server's text only where Kivo's has overwritten
    // it.
    const std::string uid = copy_uid(shown.occurrence.empty() ? v.text : v.text + "\n" + shown.occurrence);
    if (made_copies_.insert(uid).second) {
      plan_.notes.push_back("kept both: " + when(s.key, s.line) + " " + in_quotes(summary_of_line(s.text)) +
                            " in KIVO.DAT, and the server's " + in_quotes(shown.mapped.summary) +
                            " as a second line");
      if (by_uid_.count(uid) == 0 && !base_has_uid(uid)) {  // else made by an earlier run
        const std::string text = as_copy(v.text, uid, v.uid, times_, shown.occurrence);
        copies_.push_back(read_item(uid + kItemExtension, text, times_, in_.window.first, in_.window.last));
        plan_.writes.push_back({uid + kItemExtension, text});
      }
    }
    // The original takes the whole of Kivo's line, its text included: the
    // server's text lives on in the copy.
    Edit e = kivo_edit(s);
    if (exchange::appointment_summary(s.text) != exchange::appointment_summary(shown.line))
      e.summary = summary_of_line(s.text);
    write_kivo_version(s, e);
  }

  // The all-day events over several days whose lines Kivo changed: every
  // day shows the text Kivo gave one; the first or last days cleared
  // shorten the event, all cleared delete it, and a day cleared between
  // days kept comes back.
  void spans() {
    for (auto& [event, states] : spans_) {
      const auto text = span_texts_.find(event);
      std::vector<State*> cleared;
      const Item* item = nullptr;
      for (State* s : states) {
        if (s->kivo == KivoSide::Deleted && s->server == ServerSide::Unchanged) cleared.push_back(s);
        if (s->unit != nullptr) item = s->unit->item;
      }
      if (text != span_texts_.end()) follow_text(states, text->second);
      if (!cleared.empty() && item != nullptr) shorten(*item, cleared, text != span_texts_.end());
    }
  }

  // The other days of the event take Kivo's text.
  void follow_text(const std::vector<State*>& states, const std::string& summary) {
    const std::string line = exchange::appointment_line(summary);
    span_lines_[states.front()->event()] = line;
    for (State* s : states) {
      if (s->kivo != KivoSide::Unchanged || s->unit == nullptr) continue;
      if (s->server != ServerSide::Unchanged && s->server != ServerSide::Changed) continue;
      const auto at = plan_.base.items.find(s->unit->id);
      if (at == plan_.base.items.end() || !at->second.placed()) continue;  // to be placed
      const BaseItem& b = at->second;
      if (exchange::appointment_summary(line_of(b.key, b.line)) == summary) continue;
      set_line(b.key, b.line, line);
      advance(*s->unit, b.key, b.line, std::string(line_of(b.key, b.line)), *s->base);
    }
  }

  void shorten(const Item& item, const std::vector<State*>& cleared, bool texted) {
    const std::string occurrence = cleared.front()->unit->shown->occurrence;
    std::vector<std::string> days;  // every day of the event, in order
    for (const Shown& s : item.shown) {
      if (s.occurrence == occurrence && !s.day.empty()) days.push_back(s.day);
    }
    std::set<std::string> gone;
    for (const State* s : cleared) gone.insert(s->unit->shown->day);
    std::vector<std::string> kept;
    for (const std::string& d : days) {
      if (gone.count(d) == 0) kept.push_back(d);
    }
    Counts& c = plan_.counts;
    if (kept.empty()) {
      ++c.to_deleted;
      for (const State* s : cleared) remove_from_server(*s);
      return;
    }
    for (State* s : cleared) {
      const std::string& d = s->unit->shown->day;
      if (d <= kept.front() || d >= kept.back()) continue;
      // Between days kept: the line comes back.
      const BaseItem& b = *s->base;
      plan_.notes.push_back("back in KIVO.DAT: " + when(b.key, b.line) + " " +
                            in_quotes(summary_of_line(b.text)) +
                            ": an event cannot be cut in two; clear its first or last day to shorten it");
      if (blank(line_of(b.key, b.line)) && !claimed(b.key, b.line)) {
        const auto line = span_lines_.find(s->event());
        set_line(b.key, b.line, line != span_lines_.end() ? line->second : b.text);
        claim(b.key, b.line);
        BaseItem back = b;
        back.href = item.href;
        plan_.base.items[s->unit->id] = back;
        if (line != span_lines_.end())
          advance(*s->unit, b.key, b.line, std::string(line_of(b.key, b.line)), b);
      } else {
        to_place_.push_back({s->unit, "restored"});
      }
    }
    if (kept.front() == days.front() && kept.back() == days.back()) return;
    Edit e;
    e.start = wall_of_text(kept.front());
    e.end = exchange::shifted(*wall_of_text(kept.back()), kDayMinutes);
    std::string& text = working(item.href);
    if (!text.empty()) text = edited(text, e, times_, occurrence);
    if (!texted) ++c.to_changed;
    // The days kept are what they were; their base takes the item's new text.
    for (const auto& [id, b] : plan_.base.items) {
      if (b.uid == item.uid && split_part(b.part).first == occurrence && b.placed() && b.href == item.href) {
        const auto unit = by_id_.find(id);
        if (unit != by_id_.end()) advance(*unit->second, b.key, b.line, b.text, b);
      }
    }
  }

  // An item of the server's about to be placed whose line is there
  // already, new since the base: a cycle killed after KIVO.DAT's change
  // placed it. The line is the item's, and nothing is placed again.
  void match_placements() {
    std::vector<std::pair<const Unit*, std::string>> still;
    for (const auto& [unit, why] : to_place_) {
      const int n = why == "again" || why == "restored" ? 0 : found_line(*unit);
      if (n == 0) {
        still.emplace_back(unit, why);
        continue;
      }
      claim(unit->shown->key, n);
      plan_.base.items[unit->id] =
          base_of(*unit, unit->shown->key, n, std::string(line_of(unit->shown->key, n)));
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
    plan_.base.items[uid] = BaseItem{uid, "", href, l.key, l.line, l.text, written.shown.front().mapped};
  }

  void add_new_lines() {
    for (const NewLine& l : appointment_lines_) {
      if (claimed(l.key, l.line)) continue;
      ++plan_.counts.to_added;
      add_line(l);
    }
  }

  void place(const Unit& u, const std::string& why) {
    const Shown& item = *u.shown;
    const auto given = span_lines_.find(u.item->uid + "\n" + item.occurrence);
    const bool texted = !item.day.empty() && given != span_lines_.end();
    const std::string& text = texted ? given->second : item.line;
    std::string& d = day(item.key);
    std::string view = rule_view(item.key, d, [](int) { return false; });
    const exchange::Placed p = exchange::place_appointment(view, item.first_line, text);
    Counts& c = plan_.counts;
    if (p.placement == exchange::Placement::NoRoom) {
      ++c.not_placed;
      plan_.base.items[u.id] = base_of(u, "", 0, "");
      plan_.notes.push_back("not placed: " + when(item.key, item.first_line) + " " +
                            in_quotes(item.mapped.summary) +
                            ": the day has no blank line from its half hour on; it is tried again next time");
      return;
    }
    // A changed item and a conflict copy are counted where they were decided.
    if (why.empty() || why == "back" || why == "retry") ++c.from_added;
    set_line(item.key, p.line, text);
    plan_.base.items[u.id] = base_of(u, item.key, p.line, std::string(line_of(item.key, p.line)));
    if (texted) advance(u, item.key, p.line, std::string(line_of(item.key, p.line)), std::nullopt);
    if (p.placement == exchange::Placement::Moved) {
      plan_.notes.push_back(
          "moved: " + when(item.key, item.first_line) + " " + in_quotes(item.mapped.summary) + " stands at " +
          exchange::trim_spaces(calendar::line_time(p.line)) + ", its half hour being full");
    }
    if (why == "back") {
      plan_.notes.push_back("back in KIVO.DAT: " + when(item.key, p.line) + " " +
                            in_quotes(item.mapped.summary) +
                            ", changed on the server after it was cleared in KIVO.DAT");
    }
  }

  void place_all() {
    for (const auto& [unit, why] : to_place_) place(*unit, why);
    // The copies' lines, each of its own.
    std::vector<Unit> copies;
    for (const Item& copy : copies_) {
      for (const Shown& s : copy.shown) copies.push_back({&copy, &s, item_id(copy.uid, s.part)});
    }
    for (const Unit& u : copies) {
      if (shows(u)) place(u, "copy");
    }
  }

  // The files this run edited go into the vdir (or out of it), and the
  // base of each line Kivo wrote takes what its file now says of it.
  void finish_writes() {
    std::map<std::string, Item> written;
    for (const auto& [href, text] : working_) {
      const Item& original = *originals_.at(href);
      if (text.empty()) {
        plan_.removes.push_back(href);
        continue;
      }
      if (text != original.text) plan_.writes.push_back({href, text});
      written.emplace(href, read_item(href, text, times_, in_.window.first, in_.window.last));
    }
    for (const Advance& a : advances_) {
      const auto it = written.find(a.href);
      if (it == written.end()) continue;  // the file goes
      const Shown* now = it->second.find(a.part);
      BaseItem b{split_part_uid(a.id),
                 a.part,
                 a.href,
                 a.key,
                 a.line,
                 a.text,
                 now != nullptr ? now->mapped : Mapped{}};
      if (now == nullptr && a.before) b.mapped = a.before->mapped;
      plan_.base.items[a.id] = b;
      if (it->second.text != originals_.at(a.href)->text)
        plan_.pending.push_back({a.id, a.href, it->second.text, a.before});
    }
    for (const Advance& r : removals_) {
      const std::string& text = working_.at(r.href);
      if (text != originals_.at(r.href)->text) plan_.pending.push_back({r.id, r.href, text, r.before});
    }
  }

  static std::string split_part_uid(const std::string& id) { return id.substr(0, id.find('\n')); }

  struct Advance {
    std::string id;
    std::string href;
    std::string part;
    std::string key;
    int line = 0;
    std::string text;
    std::optional<BaseItem> before;
  };

  const MergeInput& in_;
  std::map<std::string, std::string> work_;
  std::set<std::string> touched_;
  exchange::LocalTimes times_;
  std::vector<Item> items_;
  std::vector<Item> copies_;
  std::vector<Unit> units_;
  std::map<std::string, const Item*> by_uid_;
  std::map<std::string, const Unit*> by_id_;
  std::map<std::string, const Item*> originals_;  // by href
  std::set<const Unit*> paired_;
  std::vector<NewLine> appointment_lines_;
  std::set<std::pair<std::string, int>> claimed_;
  std::set<std::pair<std::string, int>> base_places_;  // of the window's base items
  std::vector<State> states_;
  std::vector<std::pair<const Unit*, std::string>> to_place_;
  std::map<std::string, std::string> working_;  // href -> the file as edited; "" when it goes
  std::vector<Advance> advances_;
  std::vector<Advance> removals_;  // lines whose occurrence (or event) Kivo takes off the server
  std::map<std::string, std::vector<State*>> spans_;  // event -> the states of its days
  std::map<std::string, std::string> span_texts_;     // event -> the summary Kivo gave it
  std::map<std::string, std::string> span_lines_;     // event -> its line with that summary
  std::set<std::string> conflicts_;                   // events counted as kept both
  std::set<std::string> made_copies_;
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
    base.items.erase(p.id);
    if (p.before) base.items[p.before->id()] = *p.before;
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
