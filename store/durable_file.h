// The file-system calls behind every durable write: syncing a file or a
// directory, removing a file that may not be there, and putting a file in
// place under its name only once its data is on the disk.
//
// The model is the usual one for POSIX file systems: a file's data is
// durable after fsync of the file, its name after fsync of the directory
// that holds it, and rename() replaces a name atomically. Every call here
// retries what EINTR interrupted and reports a failed sync or close, so a
// caller never takes a half-written file for a whole one.
//
// A call that can fail returns a SysResult: done (or its value), or the
// errno of the call that failed.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kivo::store {

using base::SysResult;

// The directory that holds `path` ("." for a bare name).
std::string directory_of(const std::string& path);

// Makes a file's data, or a directory's entries, durable. An empty
// directory name stands for the current directory.
SysResult<> sync_file(const std::string& path);
SysResult<> sync_directory(const std::string& dir);

// Whether anything stands under `path`; a symbolic link counts, dangling
// or not.
bool name_exists(const std::string& path);

// Removes `path`; a name that is not there counts as removed.
SysResult<> remove_if_there(const std::string& path);

// Creates a new empty file with a unique name beside `target`, with the
// mode a newly created file gets (0666 less the umask), and opens it for
// writing.
struct TempFile {
  std::string path;
  int fd = -1;
};
SysResult<TempFile> create_temp_beside(const std::string& target);

// The name of the target a temporary named `name` was made beside by
// create_temp_beside ("KIVO.DAT" for "KIVO.DAT.a1B2c3" or its journal
// "KIVO.DAT.a1B2c3-journal", "-wal", "-shm"), or nothing when `name` is no
// such temporary.
std::optional<std::string_view> temp_target(std::string_view name);

// Removes from `dir` the temporaries (and their journals and logs) whose target name
// `ours` accepts: what a killed program left behind. Only a program that
// holds the folder's lock may do so, since another's would be in use.
// Returns how many were removed.
int remove_stale_temps(const std::string& dir, const std::function<bool(std::string_view target)>& ours);

// Opens `path` only as a plain file, for the names kept beside the data
// files: a symbolic link there is not followed (ELOOP), and a named pipe or
// a device is neither waited on nor written (ENXIO, EINVAL). Gives the
// descriptor.
SysResult<int> open_plain(const std::string& path, int flags, mode_t mode = 0);

// Writes all of `data`.
SysResult<> write_all(int fd, std::string_view data);

// Syncs and closes `fd`; it is closed even when the sync fails.
SysResult<> sync_and_close(int fd);

// Renames `temp` (already synced) to `target` and syncs the directory, so
// the name is durable; a failed rename removes `temp` and leaves `target`
// as it was.
SysResult<> rename_into_place(const std::string& temp, const std::string& target);

// The same for one of a batch of names in one directory: the name is put
// in place, and the caller syncs the directory once after the batch
// (sync_directory), so that a batch of many files costs one sync of its
// folder, not one each. Until then a crash may leave the old name.
SysResult<> rename_into_place_unsynced(const std::string& temp, const std::string& target);

// Writes the bytes of the file at `from` to `out`, in the kernel where the
// file systems allow it (as cp does), else through a buffer.
SysResult<> copy_contents(const std::string& from, int out);

// Copies `from` into `temp`, syncs it and renames it to `to`: `to` is the
// whole copy or what it was before. `temp` is removed after a failure.
SysResult<> copy_into_place(const std::string& from, const std::string& to, const std::string& temp);

// Gives the file at `from` a second name `to` (not yet synced in the
// folder), or, where the file system has no hard links (or `link` is
// false), makes `to` a whole copy by copy_into_place through `temp`.
SysResult<> link_or_copy(const std::string& from, const std::string& to, const std::string& temp,
                         bool link = true);

}  // namespace kivo::store
