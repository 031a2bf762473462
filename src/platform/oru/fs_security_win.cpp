#include "platform/oru/fs_security_win.h"

#include <vector>

#include "platform/oru/fs_attributes_win.h"
#include "platform/oru/fs_identity.h"
#include "platform/oru/security_trust.h"

namespace oru::winfs {

// As the pure rules read its descriptor: anyone but the owner, the system
// and the agent holding a right that changes what a folder holds or a file
// contains, or that lets its holder give itself those rights.
void SecurityOf(HANDLE h, bool& trustedOwner, bool& othersCanWrite) {
  trustedOwner = false;
  othersCanWrite = true;
  SecurityModel model;
  if (detail::SecurityModelOf(h, model) != 0) return;
  const std::string& agent = Trusted().UserText();
  const auto trusted = [&](const std::string& sid) { return IsSystemSid(sid) || (!agent.empty() && sid == agent); };
  constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER;
  trustedOwner = trusted(model.owner);
  othersCanWrite =
      OthersMayHold(model, kWriteRights, [&](const std::string& sid) { return trusted(sid) || sid == model.owner; });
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

namespace {

std::vector<FsInfo>& MadeWhileActing() {
  thread_local std::vector<FsInfo> made;
  return made;
}

}  // namespace

void ForgetFoldersMadeActing() { MadeWhileActing().clear(); }

void NoteFolderMadeActing(const FsInfo& made) { MadeWhileActing().push_back(made); }

int MayCreateWhileActing(const CFsHandle& dir, bool folder) {
  if (!detail::ThreadIdentity().agent && !MadeWhileActing().empty()) {
    FsInfo held;
    if (const int rc = Describe(H(dir), held)) return rc;
    for (const FsInfo& made : MadeWhileActing()) {
      if (made.SameFileAs(held)) return 0;
    }
  }
  return ActingMayCreate(dir, folder);
}

int FreezeSecurity(HANDLE writable) {
  LocalPtr acl;
  if (const int made = PrivateAcl(Trusted().User(), false, acl)) return made;
  const DWORD rc =
      SetSecurityInfo(writable, SE_FILE_OBJECT,
                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                      Trusted().User(), nullptr, static_cast<PACL>(acl.get()), nullptr);
  return static_cast<int>(rc);
}

int MakeDaclPrivate(HANDLE writable) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  DWORD rc =
      GetSecurityInfo(writable, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &raw);
  if (rc != ERROR_SUCCESS) return static_cast<int>(rc);
  LocalPtr keep(raw);
  LocalPtr acl;
  if (const int made = PrivateAcl(owner, true, acl)) return made;
  rc = SetSecurityInfo(writable, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                       nullptr, nullptr, static_cast<PACL>(acl.get()), nullptr);
  return static_cast<int>(rc);
}

}  // namespace oru::winfs
