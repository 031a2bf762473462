#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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
  // The folder is opened once, not through a link at its last name, and
  // read through that descriptor; the entries are handed out as paths for
  // the caller, who must not trust them more than the folder.
  int fd;
  do {
    fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return;
  }
  m_hFind = reinterpret_cast<std::intptr_t>(listing);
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
