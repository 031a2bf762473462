// The security of entries as the Windows file-system seam reads and makes
// it: the trusted accounts, whether an owner is one of them, whether others
// may write, the agent's private DACLs, and what the acting user may create.
// (Moved here from file_system_win.cpp as they were.)
#pragma once

#include "platform/windows_api.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/oru/file_system.h"
#include "platform/oru/folder_changers.h"
#include "platform/oru/win_handle_win.h"

namespace oru::winfs {

class TrustedSids {
 public:
  TrustedSids() {
    Add(WinLocalSystemSid);
    Add(WinBuiltinAdministratorsSid);
    // The owner of the system's own folders on Windows.
    PSID installer = nullptr;
    if (ConvertStringSidToSidW(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", &installer)) {
      LocalPtr keep(installer);
      Copy(installer);
    }
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
      ScopedHandle keep(token);
      DWORD size = 0;
      GetTokenInformation(token, TokenUser, nullptr, 0, &size);
      std::vector<BYTE> buffer(size);
      if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
        Copy(user->User.Sid);
        m_user = m_sids.back();
      }
    }
  }

  bool Contains(PSID sid) const {
    if (sid == nullptr || !IsValidSid(sid)) return false;
    for (const auto& s : m_sids) {
      if (!s.empty() && EqualSid(const_cast<BYTE*>(s.data()), sid)) return true;
    }
    return false;
  }
  // The process's own account; empty if unknown.
  PSID User() const { return m_user.empty() ? nullptr : const_cast<BYTE*>(m_user.data()); }
  PSID System() const { return At(0); }
  PSID Admins() const { return At(1); }

 private:
  void Add(WELL_KNOWN_SID_TYPE type) {
    std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
    DWORD size = static_cast<DWORD>(sid.size());
    if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) size = 0;
    sid.resize(size);
    m_sids.push_back(std::move(sid));
  }
  void Copy(PSID sid) {
    const DWORD len = GetLengthSid(sid);
    std::vector<BYTE> copy(len);
    CopySid(len, copy.data(), sid);
    m_sids.push_back(std::move(copy));
  }

  PSID At(std::size_t i) const {
    return m_sids[i].empty() ? nullptr : const_cast<BYTE*>(m_sids[i].data());
  }

  std::vector<std::vector<BYTE>> m_sids;
  std::vector<BYTE> m_user;
};

const TrustedSids& Trusted();

// Rights that change what a folder holds or a file contains, or that let
// their holder give itself those rights.
constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | WRITE_DAC |
                                     WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// Placeholders that only stand for the owner: not "others".
bool IsOwnerStandIn(PSID sid);
// Best effort: whether an allow entry grants write rights to someone other
// than the owner and the trusted accounts.
bool OthersCanWrite(PACL dacl, PSID owner);
// trustedOwner and othersCanWrite of an open entry; when its security
// cannot be read, the worst is assumed (untrusted, writable by others).
void SecurityOf(HANDLE h, bool& trustedOwner, bool& othersCanWrite);
bool OwnerTrusted(HANDLE h);
// A DACL of full control for SYSTEM, Administrators and `owner`; inherited
// by what a folder will hold when `container`.
int PrivateAcl(PSID owner, bool container, LocalPtr& out);

// Security attributes that make a new entry the agent's alone from its
// first moment (protected: nothing inherited from a folder others control).
class PrivateAttributes {
 public:
  int Init(bool container) {
    if (const int rc = PrivateAcl(Trusted().User(), container, m_acl)) return rc;
    if (!InitializeSecurityDescriptor(&m_sd, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&m_sd, TRUE, static_cast<PACL>(m_acl.get()), FALSE) ||
        !SetSecurityDescriptorControl(&m_sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
      return LastError();
    }
    m_sa.nLength = sizeof m_sa;
    m_sa.lpSecurityDescriptor = &m_sd;
    m_sa.bInheritHandle = FALSE;
    return 0;
  }
  SECURITY_ATTRIBUTES* get() { return &m_sa; }

 private:
  LocalPtr m_acl;
  SECURITY_DESCRIPTOR m_sd{};
  SECURITY_ATTRIBUTES m_sa{};
};

std::string SidText(PSID sid);
// A single account, not a group or an alias.
bool IsUserSid(const std::string& text);
// The owner and DACL of an open entry as the pure rules read them.
int ModelOf(HANDLE h, SecurityModel& model);
// 0 when the thread acts as the agent, or as a user the folder's DACL lets
// create a file (or a folder) in it; else access denied.
int ActingMayCreate(const CFsHandle& dir, bool folder);

}  // namespace oru::winfs
