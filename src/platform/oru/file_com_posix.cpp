#include "platform/oru/env.h"
#include "platform/oru/file_com.h"
#include "platform/oru/sys_error.h"

namespace oru {

std::uint32_t CFileCom::GetPermissions() {
  // An open file answers for itself, whatever its name names by now.
  FsInfo info;
  const int err =
      isOpen() ? Env().InfoOf(CFsHandle::Borrowed(m_hFile, m_strPath), info) : Env().InfoOfPath(m_strPath, true, info);
  if (err != 0) {
    m_nError = detail::Fail(err);
    return 0;
  }
  return PermissionWordOf(info);
}

}  // namespace oru
