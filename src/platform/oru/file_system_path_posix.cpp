// The seam's calls by name on Linux.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/oru/dir_listing_posix.h"
#include "platform/oru/fd_open_posix.h"
#include "platform/oru/inode_flags_posix.h"
#include "platform/oru/path_text.h"
#include "platform/oru/permission_word_posix.h"
#include "platform/oru/platform_env.h"
#include "platform/oru/stat_info_posix.h"

namespace oru::detail {

namespace {

// Closes a descriptor when it goes, errno left as it was.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : m_fd(fd) {}
  ~ScopedFd() {
    if (m_fd < 0) return;
    const int saved = errno;
    ::close(m_fd);
    errno = saved;
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int get() const { return m_fd; }
  int release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }

 private:
  int m_fd;
};

// The folder that holds the last component of `path`, opened by the
// seam's walk from the root (a link on the way only where its owner is
// trusted, so none that the owner of a folder of the path planted), and
// that component. Every call that changes something by name starts here:
// what it changes is `name` in `dir`, looked up once and never through a
// link at the name, so neither a link nor a folder swapped on the way can
// lead it to another entry.
int WalkToParent(IFileSystem& fs, const std::string& path, CFsHandle& dir, std::string& name) {
  const std::string absolute = MakeAbsolute(path);
  name = LastComponent(absolute);
  if (name.empty() || name == "." || name == "..") return EINVAL;
  return fs.OpenDirectory(DirPart(absolute), FsLinks::FollowTrusted, nullptr, dir);
}

// Opens `name` in its walked folder with `flags` (O_NOFOLLOW always added);
// -1 with errno on failure.
int OpenInParent(IFileSystem& fs, const std::string& path, int flags, mode_t mode = 0) {
  CFsHandle dir;
  std::string name;
  if (const int err = WalkToParent(fs, path, dir, name)) {
    errno = err;
    return -1;
  }
  return OpenRetrying(Fd(dir), name, flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

// The mode of what the calls by name make, whatever the umask: nobody but
// the owner writes in it.
constexpr mode_t kMadeFileMode = 0644;
constexpr mode_t kMadeFolderMode = 0755;

// Opens `path` with `flags`, an existing file as it is, a missing one made
// exclusively with kMadeFileMode; -1 with errno on failure.
int OpenOrCreate(IFileSystem& fs, const std::string& path, int flags) {
  CFsHandle dir;
  std::string name;
  if (const int err = WalkToParent(fs, path, dir, name)) {
    errno = err;
    return -1;
  }
  // Found or made: a name that comes and goes between the two tries is
  // tried once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = OpenRetrying(Fd(dir), name, flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = CreateExclusiveAt(Fd(dir), name.c_str(), flags, kMadeFileMode);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

enum class FlagRead { kRead, kUnsupported, kMissing };

// The inode flags of `path`, through a descriptor of the entry itself (not
// a link's target); kMissing leaves errno. The name is looked up once in its
// walked folder, as an O_PATH descriptor that opens nothing; only a regular
// file or a folder is then opened for reading, through that descriptor's
// /proc link, which leads to the same entry whatever the name names by then.
FlagRead ReadFlags(IFileSystem& fs, const std::string& path, int& flags, int& fd) {
  const int entry = OpenInParent(fs, path, O_PATH);
  if (entry < 0) return FlagRead::kMissing;
  ScopedFd held(entry);
  struct stat st;
  if (::fstat(entry, &st) != 0) return FlagRead::kMissing;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return FlagRead::kUnsupported;
  fd = OpenRetrying(AT_FDCWD, "/proc/self/fd/" + std::to_string(entry), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // Not readable by us: its flags could not be changed by us either.
  if (fd < 0) return FlagRead::kUnsupported;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return FlagRead::kUnsupported;
  return FlagRead::kRead;
}

constexpr std::uint32_t kAttrReadOnly = 0x1;
constexpr std::uint32_t kAttrSystem = 0x4;

}  // namespace

int PathFileSystem::OpenPath(const std::string& path, PathAccess access, CFsHandle& file) {
  file.reset();
  // By name, for the objects that take a name (CFileCom): one look-up, and
  // every later step goes by the descriptor. A read may follow links: it
  // changes nothing, and only a regular file is read (never a FIFO or a
  // device, which O_NONBLOCK keeps from blocking before the check below).
  // What may create or write opens the name in its walked folder, never
  // through a link, so none planted on the way can make it write elsewhere.
  int fd = -1;
  switch (access) {
    case PathAccess::Read:
      fd = OpenRetrying(AT_FDCWD, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      break;
    case PathAccess::Write:
      fd = OpenOrCreate(*this, path, O_WRONLY);
      break;
    case PathAccess::ReadWrite:
      fd = OpenOrCreate(*this, path, O_RDWR);
      break;
  }
  if (fd < 0) return errno;
  ScopedFd opened(fd);
  // Opening a directory read-only succeeds on Linux; it is no file here,
  // nor is a FIFO, socket or device.
  struct stat st;
  if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : NotAFileCode();
  file = CFsHandle(opened.release(), path);
  return 0;
}

int PathFileSystem::OpenEntry(const std::string& path, CFsHandle& entry) {
  entry.reset();
  // One look-up in the walked folder that opens nothing and follows no
  // link: the descriptor is the entry named, and later steps go by it.
  const int fd = OpenInParent(*this, path, O_PATH);
  if (fd < 0) return errno;
  entry = CFsHandle(fd, path);
  return 0;
}

int PathFileSystem::InfoOfPath(const std::string& path, bool followLink, FsInfo& info) {
  info = FsInfo();
  // Walked as every call here is, so that no link planted on the way has it
  // describe another entry: "nothing there" (which a caller may answer
  // "ok" on) is what the calls that act would find. A final link is
  // followed only when the caller asks about what it leads to, which only
  // describes.
  struct stat st;
  CFsHandle dir;
  std::string name;
  const int walked = WalkToParent(*this, path, dir, name);
  if (walked == EINVAL && (name.empty() || name == "." || name == "..")) {
    // The root, or a folder named by "." or "..": that folder, walked whole.
    if (const int err = OpenDirectory(MakeAbsolute(path), FsLinks::FollowTrusted, nullptr, dir)) return err;
    if (::fstat(Fd(dir), &st) != 0) return errno;
  } else if (walked != 0) {
    return walked;
  } else if (::fstatat(Fd(dir), name.c_str(), &st, followLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    return errno;
  }
  FillFsInfo(st, info);
  return 0;
}

int PathFileSystem::ListPath(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  // Only reads, by one look-up not through a final link; everything after
  // goes by the folder's descriptor.
  const int fd = OpenRetrying(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  return ListOpenedDir(fd, names);
}

int PathFileSystem::MakeDirectory(const std::string& path, bool privateToOwner) {
  // mkdirat makes a new entry in the walked folder or fails; it never
  // follows a link at the name.
  CFsHandle parent;
  std::string name;
  if (const int err = WalkToParent(*this, path, parent, name)) return err;
  const mode_t mode = privateToOwner ? 0700 : kMadeFolderMode;
  if (::mkdirat(Fd(parent), name.c_str(), mode) != 0) return errno;
  // The mode is set whole through a descriptor of the folder just made,
  // opened in the same folder and not through a link, and only when that
  // folder is the one made: what another user may have put at the name
  // since is left alone. A folder that could not be given its mode is left
  // as it is too: removing it again by name could remove another; the
  // store's start-up closes it.
  const int fd = OpenRetrying(Fd(parent), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  ScopedFd made(fd);
  const int claimed = ClaimMadeFolder(fd, mode);
  return claimed == ESTALE ? EPERM : claimed;
}

int PathFileSystem::RemovePath(const std::string& path) {
  // The name in its walked folder; unlinkat removes a link itself, never
  // what it points to.
  CFsHandle dir;
  std::string name;
  if (const int err = WalkToParent(*this, path, dir, name)) return err;
  return ::unlinkat(Fd(dir), name.c_str(), 0) == 0 ? 0 : errno;
}

int PathFileSystem::RenamePath(const std::string& from, const std::string& to) {
  // Both names in their walked folders; renameat follows no link at either.
  CFsHandle fromDir, toDir;
  std::string fromName, toName;
  if (const int err = WalkToParent(*this, from, fromDir, fromName)) return err;
  if (const int err = WalkToParent(*this, to, toDir, toName)) return err;
  return ::renameat(Fd(fromDir), fromName.c_str(), Fd(toDir), toName.c_str()) == 0 ? 0 : errno;
}

int PathFileSystem::SyncParentOf(const std::string& path) {
  // The walked folder that holds the name, the one whose entry must last.
  CFsHandle dir;
  std::string name;
  if (const int err = WalkToParent(*this, path, dir, name)) return err;
  return ::fsync(Fd(dir)) == 0 ? 0 : errno;
}

int PathFileSystem::SetPermissionWordOfPath(const std::string& path, std::uint32_t word) {
  // The entry named, looked up once in its walked folder and not through a
  // link: a link planted at the name or on the way must not hand another
  // entry's mode over. chmod has no call for an O_PATH descriptor, so the
  // mode goes by the descriptor's /proc link, which leads to that entry and
  // nothing else, whatever the name names by then. Only the permission bits
  // change: set-id and sticky bits are dropped, as the word has no place
  // for them.
  const int fd = OpenInParent(*this, path, O_PATH);
  if (fd < 0) return errno;
  ScopedFd entry(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  if (S_ISLNK(st.st_mode)) return ELOOP;
  // Safe by construction: the /proc link is the descriptor's own entry.
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  return ::chmod(proc.c_str(), ModeFromWord(word)) == 0 ? 0 : errno;
}

int PathFileSystem::AttributesOfPath(const std::string& path, std::uint32_t& attributes) {
  attributes = 0;
  int flags = 0;
  int rawFd = -1;
  const FlagRead read = ReadFlags(*this, path, flags, rawFd);
  if (read == FlagRead::kMissing) return errno;
  ScopedFd fd(rawFd);
  if (read == FlagRead::kRead) {
    if (flags & FS_IMMUTABLE_FL) attributes |= kAttrReadOnly;
    if (flags & FS_APPEND_FL) attributes |= kAttrSystem;
  }
  return 0;
}

int PathFileSystem::SetAttributesOfPath(const std::string& path, std::uint32_t attributes) {
  const bool wantImmutable = (attributes & kAttrReadOnly) != 0;
  const bool wantAppend = (attributes & kAttrSystem) != 0;
  int flags = 0;
  int rawFd = -1;
  const FlagRead read = ReadFlags(*this, path, flags, rawFd);
  if (read == FlagRead::kMissing) return errno;
  ScopedFd fd(rawFd);
  if (read == FlagRead::kUnsupported) {
    // Nothing to clear where there are no flags; setting one cannot be done.
    return !wantImmutable && !wantAppend ? 0 : ENOTSUP;
  }
  int wanted = flags & ~kBlockingInodeFlags;
  if (wantImmutable) wanted |= FS_IMMUTABLE_FL;
  if (wantAppend) wanted |= FS_APPEND_FL;
  if (wanted == flags) return 0;
  if (::ioctl(fd.get(), FS_IOC_SETFLAGS, &wanted) != 0) return NoInodeFlags(errno) ? ENOTSUP : errno;
  return 0;
}

}  // namespace oru::detail
