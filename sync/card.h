// One card of the directory's vdir: a file holding one vCard (3.0 from most
// phones, 4.0 as Kivo writes it), and the directory entry it makes.
//
// What the entry shows of a card (EntryForm) is all that counts as a
// change: the locater key (X-KIVO-LOCATER, else the family name of N, else
// the first word of FN), the name (FN), the number (the TEL marked
// preferred, else the first) and the comment (NOTE), each as the directory
// holds it: code page 437 with "?" for a character it lacks, a-z
// upper-cased except in the number, cut to the field. A server's
// reformatting, and any property the entry does not show (the other
// numbers, addresses, e-mails, a photo), changes none of it.
//
// Kivo's edits of a card change only the lines they must: FN, the one TEL
// the entry shows, NOTE and the locater's property; every other line stays
// byte for byte as the server wrote it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "phone/phone_record.h"

namespace kivo::sync {

inline constexpr const char* kCardExtension = ".vcf";

// The fields of an entry, each fitted to its width in code page 437.
struct EntryForm {
  std::string locater;  // 5
  std::string name;     // 30
  std::string number;   // 15
  std::string comment;  // 30
  std::string key() const { return phone::make_key(locater, name); }
  phone::PhoneRecord record() const { return phone::PhoneRecord::make(locater, name, number, comment); }
  static EntryForm of(const phone::PhoneRecord& record);
  bool operator==(const EntryForm&) const = default;
};

struct Card {
  std::string href;
  std::string text;
  std::string uid;        // "" when it has none
  bool usable = false;    // it makes an entry
  std::string why_other;  // "a group", "no name", ...
  std::string copy_of;    // the UID a conflict copy was kept beside; "" for none
  EntryForm form;
};

Card read_card(std::string href, std::string text);

// What an edit in Kivo writes over a card: each field given, in code page
// 437 as the entry holds it; a blank number or comment takes its property
// away.
struct CardEdit {
  std::optional<std::string> name;
  std::optional<std::string> number;
  std::optional<std::string> comment;
  std::optional<std::string> locater;  // written as X-KIVO-LOCATER
  bool empty() const { return !name && !number && !comment && !locater; }
};
std::string edited_card(const std::string& text, const CardEdit& edit);

// A vCard 4.0 of an entry, as kivo-export writes it, with its UID.
std::string new_card(const std::string& uid, const phone::PhoneRecord& entry);

// The card with its UID replaced by `uid` and a line that names the card
// it is a copy of.
std::string as_card_copy(const std::string& text, const std::string& uid, const std::string& copy_of);

// A field compared as the directory shows it: blanks at both ends and the
// case of a-z do not count, so that Kivo's own forms are no change.
bool same_field(std::string_view a, std::string_view b);

// The name of a conflict copy's entry: marked with "*" (then "*2" to "*9"
// when that key is taken too), cut to the field. Nothing past the ninth.
std::optional<std::string> marked_name(std::string_view name, int n);

}  // namespace kivo::sync
