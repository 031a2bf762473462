// How the Windows file-system seam holds the folders it walks and makes:
// rights and sharing.
#pragma once

#include <string>

#include "platform/oru/win_handle_win.h"
#include "platform/windows_api.h"

namespace oru::winfs {

// Opening a folder counts for sharing only with a data right (list or
// traverse): with it, the missing FILE_SHARE_DELETE keeps others from
// renaming or removing the folder while it is held.
constexpr DWORD kDirAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
// For a folder whose security the agent may not read.
constexpr DWORD kDirAccessLean = FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kDirShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The folder `name` of `parent`, held so; made (exclusively, with
// `security`) when `security` is given. A link there is opened itself
// unless `followLink`.
int OpenFolderAt(HANDLE parent, const std::string& name, bool followLink, void* security, ScopedHandle& h);

}  // namespace oru::winfs
