#include <dirent.h>

#include <cstring>

#include "platform/oru/enum_dir.h"
#include "platform/oru/path_fence.h"
#include "platform/oru/path_text.h"

namespace oru {

namespace {
DIR* Dir(std::intptr_t h) { return reinterpret_cast<DIR*>(h); }
}  // namespace

CEnumDirSimple::CEnumDirSimple(const std::string& dir)
    : m_strDir(dir), m_hFind(0) {
  if (dir.empty() || CPathFence::Refuses(dir)) return;
  m_hFind = reinterpret_cast<std::intptr_t>(::opendir(dir.c_str()));
}

CEnumDirSimple::~CEnumDirSimple() {
  if (m_hFind != 0) ::closedir(Dir(m_hFind));
}

std::string CEnumDirSimple::GetNext() {
  if (m_hFind == 0) return std::string();
  for (;;) {
    const dirent* entry = ::readdir(Dir(m_hFind));
    if (entry == nullptr) return std::string();
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    return detail::JoinPath(m_strDir, entry->d_name);
  }
}

}  // namespace oru
