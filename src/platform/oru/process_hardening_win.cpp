#include "platform/windows_api.h"

#include "platform/oru/process_hardening.h"

namespace oru {

namespace {

// As winnt.h of newer SDKs spells them; mingw-w64 may lack them.
constexpr int kProcessRedirectionTrustPolicy = 16;
struct RedirectionTrustPolicy {
  DWORD flags;  // bit 0 EnforceRedirectionTrust, bit 1 AuditRedirectionTrust
};
using SetPolicyFn = BOOL(WINAPI*)(int, PVOID, SIZE_T);

}  // namespace

int EnableRedirectionTrust() {
  // Resolved at run time: the call and the policy are newer than the
  // oldest Windows the agent runs on.
  const HMODULE kernel = GetModuleHandleA("kernel32.dll");
  const FARPROC found = kernel != nullptr ? GetProcAddress(kernel, "SetProcessMitigationPolicy") : nullptr;
  if (found == nullptr) return ERROR_PROC_NOT_FOUND;
  SetPolicyFn set;
  static_assert(sizeof set == sizeof found, "function pointers of one size");
  __builtin_memcpy(&set, &found, sizeof set);
  RedirectionTrustPolicy policy{1u};
  if (!set(kProcessRedirectionTrustPolicy, &policy, sizeof policy)) return static_cast<int>(GetLastError());
  return 0;
}

}  // namespace oru
