#include "platform/windows_api.h"

#include "platform/oru/fault_seam.h"
#include "platform/oru/file_com.h"
#include "platform/oru/file_com_sys.h"
#include "platform/oru/permission_word_win.h"
#include "platform/oru/sys_error.h"

namespace oru {

namespace {

HANDLE Handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

namespace detail {

bool ReadSome(std::intptr_t file, char* buffer, std::uint32_t want, std::uint32_t& got) {
  DWORD n = 0;
  if (!ReadFile(Handle(file), buffer, want, &n, nullptr)) return false;
  got = n;
  return true;
}

bool WriteSome(std::intptr_t file, const char* buffer, std::uint32_t want, std::uint32_t& got) {
  DWORD n = 0;
  if (!WriteFile(Handle(file), buffer, want, &n, nullptr)) return false;
  got = n;
  return true;
}

bool SyncFile(std::intptr_t file) { return FlushFileBuffers(Handle(file)) != FALSE; }

// Windows has no call that starts writing back without waiting; the cache
// manager's lazy writer does it on its own.
void StartWriteback(std::intptr_t) {}

}  // namespace detail

bool CFileCom::open(int flag) {
  close();
  DWORD access = 0;
  DWORD disposition = 0;
  switch (flag) {
    case FileComReadOnly:
      access = GENERIC_READ;
      disposition = OPEN_EXISTING;
      break;
    case FileComWriteOnly:
      access = GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      break;
    case FileComReadWrite:
      access = GENERIC_READ | GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      break;
    default:
      m_nError = detail::Fail(ERROR_INVALID_PARAMETER);
      return false;
  }
  if (detail::Fenced(m_strPath, m_nError)) return false;
  if (detail::Injected(CFaultSeam::OpOpen, m_nError)) return false;
  // Others may keep reading, writing or deleting: the agent must not block
  // the programs whose files it looks at.
  HANDLE h = CreateFileA(m_strPath.c_str(), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    m_nError = static_cast<int>(GetLastError());
    return false;
  }
  // OPEN_ALWAYS leaves ERROR_ALREADY_EXISTS behind on success; not a failure.
  SetLastError(ERROR_SUCCESS);
  m_hFile = reinterpret_cast<std::intptr_t>(h);
  return true;
}

void CFileCom::close() {
  if (m_hFile == detail::kClosedFile) return;
  const DWORD saved = GetLastError();
  CloseHandle(Handle(m_hFile));
  m_hFile = detail::kClosedFile;
  SetLastError(saved);
}

std::int64_t CFileCom::size() {
  if (isOpen()) {
    LARGE_INTEGER li;
    if (!GetFileSizeEx(Handle(m_hFile), &li)) {
      m_nError = static_cast<int>(GetLastError());
      return -1;
    }
    return static_cast<std::int64_t>(li.QuadPart);
  }
  if (detail::Fenced(m_strPath, m_nError)) return -1;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(m_strPath.c_str(), GetFileExInfoStandard, &data)) {
    m_nError = static_cast<int>(GetLastError());
    return -1;
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    m_nError = detail::Fail(detail::ErrIsDirectory());
    return -1;
  }
  return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool CFileCom::remove() {
  // Our own handle would leave the name pending deletion until it closes.
  close();
  if (detail::Fenced(m_strPath, m_nError)) return false;
  if (detail::Injected(CFaultSeam::OpRemove, m_nError)) return false;
  if (!DeleteFileA(m_strPath.c_str())) {
    m_nError = static_cast<int>(GetLastError());
    return false;
  }
  return true;
}

std::uint32_t CFileCom::GetPermissions() {
  if (detail::Fenced(m_strPath, m_nError)) return 0;
  const DWORD attrs = GetFileAttributesA(m_strPath.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    m_nError = static_cast<int>(GetLastError());
    return 0;
  }
  return detail::WordFromAttributes(attrs);
}

bool CFileCom::SetPermissions(std::uint32_t word) {
  if (detail::Fenced(m_strPath, m_nError)) return false;
  if (detail::Injected(CFaultSeam::OpPermission, m_nError)) return false;
  const DWORD attrs = GetFileAttributesA(m_strPath.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    m_nError = static_cast<int>(GetLastError());
    return false;
  }
  const bool readOnly = (attrs & FILE_ATTRIBUTE_READONLY) != 0;
  const bool wantReadOnly = detail::WordWantsReadOnly(word);
  if (readOnly == wantReadOnly) return true;
  // Only these may be handed back to SetFileAttributes; NORMAL is valid
  // only alone, and is what is left when nothing else is.
  constexpr DWORD kSettable = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE |
                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY;
  DWORD wanted = attrs & kSettable;
  if (wantReadOnly) wanted |= FILE_ATTRIBUTE_READONLY;
  if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileAttributesA(m_strPath.c_str(), wanted)) {
    m_nError = static_cast<int>(GetLastError());
    return false;
  }
  return true;
}

}  // namespace oru
