/*
 * Collects the SIDs once, on the first Trusted() call, and builds on them in two directions. For
 * new entries, PrivateAcl joins two of them with the given owner into a DACL, which
 * PrivateAttributes::Init wraps for the creating call. For open entries, SecurityModelOf copies
 * the descriptor into bytes and parses them, and ReparseTrusted judges the result against the
 * process's own account. Memory the system allocates is held in a LocalPtr, so early returns free
 * it.
 */
#include "platform/oru/win_security.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstring>

#include "platform/oru/security_trust.h"

namespace oru::detail {

TrustedSids::TrustedSids() {
  // These two come first and in this order, because System() and Admins() read slots 0 and 1.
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
    DWORD size = 0;
    // The first call only asks for the size; it stays 0 on failure, and the account is then left
    // unknown.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
      const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
      // The SID lies inside `buffer`, which goes at the end of this block, so its bytes are copied
      // out.
      Copy(user->User.Sid);
      m_user = m_sids.back();
      m_userText = SidText(User());
    }
    CloseHandle(token);
  }
}

bool TrustedSids::Contains(PSID sid) const {
  if (sid == nullptr || !IsValidSid(sid)) return false;
  for (const auto& s : m_sids) {
    if (!s.empty() && EqualSid(const_cast<BYTE*>(s.data()), sid)) return true;
  }
  return false;
}

void TrustedSids::Add(WELL_KNOWN_SID_TYPE type) {
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  // A failure still pushes an empty entry, which keeps the later slots in place; At() gives null
  // for it and Contains() skips it.
  if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) size = 0;
  sid.resize(size);
  m_sids.push_back(std::move(sid));
}

void TrustedSids::Copy(PSID sid) {
  const DWORD len = GetLengthSid(sid);
  std::vector<BYTE> copy(len);
  CopySid(len, copy.data(), sid);
  m_sids.push_back(std::move(copy));
}

const TrustedSids& Trusted() {
  static const TrustedSids sids;
  return sids;
}

std::string SidText(PSID sid) {
  if (sid == nullptr) return std::string();
  LPSTR text = nullptr;
  if (!ConvertSidToStringSidA(sid, &text)) return std::string();
  LocalPtr keep(text);
  return text;
}

int PrivateAcl(PSID owner, bool container, LocalPtr& out) {
  PSID sids[3] = {Trusted().System(), Trusted().Admins(), owner};
  EXPLICIT_ACCESS_W entries[3];
  std::memset(entries, 0, sizeof entries);
  ULONG count = 0;
  for (PSID sid : sids) {
    // An unknown account is left out, and `count` keeps the used entries packed at the front.
    if (sid == nullptr || !IsValidSid(sid)) continue;
    EXPLICIT_ACCESS_W& e = entries[count++];
    e.grfAccessPermissions = FILE_ALL_ACCESS;
    e.grfAccessMode = SET_ACCESS;
    e.grfInheritance = container ? (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) : NO_INHERITANCE;
    e.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    e.Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
    e.Trustee.ptstrName = static_cast<LPWSTR>(sid);
  }
  PACL acl = nullptr;
  const DWORD rc = SetEntriesInAclW(count, entries, nullptr, &acl);
  if (rc != ERROR_SUCCESS) return static_cast<int>(rc);
  out.reset(acl);
  return 0;
}

// The object must stay where it is after this: m_sa points at m_sd, which points at the memory
// m_acl owns.
int PrivateAttributes::Init(bool container) {
  if (const int rc = PrivateAcl(Trusted().User(), container, m_acl)) return rc;
  if (!InitializeSecurityDescriptor(&m_sd, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&m_sd, TRUE, static_cast<PACL>(m_acl.get()), FALSE) ||
      !SetSecurityDescriptorControl(&m_sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return static_cast<int>(GetLastError());
  }
  m_sa.nLength = sizeof m_sa;
  m_sa.lpSecurityDescriptor = &m_sd;
  m_sa.bInheritHandle = FALSE;
  return 0;
}

int SecurityModelOf(HANDLE h, SecurityModel& model) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  const DWORD rc = GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                                   nullptr, nullptr, nullptr, &raw);
  if (rc != ERROR_SUCCESS) return static_cast<int>(rc);
  LocalPtr keep(raw);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(raw, &control, &revision)) return static_cast<int>(GetLastError());
  std::vector<std::uint8_t> bytes;
  // A self-relative descriptor is one contiguous block and can be copied as it is; an absolute one
  // holds pointers and must be packed first.
  if ((control & SE_SELF_RELATIVE) != 0) {
    const DWORD length = GetSecurityDescriptorLength(raw);
    const auto* start = static_cast<const std::uint8_t*>(raw);
    bytes.assign(start, start + length);
  } else {
    DWORD length = 0;
    // Expected to fail: with no buffer it only reports the length needed.
    MakeSelfRelativeSD(raw, nullptr, &length);
    bytes.resize(length);
    if (length == 0 || !MakeSelfRelativeSD(raw, bytes.data(), &length)) return static_cast<int>(GetLastError());
  }
  return ParseSecurityDescriptor(bytes, model) ? 0 : ERROR_INVALID_SECURITY_DESCR;
}

bool ReparseTrusted(HANDLE h) {
  SecurityModel model;
  // The order matters: the model is judged only once it has been read in full.
  return SecurityModelOf(h, model) == 0 && !ReparseWritableByOthers(model, Trusted().UserText());
}

}  // namespace oru::detail
