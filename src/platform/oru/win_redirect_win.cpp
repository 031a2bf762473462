#include "platform/windows_api.h"

#include "platform/oru/win_redirect.h"

namespace oru {

namespace {

using DisableFn = BOOL(WINAPI*)(PVOID*);
using RevertFn = BOOL(WINAPI*)(PVOID);

// Looked up at run time: the functions exist only where WOW64 can.
template <typename Fn>
Fn Kernel32Function(const char* name) {
  HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
  if (kernel32 == nullptr) return nullptr;
  FARPROC proc = GetProcAddress(kernel32, name);
  // Through void(*)(void), the one function type any other may be cast from.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)(void)>(proc));
}

}  // namespace

CWinRedirect::CWinRedirect() : m_pOldValue(nullptr), m_bDisabled(false) {
  const DWORD saved = GetLastError();
  if (DisableFn disable = Kernel32Function<DisableFn>("Wow64DisableWow64FsRedirection")) {
    m_bDisabled = disable(&m_pOldValue) != FALSE;
  }
  // A 64-bit process gets a failure here; it is no failure of the caller's.
  SetLastError(saved);
}

CWinRedirect::~CWinRedirect() {
  if (!m_bDisabled) return;
  const DWORD saved = GetLastError();
  if (RevertFn revert = Kernel32Function<RevertFn>("Wow64RevertWow64FsRedirection")) {
    revert(m_pOldValue);
  }
  SetLastError(saved);
}

}  // namespace oru
