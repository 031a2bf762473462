// SQLite opens, probes and deletes its files (the database, its journal
// and WAL) by itself, out of reach of the platform layer's checks. A file
// layer in front of the default one applies the path fence to those names
// and hands every other call on; the files it lets open are the default
// layer's own objects, so reads and writes cost nothing extra.
#include "platform/common/sqlite_fence.h"

#include <sqlite3.h>

#include <mutex>

#include "platform/oru/path_fence.h"

namespace sqlite_impl {

namespace {

sqlite3_vfs g_fenced;
sqlite3_vfs* g_inner = nullptr;

// Temporary files have no name: SQLite places them itself.
bool Refused(const char* name) { return name != nullptr && oru::CPathFence::Refuses(name); }

int FencedOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  if (Refused(name)) {
    file->pMethods = nullptr;
    return SQLITE_CANTOPEN;
  }
  return g_inner->xOpen(g_inner, name, file, flags, outFlags);
}

int FencedDelete(sqlite3_vfs*, const char* name, int syncDir) {
  if (Refused(name)) return SQLITE_IOERR_DELETE;
  return g_inner->xDelete(g_inner, name, syncDir);
}

int FencedAccess(sqlite3_vfs*, const char* name, int flags, int* result) {
  if (Refused(name)) {
    *result = 0;
    return SQLITE_IOERR_ACCESS;
  }
  return g_inner->xAccess(g_inner, name, flags, result);
}

void Install() {
  if (!oru::CPathFence::Enabled()) return;
  sqlite3_vfs* inner = sqlite3_vfs_find(nullptr);
  if (inner == nullptr) return;
  g_inner = inner;
  // Everything else (full path names, randomness, time, sleeping) is the
  // default layer's; its size and settings come along.
  g_fenced = *inner;
  g_fenced.pNext = nullptr;
  g_fenced.zName = "sorvane-fenced";
  g_fenced.xOpen = &FencedOpen;
  g_fenced.xDelete = &FencedDelete;
  g_fenced.xAccess = &FencedAccess;
  sqlite3_vfs_register(&g_fenced, 1);
}

}  // namespace

void FenceDatabaseFiles() {
  static std::once_flag once;
  std::call_once(once, &Install);
}

}  // namespace sqlite_impl
