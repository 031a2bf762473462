#include "platform/oru/fs_security_win.h"

#include "platform/oru/fs_identity.h"

namespace oru::winfs {

const TrustedSids& Trusted() {
  static const TrustedSids sids;
  return sids;
}

// Placeholders that only stand for the owner: not "others".
bool IsOwnerStandIn(PSID sid) {
  SID_IDENTIFIER_AUTHORITY creator = SECURITY_CREATOR_SID_AUTHORITY;
  const PSID_IDENTIFIER_AUTHORITY auth = GetSidIdentifierAuthority(sid);
  return std::memcmp(auth, &creator, sizeof creator) == 0;  // CREATOR OWNER/GROUP, OWNER RIGHTS
}

// Best effort: any allow entry that applies to this object (not inherit
// only) and grants write rights to a SID other than the owner and the
// trusted ones. Deny entries are not weighed against it, so the answer errs
// towards "others can write". A null DACL lets everybody write.
bool OthersCanWrite(PACL dacl, PSID owner) {
  if (dacl == nullptr) return true;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    if (!GetAce(dacl, i, &raw)) return true;
    const auto* header = static_cast<const ACE_HEADER*>(raw);
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
    if ((ace->Mask & kWriteRights) == 0) continue;
    PSID sid = const_cast<DWORD*>(&ace->SidStart);
    if (Trusted().Contains(sid) || IsOwnerStandIn(sid)) continue;
    if (owner != nullptr && EqualSid(sid, owner)) continue;
    return true;
  }
  return false;
}

// trustedOwner and othersCanWrite of an open entry; when its security
// cannot be read, the worst is assumed (untrusted, writable by others).
void SecurityOf(HANDLE h, bool& trustedOwner, bool& othersCanWrite) {
  trustedOwner = false;
  othersCanWrite = true;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                      &dacl, nullptr, &raw) != ERROR_SUCCESS) {
    return;
  }
  LocalPtr keep(raw);
  trustedOwner = Trusted().Contains(owner);
  othersCanWrite = OthersCanWrite(dacl, owner);
}

bool OwnerTrusted(HANDLE h) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &raw) !=
      ERROR_SUCCESS) {
    return false;
  }
  LocalPtr keep(raw);
  return Trusted().Contains(owner);
}

// A DACL of full control for SYSTEM, Administrators and `owner`; inherited
// by what a folder will hold when `container`.
int PrivateAcl(PSID owner, bool container, LocalPtr& out) {
  PSID sids[3] = {Trusted().System(), Trusted().Admins(), owner};
  EXPLICIT_ACCESS_W entries[3];
  std::memset(entries, 0, sizeof entries);
  ULONG count = 0;
  for (PSID sid : sids) {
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

std::string SidText(PSID sid) {
  if (sid == nullptr) return std::string();
  LPSTR text = nullptr;
  if (!ConvertSidToStringSidA(sid, &text)) return std::string();
  LocalPtr keep(text);
  return text;
}

// A single account, not a group or an alias.
bool IsUserSid(const std::string& text) {
  PSID sid = nullptr;
  if (!ConvertStringSidToSidA(text.c_str(), &sid)) return false;
  LocalPtr keep(sid);
  char name[256], domain[256];
  DWORD nameLen = sizeof name, domainLen = sizeof domain;
  SID_NAME_USE use = SidTypeUnknown;
  if (!LookupAccountSidA(nullptr, sid, name, &nameLen, domain, &domainLen, &use)) {
    // Unknown to this machine: an account of a domain it cannot ask is
    // taken for one user, anything else for a group.
    return text.rfind("S-1-5-21-", 0) == 0;
  }
  return use == SidTypeUser;
}

// The owner and DACL of an open entry as the pure rules read them.
int ModelOf(HANDLE h, SecurityModel& model) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  const DWORD rc = GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                   nullptr, &dacl, nullptr, &raw);
  if (rc != ERROR_SUCCESS) return static_cast<int>(rc);
  LocalPtr keep(raw);
  model = SecurityModel();
  model.owner = SidText(owner);
  model.hasDacl = dacl != nullptr;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) return LastError();
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_DENIED_ACE_TYPE) continue;
    const auto* entry = static_cast<const ACCESS_ALLOWED_ACE*>(ace);  // same layout for a deny entry
    AceModel one;
    one.allow = header->AceType == ACCESS_ALLOWED_ACE_TYPE;
    one.sid = SidText(const_cast<DWORD*>(&entry->SidStart));
    one.mask = entry->Mask;
    one.inheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
    model.aces.push_back(one);
  }
  return 0;
}

// The entry itself (a link included), for a rename or a removal through
// 0 when the thread acts as the agent, or as a user the folder's DACL lets
// create a file (or a folder) in it; else access denied. The user's groups
// are taken as every account's: Everyone, Authenticated Users and Users.
int ActingMayCreate(const CFsHandle& dir, bool folder) {
  const FsUser& acting = detail::ThreadIdentity();
  if (acting.agent) return 0;
  SecurityModel model;
  if (const int rc = ModelOf(H(dir), model)) return rc;
  const std::vector<std::string> sids = {acting.sid, "S-1-1-0", "S-1-5-11", "S-1-5-32-545"};
  return MayCreateIn(model, sids, folder) ? 0 : ERROR_ACCESS_DENIED;
}

}  // namespace oru::winfs
