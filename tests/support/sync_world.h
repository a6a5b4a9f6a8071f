// The two sides of a sync in memory, for the merge's tests: KIVO.DAT's
// days, the vdir's files and Kivo's base, a merge over them and the plan
// applied as a cycle applies it, with events written as a phone writes
// them.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "calendar/day_lines.h"
#include "sync/merge.h"

namespace kivo::testing {

struct SyncWorld {
  sync::Base base;
  std::map<std::string, std::string> days;
  std::vector<sync::VdirFile> vdir;
  sync::Window window{2026, 2029};
  int uids = 0;

  std::string& day(const std::string& key) {
    auto it = days.find(key);
    if (it == days.end()) it = days.emplace(key, std::string(calendar::kDayTextLength, ' ')).first;
    return it->second;
  }
  void set_line(const std::string& key, int line, const std::string& text) {
    calendar::set_day_line(day(key), line, text);
  }
  std::string line(const std::string& key, int n) const {
    const auto it = days.find(key);
    if (it == days.end()) return std::string(calendar::kLineWidth, ' ');
    return std::string(calendar::day_line(it->second, n));
  }
  // The appointment lines of every day, "KEY LINE TEXT" trimmed.
  std::vector<std::string> appointments() const {
    std::vector<std::string> out;
    for (const auto& [key, text] : days) {
      for (int n = 1; n <= calendar::kLinesPerDay; ++n) {
        std::string l(calendar::day_line(text, n));
        if (!calendar::is_appointment_line(l)) continue;
        l.erase(l.find_last_not_of(' ') + 1);
        std::string entry = key;
        entry += " " + std::to_string(n) + " ";
        entry += l;
        out.push_back(std::move(entry));
      }
    }
    return out;
  }

  sync::VdirFile* file(const std::string& href) {
    for (sync::VdirFile& f : vdir) {
      if (f.href == href) return &f;
    }
    return nullptr;
  }
  void put(const std::string& href, const std::string& text) {
    if (sync::VdirFile* f = file(href)) {
      f->text = text;
    } else {
      vdir.push_back({href, text});
      std::sort(vdir.begin(), vdir.end(), [](const auto& a, const auto& b) { return a.href < b.href; });
    }
  }
  void remove(const std::string& href) {
    std::erase_if(vdir, [&](const sync::VdirFile& f) { return f.href == href; });
  }

  sync::MergePlan merge(bool allow_deletes = false) {
    sync::MergeInput in;
    in.base = &base;
    in.days = &days;
    in.vdir = &vdir;
    in.window = window;
    in.allow_deletes = allow_deletes;
    in.now = 1798761600;  // 2027-01-01
    in.new_uid = [this] { return "kivo-test-" + std::to_string(++uids); };
    return sync::merge(in);
  }
  // What a cycle does with a plan that did not stop: the vdir's writes and
  // removes, KIVO.DAT's days, then the base.
  void apply_vdir(const sync::MergePlan& plan) {
    for (const sync::VdirFile& w : plan.writes) put(w.href, w.text);
    for (const std::string& href : plan.removes) remove(href);
  }
  void apply_days(const sync::MergePlan& plan) {
    for (const auto& [key, text] : plan.days) days[key] = text;
  }
  void apply(const sync::MergePlan& plan) {
    apply_vdir(plan);
    apply_days(plan);
    base = plan.base;
  }
  sync::MergePlan cycle(bool allow_deletes = false) {
    sync::MergePlan plan = merge(allow_deletes);
    if (plan.stops.empty()) apply(plan);
    return plan;
  }
};

// An event as a phone writes it: floating times unless `start` says
// otherwise, any further lines (a DESCRIPTION, an alarm) before its end.
inline std::string phone_event(const std::string& uid, const std::string& summary, const std::string& start,
                               const std::string& end, const std::string& more = "") {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Phone//EN\r\nBEGIN:VEVENT\r\nUID:" + uid +
         "\r\nDTSTAMP:20270101T120000Z\r\nDTSTART" + start + "\r\nDTEND" + end + "\r\nSUMMARY:" + summary +
         "\r\n" + more + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

}  // namespace kivo::testing
