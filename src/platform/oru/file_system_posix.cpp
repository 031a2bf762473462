#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <stdio.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/oru/dir_listing_posix.h"
#include "platform/oru/fd_open_posix.h"
#include "platform/oru/file_system.h"
#include "platform/oru/folder_changers.h"
#include "platform/oru/folder_walk.h"
#include "platform/oru/fs_identity.h"
#include "platform/oru/inode_flags_posix.h"
#include "platform/oru/permission_word_posix.h"
#include "platform/oru/platform_env.h"
#include "platform/oru/stat_info_posix.h"
#include "platform/oru/system_random.h"

namespace oru {

namespace {

// Whether the running kernel is at least `major`.`minor`.
bool KernelAtLeast(int major, int minor) {
  struct utsname names {};
  if (::uname(&names) != 0) return false;
  int haveMajor = 0, haveMinor = 0;
  if (std::sscanf(names.release, "%d.%d", &haveMajor, &haveMinor) != 2) return false;
  return haveMajor > major || (haveMajor == major && haveMinor >= minor);
}

// One read or write, made again when a signal interrupts it before any byte
// moved; `got` is the count it returns.
template <typename Call>
int Uninterrupted(Call call, std::uint32_t& got) {
  got = 0;
  ssize_t n;
  do {
    n = call();
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno;
  got = static_cast<std::uint32_t>(n);
  return 0;
}

// Calls `step(from, got)` until `count` bytes moved or a call moved none;
// `done` is what moved.
template <typename Step>
int Fully(Step step, std::uint32_t count, std::uint32_t& done) {
  done = 0;
  while (done < count) {
    std::uint32_t got = 0;
    if (const int err = step(done, got)) return err;
    if (got == 0) break;
    done += got;
  }
  return 0;
}

// A name directly inside a folder: no separator, not "." or "..".
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::int64_t Nanos(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + static_cast<std::int64_t>(t.tv_nsec);
}

}  // namespace

void detail::FillFsInfo(const struct stat& st, FsInfo& info) {
  if (S_ISREG(st.st_mode)) {
    info.kind = FsInfo::File;
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = FsInfo::Directory;
  } else if (S_ISLNK(st.st_mode)) {
    info.kind = FsInfo::Link;
  } else {
    info.kind = FsInfo::Other;
  }
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.inode = static_cast<std::uint64_t>(st.st_ino);
  info.size = static_cast<std::int64_t>(st.st_size);
  info.mtimeNs = Nanos(st.st_mtim);
  info.ctimeNs = Nanos(st.st_ctim);
  info.links = static_cast<std::uint32_t>(st.st_nlink);
  info.trustedOwner = st.st_uid == 0 || st.st_uid == ::geteuid();
  // An extended ACL's mask shows in the group bits, so named entries that
  // may write are seen here too.
  info.othersCanWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  info.mode = static_cast<std::uint32_t>(st.st_mode);
}

namespace {

using detail::CreateExclusiveAt;
using detail::Fd;
using detail::FillFsInfo;
using detail::OpenRetrying;

// A name nobody can plant anything under in advance.
std::string HoldingName() {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  unsigned char bytes[12];
  if (!SystemRandomBytes(bytes, sizeof bytes)) return std::string();
  std::string name = ".sorvane-";
  for (unsigned char b : bytes) name.push_back(kDigits[b % (sizeof(kDigits) - 1)]);
  return name;
}

// Makes the folder `name` in `dir`, 0700 whatever the umask and the parent's
// set-group-ID bit, and opens it: ESTALE when what is opened at the name is
// not the folder made (ClaimMadeFolder).
int MakeOwnFolderAt(const CFsHandle& dir, const std::string& name, CFsHandle& made) {
  made.reset();
  if (::mkdirat(Fd(dir), name.c_str(), 0700) != 0) return errno;
  CFsHandle opened(OpenRetrying(Fd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC),
                   detail::PosixEntryPath(dir.path(), name));
  if (!opened.valid()) return errno;
  if (const int err = detail::ClaimMadeFolder(Fd(opened), 0700)) return err;
  made = std::move(opened);
  return 0;
}

int MakeHoldingFolder(const CFsHandle& dir, std::string& name, CFsHandle& hold) {
  const bool chosen = !name.empty();
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (!chosen) name = HoldingName();
    if (name.empty()) return EIO;
    const int err = MakeOwnFolderAt(dir, name, hold);
    if (err == EEXIST && !chosen) continue;
    return err;
  }
  return EEXIST;
}

// The longest name the folder takes.
std::size_t NameLimit(const CFsHandle& dir) {
  const long limit = ::fpathconf(Fd(dir), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : static_cast<std::size_t>(NAME_MAX);
}

// `name` with `suffix`, shortened where it must be so that it fits.
std::string FittingName(const std::string& name, const std::string& suffix, std::size_t limit) {
  if (suffix.size() >= limit) return suffix.substr(0, limit);
  if (name.size() + suffix.size() <= limit) return name + suffix;
  return name.substr(0, limit - suffix.size()) + suffix;
}

// Puts the entry `held` of `hold` back under `name`, or under a free name
// beside it when that was taken meanwhile (one that fits, however long the
// name): whatever it is, it is not lost. 0, or the code of the last try.
int PutBack(const CFsHandle& hold, const char* held, const CFsHandle& dir, const std::string& name) {
  if (::renameat2(Fd(hold), held, Fd(dir), name.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int err = errno;
  const std::size_t limit = NameLimit(dir);
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string suffix = HoldingName().substr(8);
    if (suffix.empty()) return EIO;
    const std::string other = FittingName(name, suffix, limit);
    if (::renameat2(Fd(hold), held, Fd(dir), other.c_str(), RENAME_NOREPLACE) == 0) return 0;
    err = errno;
  }
  return err;
}

class PosixFileSystem final : public detail::PathFileSystem {
 public:
  int OpenDirectory(const std::string& path, FsLinks links, IFsCreateHook* create, CFsHandle& dir,
                    std::string* where) override {
    return detail::WalkFolders(path, links, create, nullptr, dir, nullptr, where);
  }

  int OpenExistingDirectory(const std::string& path, FsLinks links, IFsWalkHook* hook, CFsHandle& dir,
                            std::vector<std::string>& missing, std::string* where) override {
    missing.clear();
    return detail::WalkFolders(path, links, nullptr, hook, dir, &missing, where);
  }

  int OpenFileAt(const CFsHandle& dir, const std::string& name, Access access, CFsHandle& file) override {
    file.reset();
    if (!PlainName(name)) return EINVAL;
    const std::string path = detail::PosixEntryPath(dir.path(), name);
    // The entry is first taken as it is, link or FIFO, without opening what
    // it stands for (opening a device can have effects of its own); only a
    // regular file is then opened for reading, through that very entry.
    CFsHandle entry(OpenRetrying(Fd(dir), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC), path);
    if (!entry.valid()) return errno;
    struct stat st;
    if (::fstat(Fd(entry), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return NotAFileCode();
    const std::string self = "/proc/self/fd/" + std::to_string(Fd(entry));
    // What the entry stands for is a regular file, so a quarantine may wait
    // in the open: another's lease on it is broken, as the system allows,
    // within its lease-break time. Nothing else blocks an open of one.
    const int wait = access == Access::Quarantine ? 0 : O_NONBLOCK;
    int fd = OpenRetrying(AT_FDCWD, self.c_str(), O_RDONLY | wait | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      // No /proc: open by name again, still without following or blocking,
      // and make sure it is the same file.
      fd = OpenRetrying(Fd(dir), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) return errno == ELOOP ? NotAFileCode() : errno;
      struct stat again;
      if (::fstat(fd, &again) != 0 || again.st_dev != st.st_dev || again.st_ino != st.st_ino) {
        ::close(fd);
        return ChangedCode();
      }
    }
    if (fd < 0) return errno;
    file = CFsHandle(fd, path);
    return 0;
  }

  int CreateFileAt(const CFsHandle& dir, const std::string& name, CFsHandle& file) override {
    file.reset();
    if (!PlainName(name)) return EINVAL;
    const std::string path = detail::PosixEntryPath(dir.path(), name);
    const int fd = CreateExclusiveAt(Fd(dir), name.c_str(), O_RDWR, 0600);
    if (fd < 0) return errno;
    file = CFsHandle(fd, path);
    // A shared lock for as long as the handle lives tells the agent's other
    // processes that a writer is alive: the removal of abandoned files
    // takes the exclusive one first. A file removed between its creation
    // and this lock is no longer at its name: its name counts as taken.
    int rc;
    do {
      rc = ::flock(fd, LOCK_SH);
    } while (rc != 0 && errno == EINTR);
    struct stat st;
    if (rc != 0 || ::fstat(fd, &st) != 0) {
      const int err = errno;
      file.reset();
      return err;
    }
    if (st.st_nlink == 0) {
      file.reset();
      return EEXIST;
    }
    return 0;
  }

  int InfoOf(const CFsHandle& handle, FsInfo& info) override {
    info = FsInfo();
    struct stat st;
    if (::fstat(Fd(handle), &st) != 0) return errno;
    FillFsInfo(st, info);
    return 0;
  }

  int InfoAt(const CFsHandle& dir, const std::string& name, FsInfo& info) override {
    info = FsInfo();
    if (!PlainName(name)) return EINVAL;
    struct stat st;
    if (::fstatat(Fd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return IsMissing(errno) ? 0 : errno;
    }
    FillFsInfo(st, info);
    return 0;
  }

  int ListDir(const CFsHandle& dir, std::vector<std::string>& names) override {
    names.clear();
    // A descriptor of its own: the listing must not move the folder's.
    const int fd = OpenRetrying(Fd(dir), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    return detail::ListOpenedDir(fd, names);
  }

  int SizeOf(const CFsHandle& file, std::int64_t& size) override {
    size = 0;
    struct stat st;
    if (::fstat(Fd(file), &st) != 0) return errno;
    size = static_cast<std::int64_t>(st.st_size);
    return 0;
  }

  int ReadAt(const CFsHandle& file, std::uint64_t offset, void* buffer, std::uint32_t want,
             std::uint32_t& got) override {
    return Uninterrupted([&] { return ::pread(Fd(file), buffer, want, static_cast<off_t>(offset)); }, got);
  }

  int ReadFully(const CFsHandle& file, void* buffer, std::uint32_t count, std::uint32_t& done) override {
    char* at = static_cast<char*>(buffer);
    return Fully(
        [&](std::uint32_t from, std::uint32_t& got) {
          return Uninterrupted([&] { return ::read(Fd(file), at + from, count - from); }, got);
        },
        count, done);
  }

  int WriteFully(const CFsHandle& file, const void* buffer, std::uint32_t count, std::uint32_t& done) override {
    const char* at = static_cast<const char*>(buffer);
    return Fully(
        [&](std::uint32_t from, std::uint32_t& got) {
          return Uninterrupted([&] { return ::write(Fd(file), at + from, count - from); }, got);
        },
        count, done);
  }

  int Write(const CFsHandle& file, const void* buffer, std::uint32_t count) override {
    std::uint32_t done = 0;
    if (const int err = WriteFully(file, buffer, count, done)) return err;
    return done < count ? ENOSPC : 0;
  }

  int Sync(const CFsHandle& handle) override {
    if (::fsync(Fd(handle)) == 0) return 0;
    // A path-only folder descriptor cannot be synced; its entries were made
    // through the folder anyway and the file's own sync covers its data.
    return errno == EBADF ? 0 : errno;
  }

  void StartWriteback(const CFsHandle& file) override {
    const int saved = errno;
    (void)::sync_file_range(Fd(file), 0, 0, SYNC_FILE_RANGE_WRITE);
    errno = saved;
  }

  // syncfs writes back every dirty page and inode of the file system, then
  // has the file system commit its journal and flush the device's cache
  // (ext4_sync_fs, xfs_fs_sync_fs): what was written before it returns 0
  // survives a power cut. Before Linux 5.8 it did not report a failed
  // writeback, and success proved nothing.
  bool SyncsFileSystems() const override {
    static const bool reports = KernelAtLeast(5, 8);
    return reports;
  }

  int SyncFileSystem(const CFsHandle& handle) override {
    if (!SyncsFileSystems()) return ENOTSUP;
    return ::syncfs(Fd(handle)) == 0 ? 0 : errno;
  }

  int RenameAt(const CFsHandle& fromDir, const std::string& from, const CFsHandle& toDir,
               const std::string& to) override {
    if (!PlainName(from) || !PlainName(to)) return EINVAL;
    if (::renameat(Fd(fromDir), from.c_str(), Fd(toDir), to.c_str()) != 0) return errno;
    return 0;
  }

  // No rename by descriptor here: by name.
  int RenameOpenedAt(const CFsHandle&, const CFsHandle& fromDir, const std::string& from, const CFsHandle& toDir,
                     const std::string& to) override {
    return RenameAt(fromDir, from, toDir, to);
  }

  int RemoveAt(const CFsHandle& dir, const std::string& name) override {
    if (!PlainName(name)) return EINVAL;
    if (::unlinkat(Fd(dir), name.c_str(), 0) != 0) return errno;
    return 0;
  }

  int RemoveOpenedFile(const CFsHandle& dir, const std::string& name, const CFsHandle& file, const FsInfo& seen,
                       FsRemoval* removal) override {
    if (!PlainName(name)) return EINVAL;
    FsInfo now;
    if (const int err = InfoOf(file, now)) return err;
    if (!now.UnchangedFrom(seen)) return ChangedCode();
    // Linux cannot unlink by descriptor, and the folder is others' to change
    // between any two calls: a name checked and then unlinked may by then
    // name another file. So the entry is first moved into a folder of the
    // agent's own beside it (the same file system), made for this removal
    // or shared by the caller's removals from this folder, which nobody else
    // can add to, remove from or rename within. It is moved by the
    // folder's descriptor, whatever the name of the folder has come to
    // name, under a name of its own there that nothing takes (no entry is
    // replaced); there it is checked and either removed or, when it is not
    // the file, put back. Nothing else in the folder is touched.
    std::string holdName = removal != nullptr ? removal->holdName : std::string();
    const std::string held = removal != nullptr && !removal->heldName.empty() ? removal->heldName : kDefaultHeldName;
    if ((!holdName.empty() && !PlainName(holdName)) || !PlainName(held)) return EINVAL;
    const CFsHandle* shared = removal != nullptr ? removal->hold : nullptr;
    CFsHandle own;
    if (shared == nullptr) {
      if (const int err = MakeHoldingFolder(dir, holdName, own)) {
        // A folder made but not opened as the agent's is left to the name's
        // owner; one that could not be made at all leaves nothing.
        return err;
      }
    }
    const CFsHandle& hold = shared != nullptr ? *shared : own;
    int result = 0;
    if (::renameat2(Fd(dir), name.c_str(), Fd(hold), held.c_str(), RENAME_NOREPLACE) != 0) {
      result = errno;
    } else {
      struct stat st;
      FsInfo entry;
      if (::fstatat(Fd(hold), held.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) FillFsInfo(st, entry);
      // The move itself set the change time; the rest must be as seen.
      if (entry.kind == FsInfo::File && entry.UnwrittenSince(seen)) {
        if (::unlinkat(Fd(hold), held.c_str(), 0) != 0) {
          result = errno;
          PutBack(hold, held.c_str(), dir, name);
        }
      } else {
        PutBack(hold, held.c_str(), dir, name);
        result = ChangedCode();
      }
    }
    // Names made meanwhile count too: they are read once this one is gone.
    if (result == 0 && removal != nullptr) {
      struct stat after;
      removal->namesLeft = ::fstat(Fd(file), &after) == 0 ? static_cast<std::uint32_t>(after.st_nlink) : 0;
    }
    // Only the empty folder made here is removed, and only while its name
    // still names it; a shared one is the caller's to remove.
    if (shared == nullptr) RemoveFolderAt(dir, holdName, own);
    return result;
  }

  bool RemovesThroughHoldingFolder() const override { return true; }

  int ClearHoldingFolder(const CFsHandle& dir, const std::string& holdName, IFsHeldEntry& judge) override {
    if (!PlainName(holdName)) return EINVAL;
    CFsHandle hold(OpenRetrying(Fd(dir), holdName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC),
                   detail::PosixEntryPath(dir.path(), holdName));
    // Nothing there, or not a folder: nothing of the agent's to clear.
    if (!hold.valid()) return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? 0 : errno;
    struct stat st;
    if (::fstat(Fd(hold), &st) != 0) return errno;
    // Only a folder of the agent's own, as it made it, is touched.
    if (st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700) return 0;
    std::vector<std::string> names;
    if (const int err = ListDir(hold, names)) return err;
    int result = 0;
    for (const std::string& held : names) {
      struct stat entry;
      if (::fstatat(Fd(hold), held.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        result = errno;
        continue;
      }
      if (S_ISREG(entry.st_mode)) {
        CFsHandle file;
        FsInfo info;
        if (OpenFileAt(hold, held, Access::Read, file) == 0 && InfoOf(file, info) == 0) {
          if (judge.Discard(held, file, info)) {
            if (::unlinkat(Fd(hold), held.c_str(), 0) != 0) result = errno;
            continue;
          }
          judge.BeforePutBack(held, file);
        }
      }
      const std::string home = judge.HomeOf(held);
      const int err = PlainName(home) ? PutBack(hold, held.c_str(), dir, home) : EINVAL;
      if (err != 0) result = err;
    }
    if (result == 0) {
      // Gone, or no longer at its name (moved by the name's owner, who can
      // do nothing with it): either way nothing of it is left to clear.
      const int removed = RemoveFolderAt(dir, holdName, hold);
      if (removed != 0 && removed != ChangedCode() && !IsMissing(removed)) result = removed;
    }
    return result;
  }

  int FreezeOpenedFile(const CFsHandle& file) override {
    // The owner first: a change of owner may itself clear mode bits, and
    // mode 0 then leaves no one but the agent any right, an access list's
    // named entries included (its mask follows the group bits).
    if (::fchown(Fd(file), ::geteuid(), ::getegid()) != 0) return errno;
    if (::fchmod(Fd(file), 0) != 0) return errno;
    return 0;
  }

  int CheckNoWriters(const CFsHandle& file) override {
    // A read lease is refused (EAGAIN) while anyone holds the file open for
    // writing. It is given back at once: held, a writer's open would
    // signal this process.
    if (::fcntl(Fd(file), F_SETLEASE, F_RDLCK) != 0) return errno;
    ::fcntl(Fd(file), F_SETLEASE, F_UNLCK);
    return 0;
  }

  int ClearBlockingAttributes(const CFsHandle& file, bool& cleared) override {
    cleared = false;
    int flags = 0;
    if (::ioctl(Fd(file), FS_IOC_GETFLAGS, &flags) != 0) {
      // A file system without such flags has nothing to clear.
      return detail::NoInodeFlags(errno) ? 0 : errno;
    }
    if ((flags & detail::kBlockingInodeFlags) == 0) return 0;
    flags &= ~detail::kBlockingInodeFlags;
    if (::ioctl(Fd(file), FS_IOC_SETFLAGS, &flags) != 0) return errno;
    cleared = true;
    return 0;
  }

  int SetPermissionWord(const CFsHandle& file, std::uint32_t word) override {
    if (::fchmod(Fd(file), detail::ModeFromWord(word)) != 0) return errno;
    return 0;
  }

  int MakePrivate(const CFsHandle& dir) override {
    if (::fchmod(Fd(dir), 0700) != 0) return errno;
    return 0;
  }

  int OnSecurity(const CFsHandle& entry, Security, IFsSecurityWork& work) override { return work.Run(entry); }

  int ChangersOf(const CFsHandle& dir, FolderChangers& who) override {
    who = FolderChangers();
    struct stat st;
    if (::fstat(Fd(dir), &st) != 0) return errno;
    who = ChangersFromMode(st.st_uid, st.st_gid, st.st_mode, ::geteuid());
    return 0;
  }

  int ActAs(const FsUser& user) override { return detail::SwitchThreadIdentity(user); }

  int OpenDirectoryAt(const CFsHandle& dir, const std::string& name, CFsHandle& sub) override {
    sub.reset();
    if (!PlainName(name)) return EINVAL;
    CFsHandle opened(OpenRetrying(Fd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC),
                     detail::PosixEntryPath(dir.path(), name));
    if (!opened.valid()) {
      const int err = errno;
      // A link there is refused as a walk refuses one (the look only names
      // the error).
      struct stat st;
      const bool link = ::fstatat(Fd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      return link ? UntrustedLinkCode() : err;
    }
    sub = std::move(opened);
    return 0;
  }

  int MakeDirectoryAt(const CFsHandle& dir, const std::string& name, CFsHandle& made) override {
    made.reset();
    if (!PlainName(name)) return EINVAL;
    return MakeOwnFolderAt(dir, name, made);
  }

  int RenameAtNoReplace(const CFsHandle& fromDir, const std::string& from, const CFsHandle& toDir,
                        const std::string& to) override {
    if (!PlainName(from) || !PlainName(to)) return EINVAL;
    if (::renameat2(Fd(fromDir), from.c_str(), Fd(toDir), to.c_str(), RENAME_NOREPLACE) != 0) return errno;
    return 0;
  }

  int RemoveFolderAt(const CFsHandle& dir, const std::string& name, const CFsHandle& folder) override {
    if (!PlainName(name)) return EINVAL;
    struct stat held, named;
    if (::fstat(Fd(folder), &held) != 0) return errno;
    if (::fstatat(Fd(dir), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) return ChangedCode();
    if (::unlinkat(Fd(dir), name.c_str(), AT_REMOVEDIR) != 0) return errno;
    return 0;
  }

  int LockExclusive(const CFsHandle& file, bool wait) override {
    int rc;
    do {
      rc = ::flock(Fd(file), LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
  }

  int NotAFileCode() const override { return EMEDIUMTYPE; }
  int UntrustedLinkCode() const override { return ENOLINK; }
  int ChangedCode() const override { return ESTALE; }
  bool IsMissing(int code) const override { return code == ENOENT || code == ENOTDIR; }
  int BusyCode() const override { return EWOULDBLOCK; }
  bool IsDenied(int code) const override { return code == EACCES || code == EPERM; }
  bool IsNoSpace(int code) const override { return code == ENOSPC || code == EDQUOT; }
  bool NameGoneBeforeClose() const override { return true; }
};

}  // namespace

void CFsHandle::reset() {
  if (m_native == kNone) return;
  if (m_owned) {
    const int saved = errno;
    ::close(static_cast<int>(m_native));
    errno = saved;
  }
  m_native = kNone;
  m_owned = true;
}

std::intptr_t CFsHandle::release() {
  const std::intptr_t native = m_native;
  m_native = kNone;
  m_owned = true;
  return native;
}

std::uint32_t PermissionWordOf(const FsInfo& info) { return detail::WordFromMode(static_cast<mode_t>(info.mode)); }

IEnv& PlatformEnv() {
  static PosixFileSystem env;
  return env;
}

std::string JoinPath(const std::string& dir, const std::string& name) { return detail::PosixEntryPath(dir, name); }

bool SplitParent(const std::string& path, std::string& parent, std::string& name) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return false;
  parent = slash == 0 ? std::string("/") : path.substr(0, slash);
  name = path.substr(slash + 1);
  return true;
}

}  // namespace oru
