#include <sqlite3.h>

#include "platform/common/sqlite_vfs.h"
#include "platform/windows_api.h"

namespace sqlite_impl {

namespace {

using SetEndOfFileCall = BOOL(WINAPI*)(HANDLE);
SetEndOfFileCall g_setEndOfFile = nullptr;
thread_local bool t_noSpace = false;

// The reason is kept as the call fails: SQLite formats its error text
// before the mapping returns, which may change the thread's last error.
BOOL WINAPI NotingSetEndOfFile(HANDLE file) {
  const BOOL done = g_setEndOfFile(file);
  if (!done) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL) t_noSpace = true;
    ::SetLastError(err);
  }
  return done;
}

}  // namespace

// SQLite's win32 layer grows the index with SetEndOfFile, which on NTFS
// (and FAT) allocates the clusters at once: a full disk fails the growth,
// and no hole is left for the mapping to fault on. Only the reason of that
// failure is noted here.
void BackSharedMappings() {
  sqlite3_vfs* win = sqlite3_vfs_find("win32");
  if (win == nullptr || win->iVersion < 3 || win->xGetSystemCall == nullptr) return;
  const sqlite3_syscall_ptr current = win->xGetSystemCall(win, "SetEndOfFile");
  if (current == nullptr || current == reinterpret_cast<sqlite3_syscall_ptr>(&NotingSetEndOfFile)) return;
  g_setEndOfFile = reinterpret_cast<SetEndOfFileCall>(current);
  win->xSetSystemCall(win, "SetEndOfFile", reinterpret_cast<sqlite3_syscall_ptr>(&NotingSetEndOfFile));
}

void ResetShmFailure() { t_noSpace = false; }

bool ShmFailedForSpace(int /*rc*/) { return t_noSpace; }

}  // namespace sqlite_impl
