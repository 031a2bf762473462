/*
 * Wraps SQLite's default file layer in one that becomes the new default and changes only how a
 * failed mapping of the log's shared memory is reported. Install copies the default layer and
 * replaces its open call. Open then places the inner file behind its own handle in one block of
 * memory, and SQLite's later calls on that file arrive at the forwarding functions here through a
 * method table. Install has to set g_inner before it registers the layer, because Open relies on
 * it.
 */
#include "platform/common/sqlite_vfs.h"

#include <sqlite3.h>

#include <cstddef>
#include <mutex>

namespace sqlite_impl {

namespace {

// SQLite keeps the pointer it is given at registration, so this object has static storage.
sqlite3_vfs g_vfs;
sqlite3_vfs* g_inner = nullptr;

// What SQLite holds for an open file: its handle, then the default layer's
// file, which does the work.
struct ShimFile {
  sqlite3_file base;
  sqlite3_file* inner;
};
// Rounded up to a multiple of 8 to keep the inner file aligned: a size of 12 gives 19 with the low
// three bits cleared, which is 16, and a size of 16 stays 16.
constexpr std::size_t kInnerOffset = (sizeof(ShimFile) + 7) & ~std::size_t{7};

// The cast holds because base is the first member, so both pointers have the same address.
sqlite3_file* Inner(sqlite3_file* file) { return reinterpret_cast<ShimFile*>(file)->inner; }

// Only the inner file is closed: the shim lives in memory SQLite provides and holds no resource of
// its own.
int Close(sqlite3_file* file) {
  sqlite3_file* inner = Inner(file);
  return inner->pMethods->xClose(inner);
}

// The inner result goes back untouched, so SQLite still sees codes it treats specially, such as
// SQLITE_IOERR_SHORT_READ.
int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  sqlite3_file* inner = Inner(file);
  return inner->pMethods->xRead(inner, buffer, amount, offset);
}

int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  sqlite3_file* inner = Inner(file);
  return inner->pMethods->xWrite(inner, buffer, amount, offset);
}

int Truncate(sqlite3_file* file, sqlite3_int64 size) {
  sqlite3_file* inner = Inner(file);
  return inner->pMethods->xTruncate(inner, size);
}

int Sync(sqlite3_file* file, int flags) {
  sqlite3_file* inner = Inner(file);
  return inner->pMethods->xSync(inner, flags);
}

int FileSize(sqlite3_file* file, sqlite3_int64* size) {
  sqlite3_file* inner = Inner(file);
  return inner->pMethods->xFileSize(inner, size);
}

int Lock(sqlite3_file* file, int level) {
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

// A region that could not be given its blocks is no region: SQLite gets no
// pointer to it, and the statement fails as a write to a full disk does.
int ShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** mapped) {
  sqlite3_file* inner = Inner(file);
  // Clears what an earlier failure on this thread left behind, which would otherwise be taken for
  // the reason of this one.
  ResetShmFailure();
  const int rc = inner->pMethods->xShmMap(inner, region, size, extend, mapped);
  if (rc == SQLITE_OK || !ShmFailedForSpace(rc)) return rc;
  *mapped = nullptr;
  return SQLITE_FULL;
}

int ShmLock(sqlite3_file* file, int offset, int count, int flags) {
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

// The page pointers belong to the inner file's mapping, so they must be given back through Unfetch
// on the same file.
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
  // Static, because open files keep pointing at these tables.
  static const sqlite3_io_methods kVersions[] = {MethodsOfVersion(1), MethodsOfVersion(2), MethodsOfVersion(3)};
  // Clamped to the versions the shim can forward: 0 becomes 1 and 4 becomes 3, so the index below
  // stays within 0 to 2.
  const int version = inner->iVersion < 1 ? 1 : (inner->iVersion > 3 ? 3 : inner->iVersion);
  return &kVersions[version - 1];
}

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  file->pMethods = nullptr;
  ShimFile* own = reinterpret_cast<ShimFile*>(file);
  // The inner file sits in the same allocation, kInnerOffset bytes in; the szOsFile set in Install
  // makes room for it.
  own->inner = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kInnerOffset);
  // Cleared so that the failure branch can tell whether the inner open set any methods.
  own->inner->pMethods = nullptr;
  const int rc = g_inner->xOpen(g_inner, name, own->inner, flags, outFlags);
  if (rc != SQLITE_OK) {
    // SQLite closes only files whose methods are set, and ours are not.
    if (own->inner->pMethods != nullptr) own->inner->pMethods->xClose(own->inner);
    return rc;
  }
  // Set only after success, since the inner version is known only once its open has chosen the
  // methods.
  file->pMethods = MethodsLike(own->inner->pMethods);
  return SQLITE_OK;
}

void Install() {
  // Must come before the registration below, after which the default would be this layer itself.
  sqlite3_vfs* inner = sqlite3_vfs_find(nullptr);
  if (inner == nullptr) return;
  BackSharedMappings();
  g_inner = inner;
  // Everything but opening is the default layer's own, which looks at
  // nothing of the layer but the fields copied here.
  g_vfs = *inner;
  // The copied link belongs to the inner layer's place in SQLite's list, not to this one.
  g_vfs.pNext = nullptr;
  g_vfs.zName = "sorvane";
  // SQLite allocates this many bytes per file: with an offset of 16 and an inner size of 120, that
  // is 136.
  g_vfs.szOsFile = static_cast<int>(kInnerOffset) + inner->szOsFile;
  g_vfs.xOpen = &Open;
  sqlite3_vfs_register(&g_vfs, 1);
}

}  // namespace

void UseStoreVfs() {
  static std::once_flag once;
  std::call_once(once, &Install);
}

}  // namespace sqlite_impl
