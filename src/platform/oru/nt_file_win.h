// The NT calls of the Windows file-system seam. Every step after the walk
// opens one component relative to a folder handle it holds
// (OBJECT_ATTRIBUTES.RootDirectory), never through the folder's path text:
// a held folder that becomes a junction or a link afterwards leads nowhere
// new, since the handle is the folder that was opened. ntdll's functions
// are found at run time, as the other optional calls are.
#pragma once

#include "platform/windows_api.h"

#include <cstdint>
#include <string>
#include <vector>

#include "platform/oru/win_handle_win.h"

namespace oru::winfs {

// NtCreateFile's values the seam's opens use.
constexpr ULONG kFileCreate = 2;  // FILE_CREATE: exclusively
constexpr ULONG kDirectoryFile = 0x00000001;
constexpr ULONG kNonDirectoryFile = 0x00000040;

// What one relative open asks for. The final component is never followed
// (FILE_OPEN_REPARSE_POINT, and OBJ_DONT_REPARSE where the system has it)
// unless `followLink`; SYNCHRONIZE and synchronous I/O are always added.
struct NtOpen {
  ACCESS_MASK access = FILE_READ_ATTRIBUTES;
  ULONG share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  ULONG disposition = 1;     // FILE_OPEN; FILE_CREATE (2) makes it exclusively
  ULONG options = 0;         // FILE_DIRECTORY_FILE, FILE_NON_DIRECTORY_FILE
  ULONG attributes = 0;      // of an entry made
  void* security = nullptr;  // the security descriptor of an entry made
  bool followLink = false;   // the open through a link the walk trusts
  bool backup = false;       // backup intent: reads what the owner denies others
};

// What an open reported besides its code.
struct NtOutcome {
  long status = 0;        // the NTSTATUS of the last try
  bool isFolder = false;  // STATUS_FILE_IS_A_DIRECTORY
};

// Opens `name` (one component, already checked) of the folder `dir`. 0 or
// the Windows error. An open that meets an oplock being broken is closed
// again and tried anew for a bounded time, then given up as
// ERROR_SHARING_VIOLATION: held by another process.
int OpenAt(HANDLE dir, const std::string& name, const NtOpen& how, ScopedHandle& out, NtOutcome* outcome = nullptr);
// The entry `name` of `dir` itself (a link included), for a rename or a
// removal through the handle.
int OpenForDelete(HANDLE dir, const std::string& name, ScopedHandle& h);
// The attributes of the entry `name` of `dir` as the folder's listing
// reports them, without opening it (Wine reports a Unix link as a reparse
// point only there). 0 or the Windows error.
int AttributesAt(HANDLE dir, const std::string& name, DWORD& attributes);
// The names in the folder `dir` ("." and ".." left out, and names the code
// page cannot spell: no call by name could reach them).
int ListNames(HANDLE dir, std::vector<std::string>& names);
// Gives the opened entry `file` the name `to` in the folder `toDir`.
int RenameOpened(HANDLE file, HANDLE toDir, const std::string& to, bool replace);
// Marks the opened entry for deletion when its last handle goes.
int Dispose(HANDLE h);
// SeBackupPrivilege and SeRestorePrivilege on for the process, once, where
// its token has them; backup intent opens need them.
void EnableBackupPrivileges();

}  // namespace oru::winfs
