#include "platform/oru/folder_walk.h"

#include "platform/oru/folder_access_win.h"
#include "platform/oru/folder_chain_win.h"
#include "platform/oru/fs_attributes_win.h"
#include "platform/oru/fs_codes_win.h"
#include "platform/oru/fs_path_win.h"
#include "platform/oru/fs_security_win.h"
#include "platform/oru/nt_file_win.h"
#include "platform/oru/platform_env.h"
#include "platform/oru/windows_path.h"

namespace oru::winfs {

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

namespace {

// The walk's start: a volume's root or a share, by its path.
HANDLE OpenRoot(const std::wstring& longPath) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  HANDLE h = CreateFileW(longPath.c_str(), kDirAccess, kDirShare, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    h = CreateFileW(longPath.c_str(), kDirAccessLean, kDirShare, nullptr, OPEN_EXISTING, flags, nullptr);
  }
  return h;
}

// One walk: the handles held from the root down, and the path shown for
// the last of them.
class FolderWalk {
 public:
  FolderWalk(FsLinks links, IFsCreateHook* create, IFsWalkHook* hook, std::vector<std::string>* missing,
             std::string* where)
      : m_links(links), m_create(create), m_hook(hook), m_missing(missing), m_where(where) {}

  int Run(const std::string& path, CFsHandle& dir) {
    std::string root;
    std::vector<std::string> parts;
    if (!detail::ParseWindowsPath(path, root, parts)) return ERROR_INVALID_NAME;
    if (const int rc = EnterRoot(root)) return rc;
    for (std::size_t at = 0; at < parts.size(); ++at) {
      bool stop = false;
      if (const int rc = Step(parts, at, stop)) return rc;
      if (stop) break;
    }
    HANDLE last = m_chain.handles.back();
    m_chain.handles.pop_back();
    PinChain(last, m_chain.Take());
    dir = CFsHandle(Native(last), m_current);
    return 0;
  }

 private:
  int EnterRoot(const std::string& root) {
    m_current = root;
    std::wstring wide;
    if (const int rc = LongPath(m_current, wide)) return rc;
    HANDLE h = OpenRoot(wide);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    m_chain.handles.push_back(h);
    return Entered();
  }

  // The hook's look at the folder just entered, through a handle of its own.
  int Entered() {
    if (m_hook == nullptr) return 0;
    const CFsHandle view = CFsHandle::Borrowed(Native(m_chain.handles.back()), m_current);
    const int rc = m_hook->OnEntered(view);
    if (rc != 0 && m_where != nullptr) *m_where = m_current;
    return rc;
  }

  // Each folder is opened relative to the one held above it, never by its
  // path: a folder of the path turned into a link after the walk passed it
  // leads nowhere. `stop` when the walk ends at the first missing one.
  int Step(const std::vector<std::string>& parts, std::size_t at, bool& stop) {
    const std::string& part = parts[at];
    const HANDLE parent = m_chain.handles.back();
    std::string next = detail::WindowsEntryPath(m_current, part);
    bool created = false;
    ScopedHandle h;
    if (const int err = OpenFolderAt(parent, part, false, nullptr, h)) {
      if (m_missing != nullptr && IsMissingCode(err)) {
        m_missing->assign(parts.begin() + static_cast<std::ptrdiff_t>(at), parts.end());
        stop = true;
        return 0;
      }
      if (const int rc = MakeMissing(err, parent, part, h, created)) return rc;
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (const int rc = TagInfo(h.get(), tag)) return rc;
    if (IsReparse(tag, parent, part)) {
      if (const int rc = ThroughLink(parent, part, h, tag, next)) return rc;
    }
    if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ERROR_DIRECTORY;
    if (created) {
      if (const int rc = AnnounceCreated(h, next)) return rc;
    }
    m_chain.handles.push_back(h.release());
    m_current = next;
    return Entered();
  }

  // The folder `part` that the open found missing (`err`), made in place
  // where the walk creates.
  int MakeMissing(int err, HANDLE parent, const std::string& part, ScopedHandle& h, bool& created) {
    if (m_create == nullptr || !IsMissingCode(err)) return err;
    PrivateAttributes attributes;
    if (const int rc = attributes.Init(true)) return rc;
    const int made = OpenFolderAt(parent, part, false, attributes.get()->lpSecurityDescriptor, h);
    if (made == 0) {
      created = true;
      return 0;
    }
    if (made != ERROR_ALREADY_EXISTS && made != ERROR_FILE_EXISTS) return made;
    // Made by someone else meanwhile: checked like any other.
    return OpenFolderAt(parent, part, false, nullptr, h);
  }

  // `h` is a link: followed only as the walk allows, its target's own path
  // shown from then on (for messages and the path fence).
  int ThroughLink(HANDLE parent, const std::string& part, ScopedHandle& h, FILE_ATTRIBUTE_TAG_INFO& tag,
                  std::string& next) {
    if (m_links == FsLinks::FollowTrusted && !ReparseTrusted(h.get())) {
      if (m_where != nullptr) *m_where = next;
      return kUntrustedLink;
    }
    // The link stays open too: its name cannot be taken away either.
    m_chain.handles.push_back(h.release());
    if (const int rc = OpenFolderAt(parent, part, true, nullptr, h)) return rc;
    if (const int rc = TagInfo(h.get(), tag)) return rc;
    return FinalPath(h.get(), next);
  }

  // The hook gets its own handle of the same open folder.
  int AnnounceCreated(const ScopedHandle& h, const std::string& next) {
    HANDLE dup = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), h.get(), GetCurrentProcess(), &dup, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
      return LastError();
    }
    const CFsHandle view(Native(dup), next);
    return m_create->OnCreated(view);
  }

  const FsLinks m_links;
  IFsCreateHook* const m_create;
  IFsWalkHook* const m_hook;
  std::vector<std::string>* const m_missing;
  std::string* const m_where;
  Chain m_chain;
  std::string m_current;
};

}  // namespace

}  // namespace oru::winfs

namespace oru::detail {

int WalkFolders(const std::string& path, FsLinks links, IFsCreateHook* create, IFsWalkHook* hook, CFsHandle& dir,
                std::vector<std::string>* missing, std::string* where) {
  return winfs::FolderWalk(links, create, hook, missing, where).Run(path, dir);
}

}  // namespace oru::detail
