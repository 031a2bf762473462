#include "platform/oru/env.h"
#include "platform/oru/file_com.h"
#include "platform/oru/sys_error.h"

namespace oru {

std::uint32_t CFileCom::GetPermissions() {
  // By name, open or not: the attributes are the name's, and a write-only
  // handle could not read them.
  FsInfo info;
  if (const int err = Env().InfoOfPath(m_strPath, true, info)) {
    m_nError = detail::Fail(err);
    return 0;
  }
  return PermissionWordOf(info);
}

}  // namespace oru
