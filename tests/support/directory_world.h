// The two sides of the directory's sync in memory, for the merge's tests:
// KIVOPH.DAT's entries, the vdir's cards and the directory's base, a merge
// over them and the plan applied as a cycle applies it, with cards written
// as a phone writes them and entries changed as the directory's screens
// change them.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "phone/phone_record.h"
#include "sync/card.h"
#include "sync/directory_merge.h"
#include "text/fixed_text.h"

namespace kivo::testing {

struct DirectoryWorld {
  sync::DirectoryBase base;
  std::map<std::string, phone::PhoneRecord> entries;
  std::vector<sync::VdirFile> vdir;
  int uids = 0;

  // As the add screen records one: the locater, name and comment upper-cased.
  std::string add(const std::string& locater, const std::string& name, const std::string& number,
                  const std::string& comment) {
    const phone::PhoneRecord r = phone::PhoneRecord::make(phone::upper_case(locater), phone::upper_case(name),
                                                          number, phone::upper_case(comment));
    entries[r.key.str()] = r;
    return r.key.str();
  }
  // As the review screen records a row: a new name moves the entry to its
  // new key, under the same locater. The new key.
  std::string change(const std::string& key, const std::string& name, const std::string& number,
                     const std::string& comment) {
    const phone::PhoneRecord was = entries.at(text::fit(key, phone::kKeyWidth));
    entries.erase(was.key.str());
    const phone::PhoneRecord now = phone::PhoneRecord::make(
        was.locater(), phone::upper_case(name), phone::upper_case(number), phone::upper_case(comment));
    entries[now.key.str()] = now;
    return now.key.str();
  }
  void erase(const std::string& key) { entries.erase(text::fit(key, phone::kKeyWidth)); }

  // Every entry, "KEY|NAME|NUMBER|COMMENT", each trimmed.
  std::vector<std::string> shown() const {
    std::vector<std::string> out;
    for (const auto& [key, r] : entries) {
      out.push_back(std::string(text::trim_right(key)) + "|" + std::string(r.name.trimmed()) + "|" +
                    std::string(r.number.trimmed()) + "|" + std::string(r.comment.trimmed()));
    }
    return out;
  }
  // Every card as an entry would show it, "LOCATER|NAME|NUMBER|COMMENT", sorted.
  std::vector<std::string> cards() const {
    std::vector<std::string> out;
    for (const sync::VdirFile& f : vdir) {
      const sync::Card c = sync::read_card(f.href, f.text);
      out.push_back(std::string(text::trim_right(c.form.locater)) + "|" +
                    std::string(text::trim_right(c.form.name)) + "|" +
                    std::string(text::trim_right(c.form.number)) + "|" +
                    std::string(text::trim_right(c.form.comment)));
    }
    std::sort(out.begin(), out.end());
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

  sync::DirectoryPlan merge(bool allow_deletes = false) {
    sync::DirectoryInput in;
    in.base = &base;
    in.entries = &entries;
    in.vdir = &vdir;
    in.allow_deletes = allow_deletes;
    in.new_uid = [this] { return "kivo-test-" + std::to_string(++uids); };
    return sync::merge_directory(in);
  }
  void apply_vdir(const sync::DirectoryPlan& plan) {
    for (const sync::VdirFile& w : plan.writes) put(w.href, w.text);
    for (const std::string& href : plan.removes) remove(href);
  }
  void apply_entries(const sync::DirectoryPlan& plan) {
    for (const auto& [key, record] : plan.entries) {
      if (record) {
        entries[key] = *record;
      } else {
        entries.erase(key);
      }
    }
  }
  void apply(const sync::DirectoryPlan& plan) {
    apply_vdir(plan);
    apply_entries(plan);
    base = plan.base;
  }
  sync::DirectoryPlan cycle(bool allow_deletes = false) {
    sync::DirectoryPlan plan = merge(allow_deletes);
    if (plan.stops.empty()) apply(plan);
    return plan;
  }
};

// A card as a phone writes it: vCard 3.0, CRLF, the given lines between
// its UID and its end.
inline std::string phone_card(const std::string& uid, const std::string& lines) {
  return "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Phone//EN\r\nUID:" + uid + "\r\n" + lines + "END:VCARD\r\n";
}

}  // namespace kivo::testing
