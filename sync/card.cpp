// Reading a card of the vdir and writing Kivo's edits into it; see card.h.
#include "sync/card.h"

#include <cctype>
#include <vector>

#include "exchange/day_entries.h"
#include "exchange/vcard.h"
#include "sync/ical_text.h"
#include "sync/item.h"
#include "text/cp437.h"
#include "text/fixed_text.h"

namespace kivo::sync {

namespace {

// The property's name without its group ("ITEM1.TEL" is a TEL).
std::string_view bare_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

std::string param_name(std::string_view param) {
  const std::size_t equals = param.find('=');
  return upper_ascii(equals == std::string_view::npos ? std::string_view() : param.substr(0, equals));
}

// The values of a parameter, its quotes taken off and split at commas.
std::vector<std::string> param_values(std::string_view param) {
  const std::size_t equals = param.find('=');
  std::string_view value = equals == std::string_view::npos ? param : param.substr(equals + 1);
  std::vector<std::string> out;
  std::string one;
  for (const char c : value) {
    if (c == '"') continue;
    if (c == ',') {
      out.push_back(upper_ascii(one));
      one.clear();
      continue;
    }
    one += c;
  }
  out.push_back(upper_ascii(one));
  return out;
}

// How preferred a TEL is: its PREF (1 the most), 1 for a TYPE of "pref"
// (vCard 3.0), or nothing.
std::optional<int> preference(std::string_view params) {
  std::optional<int> rank;
  for (const std::string& p : params_of(params)) {
    const std::string name = param_name(p);
    if (name == "PREF") {
      int n = 0;
      const std::string value = param_values(p).front();
      for (const char c : value) {
        if (c < '0' || c > '9') break;
        n = std::min(n * 10 + (c - '0'), 1000);
      }
      rank = std::min(rank.value_or(1000), n > 0 ? n : 1);
    } else if (name == "TYPE" || name.empty()) {  // a bare "PREF" of vCard 2.1 too
      for (const std::string& v : param_values(p)) {
        if (v == "PREF") rank = 1;
      }
    }
  }
  return rank;
}

// The lines of the card's own properties: those of its first BEGIN:VCARD
// at the top, not of a card nested in it.
struct Layout {
  std::vector<ContentLine> lines;
  std::size_t begin = std::string::npos;  // the BEGIN:VCARD line
  std::size_t end = std::string::npos;    // its END:VCARD line
  std::vector<std::size_t> own;           // the lines of its properties
  bool more_cards = false;

  explicit Layout(std::string_view text) : lines(content_lines(text)) {
    int depth = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const ContentLine& l = lines[i];
      const std::string_view name = bare_name(l.name);
      if (name == "BEGIN" && upper_ascii(l.value) == "VCARD") {
        if (depth == 0 && begin != std::string::npos) more_cards = true;
        if (depth == 0 && begin == std::string::npos) begin = i;
        ++depth;
        continue;
      }
      if (name == "END" && upper_ascii(l.value) == "VCARD" && depth > 0) {
        --depth;
        if (depth == 0 && end == std::string::npos && begin != std::string::npos) end = i;
        continue;
      }
      if (depth == 1 && end == std::string::npos && begin != std::string::npos && !l.name.empty())
        own.push_back(i);
    }
  }
  bool found() const { return begin != std::string::npos && end != std::string::npos; }

  // The first of the card's own lines named `name`.
  std::optional<std::size_t> first(std::string_view name) const {
    for (const std::size_t i : own) {
      if (bare_name(lines[i].name) == name) return i;
    }
    return std::nullopt;
  }
  // The TEL the entry shows: the most preferred, else the first.
  std::optional<std::size_t> shown_tel() const {
    std::optional<std::size_t> first_tel;
    std::optional<std::size_t> best;
    int best_rank = 0;
    for (const std::size_t i : own) {
      if (bare_name(lines[i].name) != "TEL") continue;
      if (!first_tel) first_tel = i;
      const std::optional<int> rank = preference(lines[i].params);
      if (rank && (!best || *rank < best_rank)) {
        best = i;
        best_rank = *rank;
      }
    }
    return best ? best : first_tel;
  }
};

// A text value as one line of text: unescaped, each control character a
// space, blanks at both ends taken away.
std::string text_of(std::string_view value) {
  std::string out = unescaped(value);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return exchange::trim_spaces(out);
}

// The number of a TEL: a "tel:" URI gives what follows its scheme.
std::string number_of(std::string_view value) {
  std::string number = text_of(value);
  if (number.size() >= 4 && upper_ascii(number.substr(0, 4)) == "TEL:") number.erase(0, 4);
  return exchange::trim_spaces(number);
}

// The first value of a structured value's first component (N's family
// name: "Jones,Smith;Bob" gives "Jones").
std::string first_component(std::string_view value) {
  std::string raw;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      raw += value[i];
      raw += value[++i];
      continue;
    }
    if (value[i] == ';' || value[i] == ',') break;
    raw += value[i];
  }
  return text_of(raw);
}

std::string first_word(std::string_view text) {
  const std::size_t space = text.find(' ');
  return std::string(text.substr(0, space));
}

std::string cp437(std::string_view utf8) { return text::cp437_from_utf8(utf8, '?'); }

// A field as the card is to hold it: UTF-8, its padding gone.
std::string card_value(std::string_view cp437_field) {
  return exchange::trim_spaces(text::utf8_from_cp437(cp437_field));
}

std::string without_value_type(std::string_view params, bool& was_uri) {
  std::string out;
  was_uri = false;
  for (const std::string& p : params_of(params)) {
    if (param_name(p) == "VALUE") {
      was_uri = was_uri || param_values(p).front() == "URI";
      continue;
    }
    out += ";" + p;
  }
  return out;
}

}  // namespace

EntryForm EntryForm::of(const phone::PhoneRecord& record) {
  return {record.locater(), record.name.str(), record.number.str(), record.comment.str()};
}

Card read_card(std::string href, std::string text) {
  Card card;
  card.href = std::move(href);
  card.text = std::move(text);
  const Layout layout(card.text);
  if (!layout.found()) {
    card.why_other = "holds no card";
    return card;
  }
  const auto value = [&](std::string_view name) -> std::optional<std::string> {
    const std::optional<std::size_t> i = layout.first(name);
    if (!i) return std::nullopt;
    return layout.lines[*i].value;
  };
  card.uid = text_of(value("UID").value_or(""));
  card.copy_of = text_of(value(kCopyOfProperty).value_or(""));
  const std::string kind =
      upper_ascii(text_of(value("KIND").value_or(value("X-ADDRESSBOOKSERVER-KIND").value_or(""))));
  const std::string name = text_of(value("FN").value_or(""));
  if (layout.more_cards) {
    card.why_other = "holds more than one card";
  } else if (!kind.empty() && kind != "INDIVIDUAL" && kind != "ORG") {
    card.why_other =
        "is a " + text_of(value("KIND").value_or(value("X-ADDRESSBOOKSERVER-KIND").value_or("")));
  } else if (name.empty()) {
    card.why_other = "has no name";
  } else {
    card.usable = true;
  }
  // The locater key as Kivo wrote it keeps its leading blanks.
  std::string locater;
  if (const auto kept = value(exchange::kLocaterProperty)) {
    locater = unescaped(*kept);
    for (char& c : locater) {
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    locater = std::string(text::trim_right(locater));
  }
  if (text::is_blank(locater)) locater = first_component(value("N").value_or(""));
  if (text::is_blank(locater)) locater = first_word(name);
  card.form.locater = text::fit(phone::upper_case(cp437(locater)), phone::kLocaterWidth);
  card.form.name = text::fit(phone::upper_case(cp437(name)), phone::kNameWidth);
  const std::optional<std::size_t> tel = layout.shown_tel();
  card.form.number = text::fit(cp437(tel ? number_of(layout.lines[*tel].value) : ""), phone::kNumberWidth);
  card.form.comment =
      text::fit(phone::upper_case(cp437(text_of(value("NOTE").value_or("")))), phone::kCommentWidth);
  return card;
}

std::string edited_card(const std::string& text, const CardEdit& edit) {
  Layout layout(text);
  if (!layout.found()) return text;
  std::vector<ContentLine>& lines = layout.lines;
  std::vector<ContentLine> added;
  std::vector<bool> removed(lines.size(), false);
  // Replaces the line at `at`, or adds one before END:VCARD; a blank value
  // takes the line away.
  const auto put = [&](std::optional<std::size_t> at, const std::string& name, const std::string& params,
                       const std::string& value) {
    if (at && value.empty()) {
      removed[*at] = true;
    } else if (at) {
      lines[*at] = make_line(lines[*at].name, params, escaped(value));
    } else if (!value.empty()) {
      added.push_back(make_line(name, params, escaped(value)));
    }
  };
  if (edit.name) {
    const auto at = layout.first("FN");
    put(at, "FN", at ? lines[*at].params : "", card_value(*edit.name));
  }
  if (edit.number) {
    const auto at = layout.shown_tel();
    bool was_uri = false;
    std::string params = at ? without_value_type(lines[*at].params, was_uri) : ";VALUE=text;TYPE=home";
    if (was_uri) params += ";VALUE=text";
    put(at, "TEL", params, card_value(*edit.number));
  }
  if (edit.comment) {
    const auto at = layout.first("NOTE");
    put(at, "NOTE", at ? lines[*at].params : "", card_value(*edit.comment));
  }
  if (edit.locater) {
    const auto at = layout.first(exchange::kLocaterProperty);
    std::string locater = text::utf8_from_cp437(*edit.locater);
    locater.erase(locater.find_last_not_of(' ') + 1);
    put(at, exchange::kLocaterProperty, "", locater);
  }
  std::vector<ContentLine> out;
  out.reserve(lines.size() + added.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == layout.end) {
      for (ContentLine& a : added) out.push_back(std::move(a));
    }
    if (!removed[i]) out.push_back(std::move(lines[i]));
  }
  return joined(out);
}

std::string new_card(const std::string& uid, const phone::PhoneRecord& entry) {
  std::string text = exchange::vcards_from_records({entry});
  const std::string version = "VERSION:4.0\r\n";
  const std::size_t at = text.find(version);
  text.insert(at == std::string::npos ? 0 : at + version.size(),
              exchange::fold_content_line("UID:" + escaped(uid)));
  return text;
}

std::string as_card_copy(const std::string& text, const std::string& uid, const std::string& copy_of) {
  Layout layout(text);
  if (!layout.found()) return text;
  std::vector<ContentLine> out;
  const std::optional<std::size_t> at = layout.first("UID");
  const std::size_t mark_after = at ? *at : layout.begin;
  for (std::size_t i = 0; i < layout.lines.size(); ++i) {
    if (at && i == *at) {
      out.push_back(make_line("UID", "", escaped(uid)));
    } else {
      out.push_back(std::move(layout.lines[i]));
    }
    if (i == mark_after) {
      if (!at) out.push_back(make_line("UID", "", escaped(uid)));
      out.push_back(make_line(kCopyOfProperty, "", escaped(copy_of)));
    }
  }
  return joined(out);
}

bool same_field(std::string_view a, std::string_view b) {
  return phone::upper_case(exchange::trim_spaces(a)) == phone::upper_case(exchange::trim_spaces(b));
}

std::optional<std::string> marked_name(std::string_view name, int n) {
  if (n < 1 || n > 9) return std::nullopt;
  std::string mark = n == 1 ? "*" : "*" + std::to_string(n);
  return text::fit(mark + exchange::trim_spaces(name), phone::kNameWidth);
}

}  // namespace kivo::sync
