// The tests' hand on KIVOPH.DAT's entries, for the sync's tests that drive
// the real programs: as the directory's screens would, it adds an entry,
// changes one's fields (a new name moves it to its new key, as the review
// screen does), or deletes one; and it lists every entry.
//
//   kivo_phones FOLDER add LOCATER NAME NUMBER COMMENT
//   kivo_phones FOLDER change KEY NAME NUMBER COMMENT
//   kivo_phones FOLDER delete KEY
//   kivo_phones FOLDER dump         (KEY|NAME|NUMBER|COMMENT, trimmed, one a line)
#include <cstdio>
#include <string>

#include "folder/data_folder.h"
#include "phone/phone_file.h"
#include "phone/phone_record.h"
#include "text/fixed_text.h"

int main(int argc, char** argv) {
  using namespace kivo;
  if (argc < 3) return 2;
  phone::PhoneFile file(folder::path_in(argv[1], folder::kDirectoryFileName));
  if (!file.open().ok()) {
    std::fprintf(stderr, "kivo_phones: cannot open KIVOPH.DAT\n");
    return 1;
  }
  const std::string command = argv[2];
  const auto up = [](const char* text) { return phone::upper_case(text); };
  int status = 2;
  if (command == "add" && argc == 7) {
    status =
        file.write(phone::PhoneRecord::make(up(argv[3]), up(argv[4]), argv[5], up(argv[6]))).ok() ? 0 : 1;
  } else if (command == "change" && argc == 7) {
    const phone::PhoneRecord found = file.find_at_or_after(argv[3]);
    if (found.key.str() != text::fit(argv[3], phone::kKeyWidth)) {
      std::fprintf(stderr, "kivo_phones: no entry %s\n", argv[3]);
      return 1;
    }
    const phone::PhoneRecord changed =
        phone::PhoneRecord::make(found.locater(), up(argv[4]), argv[5], up(argv[6]));
    status =
        (changed.key == found.key ? file.rewrite(changed) : file.move(found.key.str(), changed)).ok() ? 0 : 1;
  } else if (command == "delete" && argc == 4) {
    status = file.remove(text::fit(argv[3], phone::kKeyWidth)).ok() ? 0 : 1;
  } else if (command == "dump") {
    for (phone::PhoneRecord r = file.find_at_or_after(""); r.found(); r = file.read_next()) {
      std::printf("%s|%s|%s|%s\n", std::string(text::trim_right(r.key.str())).c_str(),
                  std::string(text::trim_right(r.name.str())).c_str(),
                  std::string(text::trim_right(r.number.str())).c_str(),
                  std::string(text::trim_right(r.comment.str())).c_str());
    }
    status = 0;
  }
  if (!file.close().ok()) return 1;
  return status;
}
