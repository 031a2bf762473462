// The agent's accounts and the security it gives what it makes, on
// Windows: the SIDs it trusts, the private DACL of its own folders and
// files (SYSTEM, Administrators and its own account; protected, nothing
// inherited), and the owner and DACL of an open entry as the pure rules of
// security_trust.h read them. Windows sources only.
#pragma once

#include "platform/windows_api.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/oru/folder_changers.h"

namespace oru::detail {

struct LocalFreeDeleter {
  void operator()(void* p) const {
    if (p != nullptr) LocalFree(p);
  }
};
using LocalPtr = std::unique_ptr<void, LocalFreeDeleter>;

// SYSTEM, Administrators, TrustedInstaller and the process's own account.
class TrustedSids {
 public:
  TrustedSids();
  bool Contains(PSID sid) const;
  // The process's own account; null if unknown.
  PSID User() const { return m_user.empty() ? nullptr : const_cast<BYTE*>(m_user.data()); }
  PSID System() const { return At(0); }
  PSID Admins() const { return At(1); }
  // The process's own account as text ("" if unknown).
  const std::string& UserText() const { return m_userText; }

 private:
  void Add(WELL_KNOWN_SID_TYPE type);
  void Copy(PSID sid);
  PSID At(std::size_t i) const { return m_sids[i].empty() ? nullptr : const_cast<BYTE*>(m_sids[i].data()); }

  std::vector<std::vector<BYTE>> m_sids;
  std::vector<BYTE> m_user;
  std::string m_userText;
};
const TrustedSids& Trusted();

std::string SidText(PSID sid);

// A DACL of full control for SYSTEM, Administrators and `owner`; inherited
// by what a folder will hold when `container`.
int PrivateAcl(PSID owner, bool container, LocalPtr& out);

// Security attributes that make a new entry the agent's alone from its
// first moment (protected: nothing inherited from a folder others control).
class PrivateAttributes {
 public:
  int Init(bool container);
  SECURITY_ATTRIBUTES* get() { return &m_sa; }

 private:
  LocalPtr m_acl;
  SECURITY_DESCRIPTOR m_sd{};
  SECURITY_ATTRIBUTES m_sa{};
};

// The owner and DACL of an open entry (opened with READ_CONTROL), read
// from its self-relative descriptor. 0 or the Windows error; a descriptor
// the rules cannot read is ERROR_INVALID_SECURITY_DESCR.
int SecurityModelOf(HANDLE h, SecurityModel& model);

// Whether the reparse point of the open entry `h` is one that only the
// system or the agent could have written; false when its security cannot
// be read.
bool ReparseTrusted(HANDLE h);

}  // namespace oru::detail
