// The Windows file-system seam: the walk from a volume's root, and every
// later step relative to the handles it holds. Its parts: the NT calls that
// open, list, rename and delete relative to a handle (nt_file_win.*), the
// paths kept for messages (fs_path_win.*), and the security it reads and
// makes (fs_security_win.*).
#include "platform/windows_api.h"

#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/oru/file_system.h"
#include "platform/oru/folder_changers.h"
#include "platform/oru/fs_identity.h"
#include "platform/oru/fs_path_win.h"
#include "platform/oru/fs_security_win.h"
#include "platform/oru/file_system_win_util.h"
#include "platform/oru/nt_file_win.h"
#include "platform/oru/permission_word_win.h"
#include "platform/oru/platform_env.h"
#include "platform/oru/string_util.h"
#include "platform/oru/windows_path.h"

namespace oru {

namespace {

using namespace winfs;

// --- Codes -------------------------------------------------------------------

// "The file cannot be accessed by the system": not a regular file.
constexpr int kNotAFile = ERROR_CANT_ACCESS_FILE;  // 1920
// "The name of the file cannot be resolved by the system": what Windows
// itself answers when it will not resolve a reparse point.
constexpr int kUntrustedLink = ERROR_CANT_RESOLVE_FILENAME;  // 1921
// "The volume for a file has been externally altered so that the opened
// file is no longer valid": the file is not what was seen.
constexpr int kChanged = ERROR_FILE_INVALID;  // 1006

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

// The plain path of the entry `name` of `dir`, for its handle's messages
// and the path fence; the calls themselves go by `dir`'s handle.
int EntryName(const CFsHandle& dir, const std::string& name, std::string& plain) {
  if (!dir.valid()) return ERROR_INVALID_HANDLE;
  if (!detail::ValidWindowsName(name)) return ERROR_INVALID_NAME;
  plain = detail::WindowsEntryPath(dir.path(), name);
  return 0;
}

// --- Attributes ----------------------------------------------------------------

// Attributes and reparse tag by handle; 0 or the error.
int TagInfo(HANDLE h, FILE_ATTRIBUTE_TAG_INFO& tag) {
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return LastError();
  return 0;
}

// Whether the entry `name` of `dir`, opened with `tag`, is a reparse point:
// by handle, and by a look at the name relative to `dir` because Wine
// reports a Unix link only there.
bool IsReparse(const FILE_ATTRIBUTE_TAG_INFO& tag, HANDLE dir, const std::string& name) {
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
  DWORD attributes = 0;
  return AttributesAt(dir, name, attributes) == 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

int SetAttributes(HANDLE h, DWORD attrs) {
  FILE_BASIC_INFO basic;
  std::memset(&basic, 0, sizeof basic);  // zero times: left as they are
  basic.FileAttributes = detail::SettableAttributes(attrs);
  if (!SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic)) return LastError();
  return 0;
}

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ULONG kFileCreate = 2;  // FILE_CREATE: exclusively
constexpr ULONG kDirectoryFile = 0x00000001;
constexpr ULONG kNonDirectoryFile = 0x00000040;

// The entry `name` of `dir` itself (a link included), for a rename or a
// removal through the handle.
int OpenForDelete(const CFsHandle& dir, const std::string& name, ScopedHandle& h) {
  NtOpen how;
  how.access = DELETE | FILE_READ_ATTRIBUTES;
  how.backup = true;
  return OpenAt(H(dir), name, how, h);
}

// --- Folder walk -----------------------------------------------------------------

// Opening a folder counts for sharing only with a data right (list or
// traverse): with it, the missing FILE_SHARE_DELETE keeps others from
// renaming or removing the folder while it is held.
constexpr DWORD kDirAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
// For a folder whose security the agent may not read.
constexpr DWORD kDirAccessLean = FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kDirShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The walk's start: a volume's root or a share, by its path.
HANDLE OpenRoot(const std::wstring& longPath) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  HANDLE h = CreateFileW(longPath.c_str(), kDirAccess, kDirShare, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    h = CreateFileW(longPath.c_str(), kDirAccessLean, kDirShare, nullptr, OPEN_EXISTING, flags, nullptr);
  }
  return h;
}

// The folder `name` of `parent`, held as the walk holds folders; made
// (exclusively, with `security`) when `security` is given. A link there is
// opened itself unless `followLink`.
int OpenFolderAt(HANDLE parent, const std::string& name, bool followLink, void* security, ScopedHandle& h) {
  NtOpen how;
  how.access = kDirAccess;
  how.share = kDirShare;
  how.options = kDirectoryFile;
  how.followLink = followLink;
  how.backup = true;
  if (security != nullptr) {
    how.disposition = kFileCreate;
    how.security = security;
  }
  int rc = OpenAt(parent, name, how, h);
  if (rc == ERROR_ACCESS_DENIED && security == nullptr) {
    how.access = kDirAccessLean;
    rc = OpenAt(parent, name, how, h);
  }
  return rc;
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
    if (!detail::ParseWindowsPath(path, root, parts)) return ERROR_INVALID_NAME;

    Chain chain;
    std::string current = root;
    std::wstring wide;
    if (const int rc = LongPath(current, wide)) return rc;
    {
      HANDLE h = OpenRoot(wide);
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
      // Each folder is opened relative to the one held above it, never by
      // its path: a folder of the path turned into a link after the walk
      // passed it leads nowhere.
      const HANDLE parent = chain.handles.back();
      std::string next = detail::WindowsEntryPath(current, part);
      bool created = false;
      ScopedHandle h;
      if (const int err = OpenFolderAt(parent, part, false, nullptr, h)) {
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
        const int made = OpenFolderAt(parent, part, false, attributes.get()->lpSecurityDescriptor, h);
        if (made == 0) {
          created = true;
        } else if (made != ERROR_ALREADY_EXISTS && made != ERROR_FILE_EXISTS) {
          return made;
        } else if (const int again = OpenFolderAt(parent, part, false, nullptr, h)) {
          return again;
        }  // else made by someone else meanwhile: checked like any other
      }
      FILE_ATTRIBUTE_TAG_INFO tag{};
      if (const int rc = TagInfo(h.get(), tag)) return rc;
      if (IsReparse(tag, parent, part)) {
        if (links == FsLinks::FollowTrusted && !ReparseTrusted(h.get())) {
          if (where != nullptr) *where = next;
          return kUntrustedLink;
        }
        // The link stays open too: its name cannot be taken away either.
        chain.handles.push_back(h.release());
        if (const int rc = OpenFolderAt(parent, part, true, nullptr, h)) return rc;
        if (const int rc = TagInfo(h.get(), tag)) return rc;
        // The target's own path, for messages and the path fence.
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
    if (const int rc = EntryName(dir, name, plain)) return rc;
    NtOpen how;
    how.access = GENERIC_READ;
    if (access == Access::Quarantine) {
      how.access = GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES;
      how.share = FILE_SHARE_READ | FILE_SHARE_DELETE;
    }
    // A folder is refused by the open itself. Backup intent: the agent
    // reads (and takes) what the file's owner denies it.
    how.options = kNonDirectoryFile;
    how.backup = true;
    ScopedHandle h;
    NtOutcome outcome;
    if (const int rc = OpenAt(H(dir), name, how, h, &outcome)) {
      // ERROR_SHARING_VIOLATION included (an oplock that outlasted the
      // wait too): the caller retries, then has the handles released.
      return outcome.isFolder ? kNotAFile : rc;
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (const int rc = TagInfo(h.get(), tag)) return rc;
    if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || IsReparse(tag, H(dir), name) ||
        GetFileType(h.get()) != FILE_TYPE_DISK) {
      return kNotAFile;
    }
    file = CFsHandle(Native(h.release()), plain);
    return 0;
  }

  int CreateFileAt(const CFsHandle& dir, const std::string& name, CFsHandle& file) override {
    std::string plain;
    if (const int rc = EntryName(dir, name, plain)) return rc;
    if (const int rc = MayCreateIn(dir, false)) return rc;
    PrivateAttributes attributes;
    if (const int rc = attributes.Init(false)) return rc;
    // WRITE_DAC and WRITE_OWNER: the file's description is applied to it
    // next, through this handle.
    NtOpen how;
    how.access = GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC | WRITE_OWNER;
    how.share = FILE_SHARE_READ | FILE_SHARE_DELETE;
    how.disposition = kFileCreate;
    how.options = kNonDirectoryFile;
    how.attributes = FILE_ATTRIBUTE_NORMAL;
    how.security = attributes.get()->lpSecurityDescriptor;
    ScopedHandle h;
    if (const int rc = OpenAt(H(dir), name, how, h)) {
      return rc == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS : rc;  // as CreateFile answers
    }
    file = CFsHandle(Native(h.release()), plain);
    return 0;
  }

  int InfoOf(const CFsHandle& handle, FsInfo& info) override {
    if (!handle.valid()) return ERROR_INVALID_HANDLE;
    return Describe(H(handle), info);
  }

  int InfoAt(const CFsHandle& dir, const std::string& name, FsInfo& info) override {
    std::string plain;
    if (const int rc = EntryName(dir, name, plain)) return rc;
    NtOpen how;
    how.access = FILE_READ_ATTRIBUTES | READ_CONTROL;
    how.backup = true;
    ScopedHandle h;
    int rc = OpenAt(H(dir), name, how, h);
    if (rc == ERROR_ACCESS_DENIED) {
      how.access = FILE_READ_ATTRIBUTES;
      rc = OpenAt(H(dir), name, how, h);
    }
    if (rc != 0) {
      if (IsMissing(rc)) {
        info = FsInfo();
        return 0;
      }
      return rc;
    }
    if (const int described = Describe(h.get(), info)) return described;
    DWORD attributes = 0;
    if (AttributesAt(H(dir), name, attributes) == 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      info.kind = FsInfo::Link;
      info.mode |= FILE_ATTRIBUTE_REPARSE_POINT;
    }
    return 0;
  }

  int ListDir(const CFsHandle& dir, std::vector<std::string>& names) override {
    names.clear();
    if (!dir.valid()) return ERROR_INVALID_HANDLE;
    // A handle of its own for each listing (of the same folder, not a new
    // look-up of its name): a listing's place is kept in the handle, and
    // the held one may be listed again or by another thread.
    CFsHandle lister;
    if (const int rc = ReopenWithAccess(dir, FILE_LIST_DIRECTORY | SYNCHRONIZE, lister)) return rc;
    return ListNames(H(lister), names);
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
    if (const int rc = EntryName(fromDir, from, fromPlain)) return rc;
    if (const int rc = EntryName(toDir, to, toPlain)) return rc;
    // The entry itself, a link included.
    ScopedHandle h;
    if (const int rc = OpenForDelete(fromDir, from, h)) return rc;
    const int rc = RenameOpened(h.get(), H(toDir), to, true);
    if (rc != ERROR_ACCESS_DENIED) return rc;
    return RenameOverReadOnly(h.get(), toDir, to, rc);
  }

  int RenameOpenedAt(const CFsHandle& file, const CFsHandle& fromDir, const std::string& from,
                     const CFsHandle& toDir, const std::string& to) override {
    std::string fromPlain, toPlain;
    if (const int rc = EntryName(fromDir, from, fromPlain)) return rc;
    if (const int rc = EntryName(toDir, to, toPlain)) return rc;
    if (!file.valid()) return ERROR_INVALID_HANDLE;
    const int rc = RenameOpened(H(file), H(toDir), to, true);
    if (rc != ERROR_ACCESS_DENIED) return rc;
    return RenameOverReadOnly(H(file), toDir, to, rc);
  }

  int RemoveAt(const CFsHandle& dir, const std::string& name) override {
    std::string plain;
    if (const int rc = EntryName(dir, name, plain)) return rc;
    ScopedHandle h;
    if (const int rc = OpenForDelete(dir, name, h)) return rc;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (const int rc = TagInfo(h.get(), tag)) return rc;
    // A link to a folder is an entry like any other; a folder is not.
    if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !IsReparse(tag, H(dir), name)) return ERROR_DIRECTORY;
    return Dispose(h.get());
  }

  int RemoveOpenedFile(const CFsHandle& dir, const std::string& name, const CFsHandle& file, const FsInfo& seen,
                       FsRemoval* removal) override {
    std::string plain;
    if (const int rc = EntryName(dir, name, plain)) return rc;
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

  int ActAs(const FsUser& user) override {
    MadeWhileActing().clear();
    return detail::SwitchThreadIdentity(user);
  }

  int MakeDirectoryAt(const CFsHandle& dir, const std::string& name, CFsHandle& made) override {
    made.reset();
    std::string plain;
    if (const int rc = EntryName(dir, name, plain)) return rc;
    if (const int rc = MayCreateIn(dir, true)) return rc;
    PrivateAttributes attributes;
    if (const int rc = attributes.Init(true)) return rc;
    // Made and opened in one step. Delete sharing: a folder made here is
    // put in place by a rename while it is open.
    NtOpen how;
    how.access = kDirAccess;
    how.share = kDirShare | FILE_SHARE_DELETE;
    how.disposition = kFileCreate;
    how.options = kDirectoryFile;
    how.security = attributes.get()->lpSecurityDescriptor;
    ScopedHandle h;
    if (const int rc = OpenAt(H(dir), name, how, h)) return rc;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (const int rc = TagInfo(h.get(), tag)) return rc;
    if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || IsReparse(tag, H(dir), name)) return kChanged;
    if (!detail::ThreadIdentity().agent) {
      FsInfo info;
      if (const int rc = Describe(h.get(), info)) return rc;
      MadeWhileActing().push_back(info);
    }
    made = CFsHandle(Native(h.release()), plain);
    return 0;
  }

  int RenameAtNoReplace(const CFsHandle& fromDir, const std::string& from, const CFsHandle& toDir,
                        const std::string& to) override {
    std::string fromPlain, toPlain;
    if (const int rc = EntryName(fromDir, from, fromPlain)) return rc;
    if (const int rc = EntryName(toDir, to, toPlain)) return rc;
    if (const int rc = MayCreateIn(toDir, true)) return rc;
    ScopedHandle h;
    if (const int rc = OpenForDelete(fromDir, from, h)) return rc;
    return RenameOpened(h.get(), H(toDir), to, false);
  }

  int RemoveFolderAt(const CFsHandle& dir, const std::string& name, const CFsHandle& folder) override {
    std::string plain;
    if (const int rc = EntryName(dir, name, plain)) return rc;
    ScopedHandle h;
    if (const int rc = OpenForDelete(dir, name, h)) return rc;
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
  // The folders this thread made while it acted for a user. Windows takes
  // no other identity, so they carry the agent's private DACL, which names
  // no user; the user may create in them all the same, having been allowed
  // to make them.
  static std::vector<FsInfo>& MadeWhileActing() {
    thread_local std::vector<FsInfo> made;
    return made;
  }

  static int MayCreateIn(const CFsHandle& dir, bool folder) {
    if (!detail::ThreadIdentity().agent && !MadeWhileActing().empty()) {
      FsInfo held;
      if (const int rc = Describe(H(dir), held)) return rc;
      for (const FsInfo& made : MadeWhileActing()) {
        if (made.SameFileAs(held)) return 0;
      }
    }
    return ActingMayCreate(dir, folder);
  }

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

  // A read-only target refuses to be replaced: its attribute is cleared
  // through its own entry (not what a link there points to), and put back
  // when the replacement still fails.
  static int RenameOverReadOnly(HANDLE from, const CFsHandle& toDir, const std::string& to, int firstError) {
    NtOpen how;
    how.access = FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
    how.backup = true;
    ScopedHandle target;
    if (OpenAt(H(toDir), to, how, target) != 0) return firstError;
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
    const int rc = RenameOpened(from, H(toDir), to, true);
    if (rc == 0) return 0;
    BY_HANDLE_FILE_INFORMATION after;
    if (OpenAt(H(toDir), to, how, target) == 0 && GetFileInformationByHandle(target.get(), &after) &&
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

std::string JoinPath(const std::string& dir, const std::string& name) { return detail::WindowsEntryPath(dir, name); }

bool SplitParent(const std::string& path, std::string& parent, std::string& name) {
  return detail::SplitWindowsParent(path, parent, name);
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
