#include "platform/oru/enum_dir.h"

#include "platform/oru/env.h"
#include "platform/oru/path_text.h"

namespace oru {

CEnumDirSimple::CEnumDirSimple(const std::string& dir) : m_strDir(dir), m_nNext(0) {
  // The entries are handed out as paths for the caller, who must not trust
  // them more than the folder.
  if (!dir.empty()) Env().ListPath(dir, m_names);
}

CEnumDirSimple::~CEnumDirSimple() = default;

std::string CEnumDirSimple::GetNext() {
  if (m_nNext >= m_names.size()) return std::string();
  return detail::ResolveAgainst(m_strDir, m_names[m_nNext++]);
}

}  // namespace oru
