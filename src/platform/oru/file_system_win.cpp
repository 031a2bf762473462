#include "platform/windows_api.h"

#include <aclapi.h>
#include <sddl.h>

#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/oru/file_system.h"
#include "platform/oru/folder_changers.h"
#include "platform/oru/fs_identity.h"
#include "platform/oru/file_system_win_util.h"
#include "platform/oru/permission_word_win.h"
#include "platform/oru/platform_env.h"
#include "platform/oru/string_util.h"

namespace oru {

namespace {

// --- Codes -------------------------------------------------------------------

// "The file cannot be accessed by the system": not a regular file.
constexpr int kNotAFile = ERROR_CANT_ACCESS_FILE;  // 1920
// "The name of the file cannot be resolved by the system": what Windows
// itself answers when it will not resolve a reparse point.
constexpr int kUntrustedLink = ERROR_CANT_RESOLVE_FILENAME;  // 1921
// "The volume for a file has been externally altered so that the opened
// file is no longer valid": the file is not what was seen.
constexpr int kChanged = ERROR_FILE_INVALID;  // 1006

HANDLE H(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }
HANDLE H(const CFsHandle& handle) { return H(handle.native()); }
std::intptr_t Native(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }
int LastError() { return static_cast<int>(GetLastError()); }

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

struct LocalFreeDeleter {
  void operator()(void* p) const {
    if (p != nullptr) LocalFree(p);
  }
};
using LocalPtr = std::unique_ptr<void, LocalFreeDeleter>;

// --- Folder chains -----------------------------------------------------------
// A folder handle from OpenDirectory keeps every folder above it open
// without delete sharing, so that no folder of its path can be renamed or
// replaced while it is held. CFsHandle carries one native handle; the rest
// of its chain is kept here, keyed by that handle (unique while it is open),
// and closed by CFsHandle::reset.

class Pins {
 public:
  void Add(HANDLE last, std::vector<HANDLE> chain) {
    if (chain.empty()) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_chains[Native(last)] = std::move(chain);
  }
  void Release(std::intptr_t last) {
    std::vector<HANDLE> chain;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      auto it = m_chains.find(last);
      if (it == m_chains.end()) return;
      chain.swap(it->second);
      m_chains.erase(it);
    }
    for (HANDLE h : chain) CloseHandle(h);
  }

 private:
  std::mutex m_mutex;
  std::unordered_map<std::intptr_t, std::vector<HANDLE>> m_chains;
};

// Never destroyed: handles may still close while statics go.
Pins& ThePins() {
  static Pins* pins = new Pins;
  return *pins;
}

// --- Paths -------------------------------------------------------------------
// Handles keep the plain form ("C:\a\b", "\\server\share\a"), which the
// path fence and messages understand; the calls get the \\?\ form, which
// has no MAX_PATH and takes names as they are (no device names such as CON,
// no trailing dots dropped).

bool Wide(const std::string& text, std::wstring& out) {
  out = CStringUtil::s2ws(text);
  return !out.empty() || text.empty();
}

// The narrow form of a name, only when it converts back exactly: a
// best-fit stand-in could name another file.
bool Narrow(const wchar_t* text, std::size_t len, std::string& out) {
  if (len == 0) {
    out.clear();
    return true;
  }
  if (len > static_cast<std::size_t>(INT_MAX)) return false;
  const int inLen = static_cast<int>(len);
  BOOL lossy = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, inLen, nullptr, 0, nullptr, &lossy);
  if (n <= 0 || lossy) return false;
  out.assign(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, inLen, &out[0], n, nullptr, &lossy);
  return !lossy;
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The root ("C:\", "\\server\share\") and the components of an absolute
// path, '/' or '\' separated, a \\?\ prefix taken off, "." and ".." resolved
// on the text as Win32 does. False for anything but a drive or UNC path, and
// for a component naming a stream (':').
bool Parse(const std::string& in, std::string& root, std::vector<std::string>& parts) {
  std::string s = in;
  for (char& c : s) {
    if (c == '/') c = '\\';
  }
  if (s.compare(0, 8, "\\\\?\\UNC\\") == 0) {
    s = "\\\\" + s.substr(8);
  } else if (s.compare(0, 4, "\\\\?\\") == 0) {
    s = s.substr(4);
  }
  std::size_t pos = 0;
  if (s.size() >= 3 && IsLetter(s[0]) && s[1] == ':' && s[2] == '\\') {
    root = s.substr(0, 3);
    pos = 3;
  } else if (s.size() > 2 && s[0] == '\\' && s[1] == '\\') {
    const std::size_t serverEnd = s.find('\\', 2);
    if (serverEnd == std::string::npos || serverEnd == 2) return false;
    const std::string server = s.substr(2, serverEnd - 2);
    if (server == "?" || server == ".") return false;  // other namespaces
    std::size_t shareEnd = s.find('\\', serverEnd + 1);
    if (shareEnd == std::string::npos) shareEnd = s.size();
    if (shareEnd == serverEnd + 1) return false;
    root = s.substr(0, shareEnd) + "\\";
    pos = shareEnd + 1;
  } else {
    return false;
  }
  parts.clear();
  while (pos < s.size()) {
    std::size_t end = s.find('\\', pos);
    if (end == std::string::npos) end = s.size();
    std::string part = s.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    if (part.find(':') != std::string::npos) return false;
    parts.push_back(std::move(part));
  }
  return true;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '\\') return dir + name;
  return dir + "\\" + name;
}

// One component: nothing that climbs, descends or names a stream.
bool ValidName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '\\' || c == '/' || c == ':' || c == '\0') return false;
  }
  return true;
}

// The \\?\ form of a plain absolute path.
int LongPath(const std::string& plain, std::wstring& out) {
  std::wstring wide;
  if (plain.compare(0, 2, "\\\\") == 0) {
    if (!Wide(plain.substr(2), wide)) return ERROR_NO_UNICODE_TRANSLATION;
    out = L"\\\\?\\UNC\\" + wide;
  } else {
    if (!Wide(plain, wide)) return ERROR_NO_UNICODE_TRANSLATION;
    out = L"\\\\?\\" + wide;
  }
  return 0;
}

// The entry `name` of `dir`, plain and long.
int EntryPath(const CFsHandle& dir, const std::string& name, std::string& plain, std::wstring& wide) {
  if (!dir.valid()) return ERROR_INVALID_HANDLE;
  if (!ValidName(name)) return ERROR_INVALID_NAME;
  plain = Join(dir.path(), name);
  return LongPath(plain, wide);
}

// The plain path of what a handle has open (a followed link's target).
int FinalPath(HANDLE h, std::string& plain) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return LastError();
    if (n < buffer.size()) {
      std::string narrow;
      if (!Narrow(buffer.data(), n, narrow)) return ERROR_NO_UNICODE_TRANSLATION;
      std::string root;
      std::vector<std::string> parts;
      if (!Parse(narrow, root, parts)) return ERROR_BAD_PATHNAME;
      plain = root;
      for (std::size_t i = 0; i < parts.size(); ++i) plain = i == 0 ? plain + parts[i] : Join(plain, parts[i]);
      return 0;
    }
    buffer.resize(n + 1);
  }
}

// --- Attributes ----------------------------------------------------------------

// Attributes and reparse tag by handle; 0 or the error.
int TagInfo(HANDLE h, FILE_ATTRIBUTE_TAG_INFO& tag) {
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return LastError();
  return 0;
}

// Whether the entry is a reparse point: by handle, and by path because
// Wine reports a Unix directory link only there.
bool IsReparse(const FILE_ATTRIBUTE_TAG_INFO& tag, const std::wstring& longPath) {
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
  const DWORD byPath = GetFileAttributesW(longPath.c_str());
  return byPath != INVALID_FILE_ATTRIBUTES && (byPath & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

int SetAttributes(HANDLE h, DWORD attrs) {
  FILE_BASIC_INFO basic;
  std::memset(&basic, 0, sizeof basic);  // zero times: left as they are
  basic.FileAttributes = detail::SettableAttributes(attrs);
  if (!SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic)) return LastError();
  return 0;
}

// --- Security ------------------------------------------------------------------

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

// Rights that change what a folder holds or a file contains, or that let
// their holder give itself those rights.
constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | WRITE_DAC |
                                     WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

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

// --- Folder walk -----------------------------------------------------------------

// Opening a folder counts for sharing only with a data right (list or
// traverse): with it, the missing FILE_SHARE_DELETE keeps others from
// renaming or removing the folder while it is held.
constexpr DWORD kDirAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
// For a folder whose security the agent may not read.
constexpr DWORD kDirAccessLean = FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kDirShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

HANDLE OpenFolder(const std::wstring& longPath, bool followLink) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE h = CreateFileW(longPath.c_str(), kDirAccess, kDirShare, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    h = CreateFileW(longPath.c_str(), kDirAccessLean, kDirShare, nullptr, OPEN_EXISTING, flags, nullptr);
  }
  return h;
}

// Closes the handles of a walk that did not finish.
struct Chain {
  std::vector<HANDLE> handles;
  ~Chain() {
    const DWORD saved = GetLastError();
    for (HANDLE h : handles) CloseHandle(h);
    SetLastError(saved);
  }
  std::vector<HANDLE> Take() {
    std::vector<HANDLE> out;
    out.swap(handles);
    return out;
  }
};

// --- Acting with a user's rights ------------------------------------------------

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
// the handle.
HANDLE OpenForDelete(const std::wstring& longPath) {
  return CreateFileW(longPath.c_str(), DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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

class Win32FileSystem final : public detail::PathFileSystem {
 public:
  int OpenDirectory(const std::string& path, FsLinks links, IFsCreateHook* create, CFsHandle& dir,
                    std::string* where) override {
    return Walk(path, links, create, nullptr, dir, nullptr, where);
  }

  int OpenExistingDirectory(const std::string& path, FsLinks links, IFsWalkHook* hook, CFsHandle& dir,
                            std::vector<std::string>& missing, std::string* where) override {
    missing.clear();
    return Walk(path, links, nullptr, hook, dir, &missing, where);
  }

  // From the root one component at a time. `create` makes missing folders
  // in place; with `missing` given the walk stops at the first missing one
  // and lists it and the rest there instead. `hook` sees each folder
  // entered, through a handle of its own.
  int Walk(const std::string& path, FsLinks links, IFsCreateHook* create, IFsWalkHook* hook, CFsHandle& dir,
           std::vector<std::string>* missing, std::string* where) {
    std::string root;
    std::vector<std::string> parts;
    if (!Parse(path, root, parts)) return ERROR_INVALID_NAME;
    std::string plain = root;
    for (const auto& part : parts) plain = Join(plain, part);

    Chain chain;
    std::string current = root;
    std::wstring wide;
    if (const int rc = LongPath(current, wide)) return rc;
    {
      HANDLE h = OpenFolder(wide, true);
      if (h == INVALID_HANDLE_VALUE) return LastError();
      chain.handles.push_back(h);
    }
    const auto entered = [&](HANDLE h, const std::string& shown) {
      if (hook == nullptr) return 0;
      const CFsHandle view = CFsHandle::Borrowed(Native(h), shown);
      const int rc = hook->OnEntered(view);
      if (rc != 0 && where != nullptr) *where = shown;
      return rc;
    };
    if (const int rc = entered(chain.handles.back(), current)) return rc;
    for (std::size_t at = 0; at < parts.size(); ++at) {
      const std::string& part = parts[at];
      std::string next = Join(current, part);
      if (const int rc = LongPath(next, wide)) return rc;
      bool created = false;
      ScopedHandle h(OpenFolder(wide, false));
      if (!h.valid()) {
        const int err = LastError();
        if (missing != nullptr && IsMissing(err)) {
          missing->assign(parts.begin() + static_cast<std::ptrdiff_t>(at), parts.end());
          HANDLE last = chain.handles.back();
          chain.handles.pop_back();
          ThePins().Add(last, chain.Take());
          dir = CFsHandle(Native(last), current);
          return 0;
        }
        if (create == nullptr || !IsMissing(err)) return err;
        PrivateAttributes attributes;
        if (const int rc = attributes.Init(true)) return rc;
        if (CreateDirectoryW(wide.c_str(), attributes.get())) {
          created = true;
        } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
          return LastError();
        }  // else made by someone else meanwhile: checked like any other
        h.reset(OpenFolder(wide, false));
        if (!h.valid()) return LastError();
      }
      FILE_ATTRIBUTE_TAG_INFO tag{};
      if (const int rc = TagInfo(h.get(), tag)) return rc;
      if (IsReparse(tag, wide)) {
        if (links == FsLinks::FollowTrusted && !OwnerTrusted(h.get())) {
          if (where != nullptr) *where = next;
          return kUntrustedLink;
        }
        // The link stays open too: its name cannot be taken away either.
        chain.handles.push_back(h.release());
        h.reset(OpenFolder(wide, true));
        if (!h.valid()) return LastError();
        if (const int rc = TagInfo(h.get(), tag)) return rc;
        // Later components go by the target's own path, not through the
        // link again.
        if (const int rc = FinalPath(h.get(), next)) return rc;
      }
      if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ERROR_DIRECTORY;
      if (created) {
        // The hook gets its own handle of the same open folder.
        HANDLE dup = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), h.get(), GetCurrentProcess(), &dup, 0, FALSE,
                             DUPLICATE_SAME_ACCESS)) {
          return LastError();
        }
        const CFsHandle view(Native(dup), next);
        if (const int rc = create->OnCreated(view)) return rc;
      }
      chain.handles.push_back(h.release());
      current = next;
      if (const int rc = entered(chain.handles.back(), current)) return rc;
    }
    HANDLE last = chain.handles.back();
    chain.handles.pop_back();
    ThePins().Add(last, chain.Take());
    dir = CFsHandle(Native(last), current);
    return 0;
  }

  int OpenFileAt(const CFsHandle& dir, const std::string& name, Access access, CFsHandle& file) override {
    std::string plain;
    std::wstring wide;
    if (const int rc = EntryPath(dir, name, plain, wide)) return rc;
    DWORD rights = GENERIC_READ;
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    if (access == Access::Quarantine) {
      rights = GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES;
      share = FILE_SHARE_READ | FILE_SHARE_DELETE;
    }
    // No FILE_FLAG_BACKUP_SEMANTICS: a folder is refused by the open itself,
    // and no backup privilege can widen what is granted.
    ScopedHandle h(CreateFileW(wide.c_str(), rights, share, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                               nullptr));
    if (!h.valid()) {
      const int err = LastError();
      if (err == ERROR_ACCESS_DENIED) {
        const DWORD attrs = GetFileAttributesW(wide.c_str());
        if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0) return kNotAFile;
      }
      return err;  // ERROR_SHARING_VIOLATION included: the caller retries
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (const int rc = TagInfo(h.get(), tag)) return rc;
    if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || IsReparse(tag, wide) ||
        GetFileType(h.get()) != FILE_TYPE_DISK) {
      return kNotAFile;
    }
    file = CFsHandle(Native(h.release()), plain);
    return 0;
  }

  int CreateFileAt(const CFsHandle& dir, const std::string& name, CFsHandle& file) override {
    std::string plain;
    std::wstring wide;
    if (const int rc = EntryPath(dir, name, plain, wide)) return rc;
    if (const int rc = ActingMayCreate(dir, false)) return rc;
    PrivateAttributes attributes;
    if (const int rc = attributes.Init(false)) return rc;
    // WRITE_DAC and WRITE_OWNER: the file's description is applied to it
    // next, through this handle.
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC | WRITE_OWNER,
                           FILE_SHARE_READ | FILE_SHARE_DELETE, attributes.get(), CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    file = CFsHandle(Native(h), plain);
    return 0;
  }

  int InfoOf(const CFsHandle& handle, FsInfo& info) override {
    if (!handle.valid()) return ERROR_INVALID_HANDLE;
    return Describe(H(handle), info);
  }

  int InfoAt(const CFsHandle& dir, const std::string& name, FsInfo& info) override {
    std::string plain;
    std::wstring wide;
    if (const int rc = EntryPath(dir, name, plain, wide)) return rc;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
    ScopedHandle h(CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, share, nullptr, OPEN_EXISTING,
                               flags, nullptr));
    if (!h.valid() && GetLastError() == ERROR_ACCESS_DENIED) {
      h.reset(CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING, flags, nullptr));
    }
    if (!h.valid()) {
      const int err = LastError();
      if (IsMissing(err)) {
        info = FsInfo();
        return 0;
      }
      return err;
    }
    if (const int rc = Describe(h.get(), info)) return rc;
    const DWORD byPath = GetFileAttributesW(wide.c_str());
    if (byPath != INVALID_FILE_ATTRIBUTES && (byPath & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      info.kind = FsInfo::Link;
      info.mode |= FILE_ATTRIBUTE_REPARSE_POINT;
    }
    return 0;
  }

  int ListDir(const CFsHandle& dir, std::vector<std::string>& names) override {
    if (!dir.valid()) return ERROR_INVALID_HANDLE;
    std::wstring wide;
    if (const int rc = LongPath(Join(dir.path(), "*"), wide)) return rc;
    names.clear();
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(wide.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
      const int err = LastError();
      return err == ERROR_FILE_NOT_FOUND ? 0 : err;  // a drive root has no "." entry
    }
    int rc = 0;
    do {
      const wchar_t* n = data.cFileName;
      if (std::wcscmp(n, L".") == 0 || std::wcscmp(n, L"..") == 0) continue;
      std::string narrow;
      // A name the code page cannot spell could not be opened by name.
      if (Narrow(n, std::wcslen(n), narrow)) names.push_back(std::move(narrow));
    } while (FindNextFileW(find, &data));
    if (GetLastError() != ERROR_NO_MORE_FILES) rc = LastError();
    FindClose(find);
    return rc;
  }

  int SizeOf(const CFsHandle& file, std::int64_t& size) override {
    size = 0;
    if (!file.valid()) return ERROR_INVALID_HANDLE;
    LARGE_INTEGER li;
    if (!GetFileSizeEx(H(file), &li)) return LastError();
    size = static_cast<std::int64_t>(li.QuadPart);
    return 0;
  }

  int ReadAt(const CFsHandle& file, std::uint64_t offset, void* buffer, std::uint32_t want,
             std::uint32_t& got) override {
    got = 0;
    if (!file.valid()) return ERROR_INVALID_HANDLE;
    // A read at an offset on a synchronous handle moves the file pointer;
    // Write appends at the pointer, so it is put back, as pread leaves it.
    LARGE_INTEGER zero{};
    LARGE_INTEGER saved{};
    if (!SetFilePointerEx(H(file), zero, &saved, FILE_CURRENT)) return LastError();
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    const BOOL ok = ReadFile(H(file), buffer, want, &n, &at);
    const int err = ok ? 0 : LastError();
    SetFilePointerEx(H(file), saved, nullptr, FILE_BEGIN);
    if (!ok && err != ERROR_HANDLE_EOF) return err;
    got = ok ? n : 0;
    return 0;
  }

  int ReadFully(const CFsHandle& file, void* buffer, std::uint32_t count, std::uint32_t& done) override {
    done = 0;
    if (!file.valid()) return ERROR_INVALID_HANDLE;
    char* p = static_cast<char*>(buffer);
    while (done < count) {
      DWORD n = 0;
      if (!ReadFile(H(file), p + done, count - done, &n, nullptr)) return LastError();
      if (n == 0) break;
      done += n;
    }
    return 0;
  }

  int WriteFully(const CFsHandle& file, const void* buffer, std::uint32_t count, std::uint32_t& done) override {
    done = 0;
    if (!file.valid()) return ERROR_INVALID_HANDLE;
    const char* p = static_cast<const char*>(buffer);
    while (done < count) {
      DWORD n = 0;
      if (!WriteFile(H(file), p + done, count - done, &n, nullptr)) return LastError();
      if (n == 0) break;
      done += n;
    }
    return 0;
  }

  int Write(const CFsHandle& file, const void* buffer, std::uint32_t count) override {
    std::uint32_t done = 0;
    if (const int rc = WriteFully(file, buffer, count, done)) return rc;
    return done < count ? ERROR_WRITE_FAULT : 0;
  }

  int Sync(const CFsHandle& handle) override {
    if (!handle.valid()) return ERROR_INVALID_HANDLE;
    // A folder's entries are the file system's to write; FlushFileBuffers
    // would want write access to the folder. A handle that may not read
    // attributes (a write-only file's) is no folder's.
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (TagInfo(H(handle), tag) == 0 && (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return 0;
    if (!FlushFileBuffers(H(handle))) return LastError();
    return 0;
  }

  // Windows has no call that starts writing back without waiting; the cache
  // manager's lazy writer does it on its own.
  void StartWriteback(const CFsHandle&) override {}

  // A volume is flushed through a handle to the volume itself, opened by
  // its device name with the rights to manage it, and the flush takes every
  // other program's writes along: each file's FlushFileBuffers stays the
  // flush here.
  bool SyncsFileSystems() const override { return false; }
  int SyncFileSystem(const CFsHandle&) override { return ERROR_NOT_SUPPORTED; }

  int RenameAt(const CFsHandle& fromDir, const std::string& from, const CFsHandle& toDir,
               const std::string& to) override {
    std::string fromPlain, toPlain;
    std::wstring fromWide, toWide;
    if (const int rc = EntryPath(fromDir, from, fromPlain, fromWide)) return rc;
    if (const int rc = EntryPath(toDir, to, toPlain, toWide)) return rc;
    // The entry itself, a link included.
    ScopedHandle h(CreateFileW(fromWide.c_str(), DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid()) return LastError();
    const int rc = Rename(h.get(), toWide);
    if (rc != ERROR_ACCESS_DENIED) return rc;
    return RenameOverReadOnly(h.get(), toWide, rc);
  }

  int RemoveAt(const CFsHandle& dir, const std::string& name) override {
    std::string plain;
    std::wstring wide;
    if (const int rc = EntryPath(dir, name, plain, wide)) return rc;
    ScopedHandle h(CreateFileW(wide.c_str(), DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid()) return LastError();
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (const int rc = TagInfo(h.get(), tag)) return rc;
    // A link to a folder is an entry like any other; a folder is not.
    if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !IsReparse(tag, wide)) return ERROR_DIRECTORY;
    return Dispose(h.get());
  }

  int RemoveOpenedFile(const CFsHandle& dir, const std::string& name, const CFsHandle& file, const FsInfo& seen,
                       FsRemoval* removal) override {
    std::string plain;
    std::wstring wide;
    if (const int rc = EntryPath(dir, name, plain, wide)) return rc;
    if (!file.valid()) return ERROR_INVALID_HANDLE;
    FsInfo now;
    if (const int rc = Describe(H(file), now)) return rc;
    if (!now.UnchangedFrom(seen)) return kChanged;
    // The handle deletes the file wherever it is; the name must still be
    // its name, or another file would be left behind under it.
    FsInfo entry;
    if (const int rc = InfoAt(dir, name, entry)) return rc;
    if (entry.kind == FsInfo::None || !entry.SameFileAs(now)) return kChanged;
    if (const int rc = Dispose(H(file))) return rc;
    // A name marked for deletion still counts until the last handle goes.
    FsInfo after;
    if (removal != nullptr && Describe(H(file), after) == 0) {
      removal->namesLeft = after.links > 0 ? after.links - 1 : 0;
    }
    return 0;
  }

  // Deletion goes through the handle here: no removal holds a folder.
  int ClearHoldingFolder(const CFsHandle&, const std::string&, const std::string&, IFsHeldEntry&) override {
    return 0;
  }

  int FreezeOpenedFile(const CFsHandle& file) override {
    if (!file.valid()) return ERROR_INVALID_HANDLE;
    CFsHandle writable;
    if (const int rc = ReopenWithAccess(file, READ_CONTROL | WRITE_DAC | WRITE_OWNER, writable)) return rc;
    LocalPtr acl;
    if (const int made = PrivateAcl(Trusted().User(), false, acl)) return made;
    const DWORD rc = SetSecurityInfo(
        H(writable), SE_FILE_OBJECT,
        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
        Trusted().User(), nullptr, static_cast<PACL>(acl.get()), nullptr);
    return static_cast<int>(rc);
  }

  // The quarantine's open shares no writing: a writer would have failed it.
  int CheckNoWriters(const CFsHandle& file) override { return file.valid() ? 0 : ERROR_INVALID_HANDLE; }

  int ClearBlockingAttributes(const CFsHandle& file, bool& cleared) override {
    cleared = false;
    if (!file.valid()) return ERROR_INVALID_HANDLE;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (const int rc = TagInfo(H(file), tag)) return rc;
    constexpr DWORD kBlocking = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if ((tag.FileAttributes & kBlocking) == 0) return 0;
    const int rc = SetAttributes(H(file), tag.FileAttributes & ~kBlocking);
    cleared = rc == 0;
    return rc;
  }

  int SetPermissionWord(const CFsHandle& file, std::uint32_t word) override {
    if (!file.valid()) return ERROR_INVALID_HANDLE;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (const int rc = TagInfo(H(file), tag)) return rc;
    std::uint32_t wanted = 0;
    if (!detail::AttributesForWord(tag.FileAttributes, word, wanted)) return 0;
    return SetAttributes(H(file), wanted);
  }

  int MakePrivate(const CFsHandle& dir) override {
    if (!dir.valid()) return ERROR_INVALID_HANDLE;
    CFsHandle writable;
    if (const int rc = ReopenWithAccess(dir, READ_CONTROL | WRITE_DAC, writable)) return rc;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR raw = nullptr;
    DWORD rc = GetSecurityInfo(H(writable), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                               nullptr, &raw);
    if (rc != ERROR_SUCCESS) return static_cast<int>(rc);
    LocalPtr keep(raw);
    LocalPtr acl;
    if (const int made = PrivateAcl(owner, true, acl)) return made;
    rc = SetSecurityInfo(H(writable), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                         nullptr, nullptr, static_cast<PACL>(acl.get()), nullptr);
    return static_cast<int>(rc);
  }

  int OnSecurity(const CFsHandle& entry, Security, IFsSecurityWork& work) override { return work.Run(entry); }

  int ChangersOf(const CFsHandle& dir, FolderChangers& who) override {
    who = FolderChangers();
    SecurityModel model;
    if (const int rc = ModelOf(H(dir), model)) return rc;
    who = ChangersFromSecurity(model, SidText(Trusted().User()), IsUserSid);
    return 0;
  }

  int ActAs(const FsUser& user) override { return detail::SwitchThreadIdentity(user); }

  int MakeDirectoryAt(const CFsHandle& dir, const std::string& name, CFsHandle& made) override {
    made.reset();
    std::string plain;
    std::wstring wide;
    if (const int rc = EntryPath(dir, name, plain, wide)) return rc;
    if (const int rc = ActingMayCreate(dir, true)) return rc;
    PrivateAttributes attributes;
    if (const int rc = attributes.Init(true)) return rc;
    if (!CreateDirectoryW(wide.c_str(), attributes.get())) return LastError();
    // Delete sharing: a folder made here is put in place by a rename while
    // it is open.
    ScopedHandle h(CreateFileW(wide.c_str(), kDirAccess, kDirShare | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.valid()) return LastError();
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (const int rc = TagInfo(h.get(), tag)) return rc;
    if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || IsReparse(tag, wide)) return kChanged;
    made = CFsHandle(Native(h.release()), plain);
    return 0;
  }

  int RenameAtNoReplace(const CFsHandle& fromDir, const std::string& from, const CFsHandle& toDir,
                        const std::string& to) override {
    std::string fromPlain, toPlain;
    std::wstring fromWide, toWide;
    if (const int rc = EntryPath(fromDir, from, fromPlain, fromWide)) return rc;
    if (const int rc = EntryPath(toDir, to, toPlain, toWide)) return rc;
    if (const int rc = ActingMayCreate(toDir, true)) return rc;
    ScopedHandle h(OpenForDelete(fromWide));
    if (!h.valid()) return LastError();
    return Rename(h.get(), toWide, false);
  }

  int RemoveFolderAt(const CFsHandle& dir, const std::string& name, const CFsHandle& folder) override {
    std::string plain;
    std::wstring wide;
    if (const int rc = EntryPath(dir, name, plain, wide)) return rc;
    ScopedHandle h(OpenForDelete(wide));
    if (!h.valid()) return LastError();
    FsInfo named, held;
    if (const int rc = Describe(h.get(), named)) return rc;
    if (const int rc = Describe(H(folder), held)) return rc;
    if (!named.SameFileAs(held) || named.kind != FsInfo::Directory) return kChanged;
    return Dispose(h.get());
  }

  int LockExclusive(const CFsHandle& file, bool wait) override {
    OVERLAPPED at{};
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (!LockFileEx(H(file), flags, 0, MAXDWORD, MAXDWORD, &at)) return LastError();
    return 0;
  }

  int NotAFileCode() const override { return kNotAFile; }
  int UntrustedLinkCode() const override { return kUntrustedLink; }
  int ChangedCode() const override { return kChanged; }
  bool IsMissing(int code) const override {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_BAD_PATHNAME;
  }
  int BusyCode() const override { return ERROR_LOCK_VIOLATION; }
  bool IsDenied(int code) const override { return code == ERROR_ACCESS_DENIED; }
  bool IsNoSpace(int code) const override { return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL; }

 private:
  static int Describe(HANDLE h, FsInfo& info) {
    BY_HANDLE_FILE_INFORMATION data;
    if (!GetFileInformationByHandle(h, &data)) return LastError();
    FsInfo out;
    const DWORD attrs = data.dwFileAttributes;
    if ((attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      out.kind = FsInfo::Link;
    } else if ((attrs & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      out.kind = FsInfo::Directory;
    } else {
      out.kind = GetFileType(h) == FILE_TYPE_DISK ? FsInfo::File : FsInfo::Other;
    }
    out.device = data.dwVolumeSerialNumber;
    out.inode = (static_cast<std::uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
    out.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    // FILETIME counts 100 ns from 1601.
    const std::int64_t ticks = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime);
    constexpr std::int64_t kTicksTo1970 = 116444736000000000LL;
    out.mtimeNs = (ticks - kTicksTo1970) * 100;
    out.ctimeNs = out.mtimeNs;
    out.links = data.nNumberOfLinks;
    out.mode = attrs;
    SecurityOf(h, out.trustedOwner, out.othersCanWrite);
    info = out;
    return 0;
  }

  static int Dispose(HANDLE h) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition)) return LastError();
    return 0;
  }

  static int Rename(HANDLE h, const std::wstring& toLong, bool replace = true) {
    // FileRenameInfo takes the NT form of the target: \??\ for \\?\.
    std::wstring target = toLong;
    target[1] = L'?';
    const std::size_t bytes = target.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(bytes);
    std::memcpy(info->FileName, target.data(), bytes);
    if (!SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(buffer.size()))) return LastError();
    return 0;
  }

  // A read-only target refuses to be replaced: its attribute is cleared
  // through its own entry (not what a link there points to), and put back
  // when the replacement still fails.
  static int RenameOverReadOnly(HANDLE from, const std::wstring& toLong, int firstError) {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
    ScopedHandle target(CreateFileW(toLong.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, share, nullptr,
                                    OPEN_EXISTING, flags, nullptr));
    if (!target.valid()) return firstError;
    BY_HANDLE_FILE_INFORMATION before;
    if (!GetFileInformationByHandle(target.get(), &before) ||
        (before.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0) {
      return firstError;
    }
    if (SetAttributes(target.get(), before.dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) != 0) {
      return firstError;
    }
    // An open target cannot be replaced.
    target.reset();
    const int rc = Rename(from, toLong);
    if (rc == 0) return 0;
    target.reset(CreateFileW(toLong.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, share, nullptr,
                             OPEN_EXISTING, flags, nullptr));
    BY_HANDLE_FILE_INFORMATION after;
    if (target.valid() && GetFileInformationByHandle(target.get(), &after) &&
        after.dwVolumeSerialNumber == before.dwVolumeSerialNumber && after.nFileIndexHigh == before.nFileIndexHigh &&
        after.nFileIndexLow == before.nFileIndexLow) {
      SetAttributes(target.get(), after.dwFileAttributes | FILE_ATTRIBUTE_READONLY);
    }
    return rc;
  }
};

}  // namespace

void CFsHandle::reset() {
  if (m_native == kNone) return;
  if (m_owned) {
    const DWORD saved = GetLastError();
    ThePins().Release(m_native);
    CloseHandle(H(m_native));
    SetLastError(saved);
  }
  m_native = kNone;
  m_owned = true;
}

std::intptr_t CFsHandle::release() {
  const std::intptr_t native = m_native;
  if (native != kNone && m_owned) {
    const DWORD saved = GetLastError();
    ThePins().Release(native);
    SetLastError(saved);
  }
  m_native = kNone;
  m_owned = true;
  return native;
}

std::uint32_t PermissionWordOf(const FsInfo& info) { return detail::WordFromAttributes(info.mode); }

std::string JoinPath(const std::string& dir, const std::string& name) { return Join(dir, name); }

bool SplitParent(const std::string& path, std::string& parent, std::string& name) {
  std::string root;
  std::vector<std::string> parts;
  if (!Parse(path, root, parts) || parts.empty()) return false;
  name = parts.back();
  parts.pop_back();
  parent = root;
  for (const auto& part : parts) parent = Join(parent, part);
  return true;
}

int ReopenWithAccess(const CFsHandle& handle, std::uint32_t access, CFsHandle& out) {
  if (!handle.valid()) return ERROR_INVALID_HANDLE;
  // Shares everything: the new handle must not collide with the one it
  // comes from, whatever that one denies others.
  HANDLE h = ReOpenFile(H(handle), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  out = CFsHandle(Native(h), handle.path());
  return 0;
}

IEnv& PlatformEnv() {
  static Win32FileSystem* env = new Win32FileSystem;
  return *env;
}

}  // namespace oru
