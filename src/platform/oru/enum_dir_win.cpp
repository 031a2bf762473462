/*
 * Walks a directory through a Windows find handle, giving one joined path per call. Opening the
 * search already yields an entry, which waits in m_strFirst until GetNext hands it out; later
 * calls advance the handle, and the destructor closes it. An empty string means the end, or a
 * directory that was refused or could not be opened.
 */
#include "platform/windows_api.h"

#include <cstring>

#include "platform/oru/enum_dir.h"
#include "platform/oru/path_fence.h"
#include "platform/oru/path_text.h"

namespace oru {

namespace {

constexpr std::intptr_t kNoFind = -1;  // INVALID_HANDLE_VALUE

HANDLE Handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

bool IsDots(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

}  // namespace

CEnumDirSimple::CEnumDirSimple(const std::string& dir)
    : m_strDir(dir), m_hFind(kNoFind) {
  if (dir.empty() || CPathFence::Refuses(dir)) return;
  WIN32_FIND_DATAA data;
  // Without the "*" the search would find the directory itself, not its entries.
  HANDLE h = FindFirstFileA(detail::JoinPath(dir, "*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return;
  m_hFind = reinterpret_cast<std::intptr_t>(h);
  // FindFirstFile hands over the first entry with the handle.
  if (!IsDots(data.cFileName)) m_strFirst = data.cFileName;
}

CEnumDirSimple::~CEnumDirSimple() {
  if (m_hFind != kNoFind) FindClose(Handle(m_hFind));
}

std::string CEnumDirSimple::GetNext() {
  if (m_hFind == kNoFind) return std::string();
  if (!m_strFirst.empty()) {
    std::string first;
    // The swap empties the member, so the entry is handed out once.
    first.swap(m_strFirst);
    return detail::JoinPath(m_strDir, first);
  }
  WIN32_FIND_DATAA data;
  while (FindNextFileA(Handle(m_hFind), &data)) {
    if (!IsDots(data.cFileName)) return detail::JoinPath(m_strDir, data.cFileName);
  }
  return std::string();
}

}  // namespace oru
