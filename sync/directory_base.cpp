// The directory's base as a text file; see directory_base.h.
#include "sync/directory_base.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "sync/base.h"
#include "text/fixed_text.h"

namespace kivo::sync {

namespace {

// The reader compares the whole first line with this text, so changing any character of it makes
// every base already written unreadable.
constexpr std::string_view kHeader = "kivo-sync directory base 1";
// The reader's and the writer's lists name the same ten fields in the same order; a new field goes
// into both and raises this count.
constexpr std::size_t kFields = 11;  // "entry" and ten fields

}  // namespace

// The base is emptied first and filled as the lines are read, so after a failure it holds the
// cards before the broken line and is no basis for a merge.
base::Result<> read_directory_base(const std::string& path, DirectoryBase& base) {
  base = DirectoryBase();
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::Result<>::failed(path + " cannot be read: " + std::strerror(errno));
  std::string line;
  if (!std::getline(in, line) || line != kHeader)
    return base::Result<>::failed(path + " is not a directory's base of kivo-sync (its first line is not \"" +
                                  std::string(kHeader) + "\")");
  long number = 1;
  while (std::getline(in, line)) {
    ++number;
    const std::vector<std::string_view> f = base_fields(line);
    const auto broken = [&](const std::string& why) {
      return base::Result<>::failed(path + ": line " + std::to_string(number) + " " + why);
    };
    if (f[0] == "completed" && f.size() == 1) {
      base.completed = true;
      continue;
    }
    if (f[0] != "entry" || f.size() != kFields) return broken("is not one of a directory's base");
    EntryBaseItem item;
    // The order is that of the line, with "entry" itself skipped: i = 0 decodes f[1] into the UID
    // and i = 9 decodes f[10] into the mapped comment. The null pointer ends the loop.
    std::string* const fields[] = {
        &item.uid,     &item.href,           &item.key,         &item.name,          &item.number,
        &item.comment, &item.mapped.locater, &item.mapped.name, &item.mapped.number, &item.mapped.comment,
        nullptr};
    for (std::size_t i = 0; fields[i] != nullptr; ++i) {
      if (!decoded_field(f[i + 1], *fields[i])) return broken("has a broken %XX");
    }
    if (item.uid.empty()) return broken("names a card without a UID");
    // An empty key is allowed, as it marks a card that has no place in KIVOPH.DAT yet.
    if (!item.key.empty() && item.key.size() != phone::kKeyWidth) return broken("names no key of an entry");
    // The map's key is a copy because the item is moved from in the same call.
    const std::string uid = item.uid;
    if (!base.items.emplace(uid, std::move(item)).second) return broken("names a UID a second time");
  }
  // A read error ends the loop just as the end of the file does; only this check keeps a partly
  // read base from passing as whole.
  if (in.bad()) return base::Result<>::failed(path + " cannot be read to its end");
  return base::Result<>::done();
}

base::Result<> write_directory_base(const std::string& path, const DirectoryBase& base) {
  std::string out(kHeader);
  out += '\n';
  if (base.completed) out += "completed\n";
  for (const auto& [uid, item] : base.items) {
    out += "entry";
    for (const std::string* field :
         {&item.uid, &item.href, &item.key, &item.name, &item.number, &item.comment, &item.mapped.locater,
          &item.mapped.name, &item.mapped.number, &item.mapped.comment}) {
      out += '\t';
      out += encoded_field(*field);
    }
    out += '\n';
  }
  return write_base_text(path, out);
}

}  // namespace kivo::sync
