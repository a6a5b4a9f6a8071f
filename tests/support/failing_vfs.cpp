// The failing VFS; see failing_vfs.h.
//
// Each file SQLite opens is the real VFS's file preceded by our own small
// header, whose methods count the calls and pass them on.
#include "tests/support/failing_vfs.h"

#include <sqlite3.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace kivo::testing {

// Puts a shim between SQLite and its default VFS, so that a test can make a chosen write, sync or
// truncate fail, or reads picked by a callback. The constructor registers the shim as the default,
// and files opened from then on get methods that consult the shared state and then call the real
// file. Arming a failure resets the counts, and the test reads the counts and the failed flag
// afterwards. Database connections must be closed before the object goes, since they still point
// to its VFS.
struct FailingVfs::State {
  sqlite3_vfs vfs{};
  sqlite3_vfs* real = nullptr;
  // One count for each Op, indexed by its numeric value.
  std::array<int, 3> calls{};
  Op fail_op = Op::Write;
  int fail_n = 0;  // 0: nothing fails
  bool failed = false;
  ReadFailure fail_read;

  // Whether this call of `op` is the one to fail.
  bool take(Op op) {
    // Counted before the test, so calls are also counted while nothing is armed. With fail_n = 3
    // the third call fails and the fourth passes again, as the numbers must be equal.
    const int n = ++calls[static_cast<std::size_t>(op)];
    if (fail_n == 0 || op != fail_op || n != fail_n) return false;
    failed = true;
    return true;
  }
};

namespace {

FailingVfs::State* g_state = nullptr;  // SQLite's callbacks reach nothing else

// SQLite allocates this, szOsFile bytes of it, and hands it back as a sqlite3_file pointer. The
// cast back works only while base is the first member.
struct ShimFile {
  sqlite3_file base;  // first: SQLite sees this
  sqlite3_file* real;
  char* name;  // as SQLite passed it to open, which it keeps until close
};

sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<ShimFile*>(f)->real; }

extern "C" {

// Frees the real file allocated in shim_open, even when its close reports an error. The shim
// itself is SQLite's memory and is not freed here.
int shim_close(sqlite3_file* f) {
  sqlite3_file* real = real_of(f);
  const int rc = real->pMethods != nullptr ? real->pMethods->xClose(real) : SQLITE_OK;
  sqlite3_free(real);
  return rc;
}
int shim_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
  const char* name = reinterpret_cast<ShimFile*>(f)->name;
  // Unlike the counted operations, this asks the callback at every read, so it can fail many in a
  // row, and it does not set the failed flag. A file opened without a name, as SQLite's temporary
  // files are, is passed as "".
  if (g_state != nullptr && g_state->fail_read && g_state->fail_read(name != nullptr ? name : "", off)) {
    return SQLITE_IOERR_READ;
  }
  return real_of(f)->pMethods->xRead(real_of(f), buf, n, off);
}
int shim_write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
  // The failure is returned before the real file is touched, so none of this write reaches it.
  if (g_state != nullptr && g_state->take(FailingVfs::Op::Write)) return SQLITE_IOERR_WRITE;
  return real_of(f)->pMethods->xWrite(real_of(f), buf, n, off);
}
int shim_truncate(sqlite3_file* f, sqlite3_int64 size) {
  if (g_state != nullptr && g_state->take(FailingVfs::Op::Truncate)) return SQLITE_IOERR_TRUNCATE;
  return real_of(f)->pMethods->xTruncate(real_of(f), size);
}
int shim_sync(sqlite3_file* f, int flags) {
  if (g_state != nullptr && g_state->take(FailingVfs::Op::Sync)) return SQLITE_IOERR_FSYNC;
  return real_of(f)->pMethods->xSync(real_of(f), flags);
}
int shim_size(sqlite3_file* f, sqlite3_int64* size) {
  return real_of(f)->pMethods->xFileSize(real_of(f), size);
}
int shim_lock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xLock(real_of(f), level); }
int shim_unlock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xUnlock(real_of(f), level); }
int shim_check_lock(sqlite3_file* f, int* out) {
  return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
}
int shim_control(sqlite3_file* f, int op, void* arg) {
  return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
}
int shim_sector(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
int shim_device(sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); }

// Version 1 methods only: no shared memory and no memory mapping, so that
// every page goes through xWrite.
const sqlite3_io_methods kMethods = {
    1,         shim_close,  shim_read,       shim_write,   shim_truncate, shim_sync,   shim_size,
    shim_lock, shim_unlock, shim_check_lock, shim_control, shim_sector,   shim_device, nullptr,
    nullptr,   nullptr,     nullptr,         nullptr,      nullptr,
};

// Opens the real file in memory of its own and links it to the shim.
int shim_open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  sqlite3_vfs* real_vfs = static_cast<FailingVfs::State*>(vfs->pAppData)->real;
  auto* shim = reinterpret_cast<ShimFile*>(file);
  // SQLite calls xClose after a failed open if pMethods is set. It stays null until all has
  // succeeded, so the error paths here must clean up themselves.
  shim->base.pMethods = nullptr;
  shim->name = const_cast<char*>(name);
  shim->real = static_cast<sqlite3_file*>(sqlite3_malloc(real_vfs->szOsFile));
  if (shim->real == nullptr) return SQLITE_NOMEM;
  // Zeroed so that a null pMethods after a failed xOpen means there is nothing to close.
  std::memset(shim->real, 0, static_cast<std::size_t>(real_vfs->szOsFile));
  const int rc = real_vfs->xOpen(real_vfs, name, shim->real, flags, out_flags);
  if (rc != SQLITE_OK) {
    // A VFS may set pMethods even when its open fails, and the file must then still be closed.
    if (shim->real->pMethods != nullptr) shim->real->pMethods->xClose(shim->real);
    sqlite3_free(shim->real);
    return rc;
  }
  shim->base.pMethods = &kMethods;
  return SQLITE_OK;
}

// The real VFS must be passed its own pointer, not the shim's, because its methods may look up
// their own data through it.
sqlite3_vfs* real_vfs_of(sqlite3_vfs* vfs) { return static_cast<FailingVfs::State*>(vfs->pAppData)->real; }
int shim_delete(sqlite3_vfs* vfs, const char* name, int sync_dir) {
  return real_vfs_of(vfs)->xDelete(real_vfs_of(vfs), name, sync_dir);
}
int shim_access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  return real_vfs_of(vfs)->xAccess(real_vfs_of(vfs), name, flags, out);
}
int shim_full_path(sqlite3_vfs* vfs, const char* name, int n, char* out) {
  return real_vfs_of(vfs)->xFullPathname(real_vfs_of(vfs), name, n, out);
}
int shim_randomness(sqlite3_vfs* vfs, int n, char* out) {
  return real_vfs_of(vfs)->xRandomness(real_vfs_of(vfs), n, out);
}
int shim_sleep(sqlite3_vfs* vfs, int micros) { return real_vfs_of(vfs)->xSleep(real_vfs_of(vfs), micros); }
int shim_time(sqlite3_vfs* vfs, double* out) { return real_vfs_of(vfs)->xCurrentTime(real_vfs_of(vfs), out); }
int shim_last_error(sqlite3_vfs* vfs, int n, char* out) {
  return real_vfs_of(vfs)->xGetLastError(real_vfs_of(vfs), n, out);
}

}  // extern "C"

}  // namespace

FailingVfs::FailingVfs() : state_(std::make_unique<State>()) {
  // Throws before anything is registered, so the instance already in use keeps working.
  if (g_state != nullptr) throw std::logic_error("one FailingVfs at a time");
  // Null asks for the current default. This has to come before the shim is registered, or it could
  // find itself.
  state_->real = sqlite3_vfs_find(nullptr);
  sqlite3_vfs& v = state_->vfs;
  v.iVersion = 1;
  // Covers the shim alone, as the real file is allocated apart from it.
  v.szOsFile = static_cast<int>(sizeof(ShimFile));
  v.mxPathname = state_->real->mxPathname;
  v.zName = "kivo-failing";
  v.pAppData = state_.get();
  v.xOpen = shim_open;
  v.xDelete = shim_delete;
  v.xAccess = shim_access;
  v.xFullPathname = shim_full_path;
  v.xRandomness = shim_randomness;
  v.xSleep = shim_sleep;
  v.xCurrentTime = shim_time;
  v.xGetLastError = shim_last_error;
  g_state = state_.get();
  // The 1 makes this the default, so code that opens a database without naming a VFS comes through
  // here unchanged.
  sqlite3_vfs_register(&v, 1);
}

FailingVfs::~FailingVfs() {
  // The former default is put back first, then the shim is taken off SQLite's list before its
  // memory is freed with state_.
  sqlite3_vfs_register(state_->real, 1);
  sqlite3_vfs_unregister(&state_->vfs);
  g_state = nullptr;
}

// Counting starts afresh here, so n is relative to this call. With n = 0 nothing fails but calls
// are still counted: a first run can show how many syncs there are, and later runs can fail each
// in turn. The read callback is left as it was.
void FailingVfs::fail_at(Op op, int n) {
  state_->calls = {};
  state_->fail_op = op;
  state_->fail_n = n;
  state_->failed = false;
}

// Counts since the last fail_at, including the call that was made to fail.
int FailingVfs::calls(Op op) const { return state_->calls[static_cast<std::size_t>(op)]; }
bool FailingVfs::failed() const { return state_->failed; }
// Stays in force until replaced; an empty function turns it off.
void FailingVfs::fail_reads(ReadFailure when) { state_->fail_read = std::move(when); }

}  // namespace kivo::testing
