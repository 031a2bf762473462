#include "platform/windows_api.h"

#include <cstdint>

#include "platform/oru/log_file.h"
#include "platform/oru/win_security.h"

namespace oru::detail {

int OpenLogFileAt(const CFsHandle& dir, const std::string& name, CFsHandle& file) {
  file.reset();
  // The folder's handle pins it (no delete sharing): the name is looked up
  // in that very folder. Append-only, so that the lines of several
  // processes stay whole; the security is read for the owner's check.
  // Deletion is shared so that another process may rotate the log.
  // By name below the held folder, whose chain the walk pinned against
  // renames; a path that others could change at all is what the store's
  // set-up refuses to work under (install_trust.h).
  const std::string path = dir.path() + (dir.path().empty() || dir.path().back() == '\\' ? "" : "\\") + name;
  const DWORD access = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  // A new log names every quarantined path: the agent's alone from its
  // first moment, whatever the folder would hand down.
  PrivateAttributes attributes;
  if (const int rc = attributes.Init(false)) return rc;
  for (int attempt = 0; attempt < 2; ++attempt) {
    HANDLE h = CreateFileA(path.c_str(), access, share, attributes.get(), CREATE_NEW, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD made = GetLastError();
      if (made != ERROR_FILE_EXISTS && made != ERROR_ALREADY_EXISTS) return static_cast<int>(made);
      h = CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
    }
    if (h != INVALID_HANDLE_VALUE) {
      file = CFsHandle(reinterpret_cast<std::intptr_t>(h), path);
      return 0;
    }
    const DWORD found = GetLastError();
    if (found != ERROR_FILE_NOT_FOUND) return static_cast<int>(found);
  }
  return ERROR_FILE_NOT_FOUND;
}

void RestrictLogFile(const CFsHandle&) {}

}  // namespace oru::detail
