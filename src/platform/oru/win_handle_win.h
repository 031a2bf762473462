// Small helpers of the Windows file-system seam's files: raw handles that
// close themselves, LocalAlloc'd memory, and the native form of CFsHandle.
#pragma once

#include "platform/windows_api.h"

#include <cstdint>
#include <memory>

#include "platform/oru/file_system.h"
#include "platform/oru/win_security.h"

namespace oru::winfs {

inline HANDLE H(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }
inline HANDLE H(const CFsHandle& handle) { return H(handle.native()); }
inline std::intptr_t Native(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }
inline int LastError() { return static_cast<int>(GetLastError()); }

// Closes a raw handle when it goes, unless released.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE h = INVALID_HANDLE_VALUE) : m_h(h) {}
  ~ScopedHandle() { reset(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  HANDLE get() const { return m_h; }
  bool valid() const { return m_h != INVALID_HANDLE_VALUE && m_h != nullptr; }
  HANDLE release() {
    HANDLE h = m_h;
    m_h = INVALID_HANDLE_VALUE;
    return h;
  }
  void reset(HANDLE h = INVALID_HANDLE_VALUE) {
    if (valid()) {
      const DWORD saved = GetLastError();
      CloseHandle(m_h);
      SetLastError(saved);
    }
    m_h = h;
  }

 private:
  HANDLE m_h;
};

using detail::LocalPtr;

}  // namespace oru::winfs
