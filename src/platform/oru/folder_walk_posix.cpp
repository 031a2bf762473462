#include "platform/oru/folder_walk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/oru/fd_open_posix.h"

namespace oru::detail {

namespace {

// Beyond this many links in one walk the path is taken for a loop.
const int kMaxLinkHops = 40;

// A folder opened without following a final link; read access where the
// agent has it, else a path-only descriptor that still serves the *at
// calls.
int OpenDirNoFollow(int parent, const char* name) {
  const int flags = O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = OpenRetrying(parent, name, O_RDONLY | flags);
  if (fd < 0 && errno == EACCES) fd = OpenRetrying(parent, name, O_PATH | flags);
  return fd;
}

std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  std::string::size_type at = 0;
  while (at <= path.size()) {
    const std::string::size_type slash = path.find('/', at);
    const std::string part = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return parts;
}

std::string ParentText(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

bool TrustedOwner(const struct stat& st) { return st.st_uid == 0 || st.st_uid == ::geteuid(); }

// One walk. The components still to walk are kept from the back, so that
// a link's target can be put in front of what follows it.
class FolderWalk {
 public:
  FolderWalk(FsLinks links, IFsCreateHook* create, IFsWalkHook* hook, std::vector<std::string>* missing,
             std::string* where)
      : m_links(links), m_create(create), m_hook(hook), m_missing(missing), m_where(where) {}

  int Run(const std::string& path, CFsHandle& dir) {
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return EINVAL;
    if (const int err = EnterRoot()) return err;
    Push(Components(path));
    while (!m_pending.empty() && !m_stopped) {
      const std::string part = m_pending.back();
      m_pending.pop_back();
      if (const int err = Step(part)) return err;
    }
    dir = std::move(m_cur);
    return 0;
  }

 private:
  int Fail(int err, const std::string& at) {
    if (m_where != nullptr) *m_where = at;
    return err;
  }

  int Entered() {
    const int err = m_hook != nullptr ? m_hook->OnEntered(m_cur) : 0;
    return err != 0 ? Fail(err, m_cur.path()) : 0;
  }

  int EnterRoot() {
    m_cur = CFsHandle(OpenRetrying(AT_FDCWD, "/", O_RDONLY | O_DIRECTORY | O_CLOEXEC), "/");
    if (!m_cur.valid()) return errno;
    return Entered();
  }

  void Push(const std::vector<std::string>& parts) {
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) m_pending.push_back(*it);
  }

  // The folder `part` of the current one, or why the walk ends there.
  int Step(const std::string& part) {
    const std::string next = part == ".." ? ParentText(m_cur.path()) : PosixEntryPath(m_cur.path(), part);
    const int fd = OpenDirNoFollow(Fd(m_cur), part.c_str());
    if (fd >= 0) {
      m_cur = CFsHandle(fd, next);
      return Entered();
    }
    const int openErr = errno;
    if (openErr == ENOENT && part != "..") {
      if (m_missing != nullptr) return StopAtMissing(part, next);
      if (m_create != nullptr) return Create(part, next);
    }
    if (openErr != ELOOP && openErr != ENOTDIR) return Fail(openErr, next);
    return FollowLink(part, next);
  }

  // `part` and what follows it are missing: the walk ends at the current
  // folder, unless something below the missing one would lead back up.
  int StopAtMissing(const std::string& part, const std::string& next) {
    m_missing->push_back(part);
    for (auto it = m_pending.rbegin(); it != m_pending.rend(); ++it) {
      // Nothing below a folder that is not there can lead back up.
      if (*it == "..") {
        m_missing->clear();
        return Fail(ENOENT, next);
      }
      m_missing->push_back(*it);
    }
    m_stopped = true;
    return 0;
  }

  int Create(const std::string& part, const std::string& next) {
    const bool madeHere = ::mkdirat(Fd(m_cur), part.c_str(), 0700) == 0;
    if (!madeHere && errno != EEXIST) return Fail(errno, next);
    const int fd = OpenDirNoFollow(Fd(m_cur), part.c_str());
    if (fd < 0) return Fail(errno, next);
    CFsHandle made(fd, next);
    // A folder made here gets its mode whole; one found made (EEXIST) or
    // swapped in since is not changed, and is the hook's to judge.
    const int claimed = madeHere ? ClaimMadeFolder(fd, 0700) : 0;
    if (claimed != 0 && claimed != ESTALE) return Fail(claimed, next);
    if (const int err = m_create->OnCreated(made)) return err;
    m_cur = std::move(made);
    return 0;
  }

  // A link, or not a folder at all: the link itself is opened and read
  // through its own descriptor, so that the owner checked is the owner
  // of the link followed.
  int FollowLink(const std::string& part, const std::string& next) {
    CFsHandle link(OpenRetrying(Fd(m_cur), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC), next);
    if (!link.valid()) return errno;
    struct stat st;
    if (::fstat(Fd(link), &st) != 0) return errno;
    if (!S_ISLNK(st.st_mode)) return Fail(ENOTDIR, next);
    if (m_links == FsLinks::FollowTrusted && !TrustedOwner(st)) return Fail(ENOLINK, next);
    if (++m_hops > kMaxLinkHops) return ELOOP;
    std::string target;
    if (const int err = ReadTarget(link, st, target)) return err;
    Push(Components(target));
    return target[0] == '/' ? EnterRoot() : 0;
  }

  static int ReadTarget(const CFsHandle& link, const struct stat& st, std::string& target) {
    target.assign(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
    const ssize_t n = ::readlinkat(Fd(link), "", &target[0], target.size());
    if (n < 0) return errno;
    target.resize(static_cast<std::size_t>(n));
    return target.empty() ? ENOENT : 0;
  }

  const FsLinks m_links;
  IFsCreateHook* const m_create;
  IFsWalkHook* const m_hook;
  std::vector<std::string>* const m_missing;
  std::string* const m_where;
  CFsHandle m_cur;
  std::vector<std::string> m_pending;
  int m_hops = 0;
  bool m_stopped = false;
};

}  // namespace

int WalkFolders(const std::string& path, FsLinks links, IFsCreateHook* create, IFsWalkHook* hook, CFsHandle& dir,
                std::vector<std::string>* missing, std::string* where) {
  dir.reset();
  return FolderWalk(links, create, hook, missing, where).Run(path, dir);
}

}  // namespace oru::detail
