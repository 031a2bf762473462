#include "platform/oru/install_trust.h"

#include "platform/oru/win_security.h"

namespace oru::detail {

int PathFolderSecurity(const CFsHandle& folder, SecurityModel& model, bool& judged) {
  judged = true;
  return SecurityModelOf(reinterpret_cast<HANDLE>(folder.native()), model);
}

std::string AgentSidText() { return Trusted().UserText(); }

// Wine makes a folder's descriptor up from its Unix owner and mode: the
// volume root of its drive Z: is root's, and no Windows account is.
bool DescriptorsAreReal() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr;
}

bool PlatformJudgesPath() { return true; }

}  // namespace oru::detail
