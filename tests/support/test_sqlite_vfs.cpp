#include "support/test_sqlite_vfs.h"

#include <sqlite3.h>

#include <atomic>
#include <cstddef>
#include <mutex>

#include "platform/common/sqlite_db.h"
#include "support/fault_seam.h"
#include "support/test_env.h"

namespace svtest {

namespace {

sqlite3_vfs g_vfs;
sqlite3_vfs* g_inner = nullptr;
TestEnv* g_env = nullptr;
std::atomic<bool> g_skipSleeps{false};

// What SQLite holds for an open file: its handle, then the default layer's
// file, which does the work.
struct TestFile {
  sqlite3_file base;
  sqlite3_file* inner;
};
constexpr std::size_t kInnerOffset = (sizeof(TestFile) + 7) & ~std::size_t{7};

sqlite3_file* Inner(sqlite3_file* file) { return reinterpret_cast<TestFile*>(file)->inner; }

// Temporary files have no name: SQLite places them itself.
bool Refused(const char* name) { return name != nullptr && g_env->Refusal(name) != 0; }

// A busy code fails lock requests only; every other code fails I/O.
bool BusyArmed() { return (g_env->ArmedCode() & 0xff) == SQLITE_BUSY; }

// SQLITE_OK, or the code this I/O step fails with; `ioerr` is the step's
// own form of SQLITE_IOERR.
int IoFault(int ioerr) {
  if (BusyArmed()) return SQLITE_OK;
  const int code = g_env->Failure(FaultSeam::OpDatabase);
  return code == SQLITE_IOERR ? ioerr : code;
}

// SQLITE_OK, or the busy code a lock request fails with.
int LockFault() { return BusyArmed() ? g_env->Failure(FaultSeam::OpDatabase) : SQLITE_OK; }

// --- the file's methods: a check where one belongs, then the inner file's ---

int Close(sqlite3_file* file) {
  sqlite3_file* inner = Inner(file);
  return inner->pMethods->xClose(inner);
}

int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  if (const int rc = IoFault(SQLITE_IOERR_READ)) return rc;
  sqlite3_file* inner = Inner(file);
  return inner->pMethods->xRead(inner, buffer, amount, offset);
}

int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  if (const int rc = IoFault(SQLITE_IOERR_WRITE)) return rc;
  sqlite3_file* inner = Inner(file);
  return inner->pMethods->xWrite(inner, buffer, amount, offset);
}

int Truncate(sqlite3_file* file, sqlite3_int64 size) {
  if (const int rc = IoFault(SQLITE_IOERR_TRUNCATE)) return rc;
  sqlite3_file* inner = Inner(file);
  return inner->pMethods->xTruncate(inner, size);
}

int Sync(sqlite3_file* file, int flags) {
  if (const int rc = IoFault(SQLITE_IOERR_FSYNC)) return rc;
  sqlite3_file* inner = Inner(file);
  return inner->pMethods->xSync(inner, flags);
}

int FileSize(sqlite3_file* file, sqlite3_int64* size) {
  sqlite3_file* inner = Inner(file);
  return inner->pMethods->xFileSize(inner, size);
}

int Lock(sqlite3_file* file, int level) {
  if (const int rc = LockFault()) return rc;
  sqlite3_file* inner = Inner(file);
  return inner->pMethods->xLock(inner, level);
}

int Unlock(sqlite3_file* file, int level) {
  sqlite3_file* inner = Inner(file);
  return inner->pMethods->xUnlock(inner, level);
}

int CheckReservedLock(sqlite3_file* file, int* held) {
  sqlite3_file* inner = Inner(file);
  return inner->pMethods->xCheckReservedLock(inner, held);
}

int FileControl(sqlite3_file* file, int op, void* arg) {
  sqlite3_file* inner = Inner(file);
  return inner->pMethods->xFileControl(inner, op, arg);
}

int SectorSize(sqlite3_file* file) {
  sqlite3_file* inner = Inner(file);
  return inner->pMethods->xSectorSize(inner);
}

int DeviceCharacteristics(sqlite3_file* file) {
  sqlite3_file* inner = Inner(file);
  return inner->pMethods->xDeviceCharacteristics(inner);
}

int ShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** mapped) {
  sqlite3_file* inner = Inner(file);
  return inner->pMethods->xShmMap(inner, region, size, extend, mapped);
}

// In write-ahead-log mode the write lock, the checkpoint's and the readers'
// marks are exclusive locks of the log's shared index, not of the database
// file. A shared one conflicts only with those, held for an instant, so it
// is no step that another connection keeps busy.
int ShmLock(sqlite3_file* file, int offset, int count, int flags) {
  const int exclusive = SQLITE_SHM_LOCK | SQLITE_SHM_EXCLUSIVE;
  if ((flags & exclusive) == exclusive) {
    if (const int rc = LockFault()) return rc;
  }
  sqlite3_file* inner = Inner(file);
  return inner->pMethods->xShmLock(inner, offset, count, flags);
}

void ShmBarrier(sqlite3_file* file) {
  sqlite3_file* inner = Inner(file);
  inner->pMethods->xShmBarrier(inner);
}

int ShmUnmap(sqlite3_file* file, int deleteFlag) {
  sqlite3_file* inner = Inner(file);
  return inner->pMethods->xShmUnmap(inner, deleteFlag);
}

int Fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** pages) {
  sqlite3_file* inner = Inner(file);
  return inner->pMethods->xFetch(inner, offset, amount, pages);
}

int Unfetch(sqlite3_file* file, sqlite3_int64 offset, void* pages) {
  sqlite3_file* inner = Inner(file);
  return inner->pMethods->xUnfetch(inner, offset, pages);
}

sqlite3_io_methods MethodsOfVersion(int version) {
  sqlite3_io_methods m{};
  m.iVersion = version;
  m.xClose = &Close;
  m.xRead = &Read;
  m.xWrite = &Write;
  m.xTruncate = &Truncate;
  m.xSync = &Sync;
  m.xFileSize = &FileSize;
  m.xLock = &Lock;
  m.xUnlock = &Unlock;
  m.xCheckReservedLock = &CheckReservedLock;
  m.xFileControl = &FileControl;
  m.xSectorSize = &SectorSize;
  m.xDeviceCharacteristics = &DeviceCharacteristics;
  m.xShmMap = &ShmMap;
  m.xShmLock = &ShmLock;
  m.xShmBarrier = &ShmBarrier;
  m.xShmUnmap = &ShmUnmap;
  m.xFetch = &Fetch;
  m.xUnfetch = &Unfetch;
  return m;
}

// A file offers what its inner file offers (shared memory from version 2
// on, memory mapping from 3), no more.
const sqlite3_io_methods* MethodsLike(const sqlite3_io_methods* inner) {
  static const sqlite3_io_methods kVersions[] = {MethodsOfVersion(1), MethodsOfVersion(2), MethodsOfVersion(3)};
  const int version = inner->iVersion < 1 ? 1 : (inner->iVersion > 3 ? 3 : inner->iVersion);
  return &kVersions[version - 1];
}

// --- the layer's own methods ---------------------------------------------

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  file->pMethods = nullptr;
  if (Refused(name)) return SQLITE_CANTOPEN;
  if (const int rc = IoFault(SQLITE_IOERR)) return rc;
  TestFile* own = reinterpret_cast<TestFile*>(file);
  own->inner = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kInnerOffset);
  own->inner->pMethods = nullptr;
  const int rc = g_inner->xOpen(g_inner, name, own->inner, flags, outFlags);
  if (rc != SQLITE_OK) {
    // SQLite closes only files whose methods are set, and ours are not.
    if (own->inner->pMethods != nullptr) own->inner->pMethods->xClose(own->inner);
    return rc;
  }
  file->pMethods = MethodsLike(own->inner->pMethods);
  return SQLITE_OK;
}

int Delete(sqlite3_vfs*, const char* name, int syncDir) {
  if (Refused(name)) return SQLITE_IOERR_DELETE;
  if (const int rc = IoFault(SQLITE_IOERR_DELETE)) return rc;
  return g_inner->xDelete(g_inner, name, syncDir);
}

int Access(sqlite3_vfs*, const char* name, int flags, int* result) {
  if (Refused(name)) {
    *result = 0;
    return SQLITE_IOERR_ACCESS;
  }
  return g_inner->xAccess(g_inner, name, flags, result);
}

// SQLite's default busy handler counts its budget by the pauses it asks
// for, not by the clock.
int Sleep(sqlite3_vfs*, int microseconds) {
  if (g_skipSleeps.load()) return microseconds;
  return g_inner->xSleep(g_inner, microseconds);
}

void Install(TestEnv* env) {
  g_env = env;
  // On the agent's own layer, as the libraries' databases are.
  CSqliteDb::UseFileLayer();
  sqlite3_vfs* inner = sqlite3_vfs_find(nullptr);
  if (inner == nullptr) return;
  g_inner = inner;
  // Full path names, randomness, time and the rest are the default layer's
  // own, which look at nothing of the layer but the fields copied here.
  g_vfs = *inner;
  g_vfs.pNext = nullptr;
  g_vfs.zName = "sorvane-test";
  g_vfs.szOsFile = static_cast<int>(kInnerOffset) + inner->szOsFile;
  g_vfs.xOpen = &Open;
  g_vfs.xDelete = &Delete;
  g_vfs.xAccess = &Access;
  g_vfs.xSleep = &Sleep;
  sqlite3_vfs_register(&g_vfs, 1);
}

}  // namespace

void InstallTestSqliteVfs(TestEnv& env) {
  static std::once_flag once;
  std::call_once(once, &Install, &env);
}

const char* PlainSqliteVfs() { return g_inner != nullptr ? g_inner->zName : nullptr; }

void SkipDatabaseSleeps(bool skip) { g_skipSleeps.store(skip); }

}  // namespace svtest
