// KIVOPH.DAT as the sync reads and changes it: every entry by its key, and
// the entries a merge changes stored in one change of the file, so that
// after a crash or a failure either all of them are there or none.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "base/result.h"
#include "phone/phone_record.h"
#include "store/keyed_file.h"

namespace kivo::sync {

// Every record of the open file, by its key.
base::Result<> read_entries(store::KeyedFile& file, std::map<std::string, phone::PhoneRecord>& entries);

// Each key of `changes` given its record, or removed where it has none, in
// one change; `before` is what read_entries gave.
base::Result<> store_entries(store::KeyedFile& file,
                             const std::map<std::string, std::optional<phone::PhoneRecord>>& changes,
                             const std::map<std::string, phone::PhoneRecord>& before);

}  // namespace kivo::sync
