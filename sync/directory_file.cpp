// KIVOPH.DAT's entries for the sync; see directory_file.h.
#include "sync/directory_file.h"

#include "exchange/tool_io.h"
#include "folder/data_folder.h"

namespace kivo::sync {

// The map is keyed by the key inside each record, and a second record with the same key would not
// replace the first. After a failure the map holds what was read until then.
base::Result<> read_entries(store::KeyedFile& file, std::map<std::string, phone::PhoneRecord>& entries) {
  entries.clear();
  const store::FileStatus status = file.scan("", [&](const std::string& record) {
    const phone::PhoneRecord entry = phone::PhoneRecord::from_bytes(record);
    entries.emplace(entry.key.str(), entry);
    return true;
  });
  if (status.ok() || status.at_end() || status.key_condition()) return base::Result<>::done();
  return base::Result<>::failed(exchange::open_failure(folder::kDirectoryFileName, status));
}

// `before` decides the operation, so it must still match the file: a key in it is rewritten or
// removed, a key not in it is written new, and a removal of a key it lacks does nothing.
base::Result<> store_entries(store::KeyedFile& file,
                             const std::map<std::string, std::optional<phone::PhoneRecord>>& changes,
                             const std::map<std::string, phone::PhoneRecord>& before) {
  if (changes.empty()) return base::Result<>::done();
  store::FileStatus status = file.begin_changes();
  // The keys that go first, so that nothing meets a key about to be freed.
  for (auto it = changes.begin(); status.ok() && it != changes.end(); ++it) {
    if (!it->second && before.count(it->first) > 0) status = file.remove(it->first);
  }
  // Both loops test the status first, so the first failure ends the work and skips the commit.
  for (auto it = changes.begin(); status.ok() && it != changes.end(); ++it) {
    if (!it->second) continue;
    status =
        before.count(it->first) > 0 ? file.rewrite(it->second->bytes()) : file.write(it->second->bytes());
  }
  if (status.ok()) status = file.commit_changes();
  if (status.ok()) return base::Result<>::done();
  // The change may not be open, as when beginning it failed. `status` is left alone here so that
  // the message tells the first failure.
  if (file.in_changes()) file.abandon_changes();
  return base::Result<>::failed("storing the entries in KIVOPH.DAT failed: " +
                                exchange::open_failure(folder::kDirectoryFileName, status));
}

}  // namespace kivo::sync
