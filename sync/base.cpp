// Kivo's base as a text file; see base.h.
#include "sync/base.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "store/durable_file.h"

namespace kivo::sync {

namespace {

constexpr std::string_view kHeader = "kivo-sync base 1";

std::string encoded(std::string_view field) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(field.size());
  for (const char c : field) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '%') {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool decoded(std::string_view field, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      out += field[i];
      continue;
    }
    if (i + 2 >= field.size()) return false;
    const int a = hex(field[i + 1]), b = hex(field[i + 2]);
    if (a < 0 || b < 0) return false;
    out += static_cast<char>(a * 16 + b);
    i += 2;
  }
  return true;
}

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (true) {
    const std::size_t tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
    if (tab == std::string_view::npos) break;
    at = tab + 1;
  }
  return fields;
}

bool number_of(std::string_view text, int& n) {
  if (text.empty() || text.size() > 6) return false;
  n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return true;
}

}  // namespace

base::Result<> read_base(const std::string& path, Base& base) {
  base = Base();
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::Result<>::failed(path + " cannot be read: " + std::strerror(errno));
  std::string line;
  if (!std::getline(in, line) || line != kHeader)
    return base::Result<>::failed(path + " is not a base of kivo-sync (its first line is not \"" +
                                  std::string(kHeader) + "\")");
  long number = 1;
  while (std::getline(in, line)) {
    ++number;
    const std::vector<std::string_view> f = fields_of(line);
    const auto broken = [&](const std::string& why) {
      std::string words = path;
      words += ": line " + std::to_string(number) + " ";
      words += why;
      return base::Result<>::failed(words);
    };
    if (f[0] == "window" && f.size() == 3) {
      if (!number_of(f[1], base.since) || !number_of(f[2], base.until)) return broken("names no years");
    } else if (f[0] == "completed" && f.size() == 1) {
      base.completed = true;
    } else if (f[0] == "item" && (f.size() == 10 || f.size() == 11)) {
      BaseItem item;
      std::string* const text_fields[] = {
          &item.uid,          &item.href,       &item.key,          nullptr, &item.text, &item.mapped.summary,
          &item.mapped.start, &item.mapped.end, &item.mapped.status};
      for (std::size_t i = 0; i < 9; ++i) {
        if (text_fields[i] == nullptr) continue;
        if (!decoded(f[i + 1], *text_fields[i])) return broken("has a broken %XX");
      }
      if (!number_of(f[4], item.line) || item.line > 96) return broken("names no line of a day");
      if (item.uid.empty()) return broken("names an item without a UID");
      // The line's part of its item, for an occurrence or a day of one.
      if (f.size() == 11 && (!decoded(f[10], item.part) || item.part.empty())) return broken("names no part");
      const std::string id = item.id();
      if (!base.items.emplace(id, std::move(item)).second) return broken("names an item a second time");
    } else {
      return broken("is not one of a base");
    }
  }
  if (in.bad()) return base::Result<>::failed(path + " cannot be read to its end");
  return base::Result<>::done();
}

base::Result<> write_base(const std::string& path, const Base& base) {
  std::string out(kHeader);
  out += '\n';
  if (base.since != 0 || base.until != 0)
    out += "window\t" + std::to_string(base.since) + "\t" + std::to_string(base.until) + "\n";
  if (base.completed) out += "completed\n";
  for (const auto& [uid, item] : base.items) {
    out += "item\t" + encoded(item.uid) + "\t" + encoded(item.href) + "\t" + encoded(item.key) + "\t" +
           std::to_string(item.line) + "\t" + encoded(item.text) + "\t" + encoded(item.mapped.summary) +
           "\t" + encoded(item.mapped.start) + "\t" + encoded(item.mapped.end) + "\t" +
           encoded(item.mapped.status);
    if (!item.part.empty()) out += "\t" + encoded(item.part);
    out += '\n';
  }
  return write_base_text(path, out);
}

base::Result<> write_base_text(const std::string& path, const std::string& text) {
  const store::SysResult<store::TempFile> temp = store::create_temp_beside(path);
  if (!temp) return base::Result<>::failed("cannot write " + path + ": " + temp.cause().words());
  store::SysResult<> written = store::write_all(temp->fd, text);
  const store::SysResult<> closed = store::sync_and_close(temp->fd);
  if (written.ok()) written = closed;
  if (!written) {
    (void)store::remove_if_there(temp->path);
    return base::Result<>::failed("cannot write " + path + ": " + written.cause().words());
  }
  if (const store::SysResult<> renamed = store::rename_into_place(temp->path, path); !renamed)
    return base::Result<>::failed("cannot put " + path + " in place: " + renamed.cause().words());
  return base::Result<>::done();
}

std::string encoded_field(std::string_view field) { return encoded(field); }

bool decoded_field(std::string_view field, std::string& out) { return decoded(field, out); }

std::vector<std::string_view> base_fields(std::string_view line) { return fields_of(line); }

}  // namespace kivo::sync
