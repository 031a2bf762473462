#include "platform/windows_api.h"

#include "../oru_test_util.h"
#include "wine_host.h"

namespace orutest {

bool IsWindows() { return true; }
int ErrNotFound() { return ERROR_FILE_NOT_FOUND; }
int ErrEndOfFile() { return ERROR_HANDLE_EOF; }
int ErrAccessDenied() { return ERROR_ACCESS_DENIED; }
int LastError() { return static_cast<int>(GetLastError()); }
void SetLastErrorTo(int code) { SetLastError(static_cast<DWORD>(code)); }
bool MakeFolderLink(const std::string& target, const std::string& link) {
  // Wine makes no link itself; the host's link is what a Windows program
  // there meets.
  const std::string from = UnixPathOf(target), to = UnixPathOf(link);
  if (!from.empty() && !to.empty()) return RunOnHost("ln -s '" + from + "' '" + to + "'");
  const std::wstring t(target.begin(), target.end()), l(link.begin(), link.end());  // the tests' paths are ASCII
  return CreateSymbolicLinkW(l.c_str(), t.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) != 0;
}
bool RemoveFolderLink(const std::string& link) {
  const std::string at = UnixPathOf(link);
  if (!at.empty()) return RunOnHost("rm '" + at + "'");
  const std::wstring l(link.begin(), link.end());
  return RemoveDirectoryW(l.c_str()) != 0;
}

}  // namespace orutest
