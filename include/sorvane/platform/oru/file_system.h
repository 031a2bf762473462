// The one way the libraries reach the file system. The store works by
// operations relative to an open directory, on files opened without
// following a final link and without blocking; the objects that work by
// name (CFileCom and its kin) have calls by name of their own below.
//
// The agent runs as root or SYSTEM in folders that the web server's user
// can write to. That user can swap names, plant links and race every step,
// so the store opens a file once, works on that handle (hash, copy,
// permission description, removal) and never looks the same name up twice.
//
// Linux: descriptors (openat, fstatat, mkdirat, renameat, unlinkat, fchmod,
// O_NOFOLLOW|O_NONBLOCK|O_CLOEXEC); a walk by descriptor has no PATH_MAX.
// Windows: each component opened relative to the folder handle held above
// it (NtCreateFile with RootDirectory, FILE_OPEN_REPARSE_POINT), so that a
// held folder turned into a junction afterwards leads nowhere new; a folder
// handle is held without delete sharing, so that the folder cannot be
// renamed away while an operation inside it runs. An open that meets an
// oplock being broken gives up after a deadline, as held by another process.
//
// Errors are values: every operation returns 0 or the platform's own code
// (errno, or the Windows error code); the callers make it the thread's last
// error where their contract says so.
//
// The file system is one part of the Env (env.h), which tests may wrap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/oru/fs_identity.h"

namespace oru {

// An open file or folder: a descriptor on Linux, a HANDLE on Windows. The
// path it was opened by is kept for messages and for the path fence; no
// operation goes by it. Move-only; closed when it goes.
class ORU_API CFsHandle {
 public:
  CFsHandle() = default;
  CFsHandle(std::intptr_t native, std::string path) : m_native(native), m_path(std::move(path)) {}
  ~CFsHandle() { reset(); }
  CFsHandle(CFsHandle&& other) noexcept
      : m_native(other.m_native), m_path(std::move(other.m_path)), m_owned(other.m_owned) {
    other.m_native = kNone;
  }
  CFsHandle& operator=(CFsHandle&& other) noexcept {
    if (this != &other) {
      reset();
      m_native = other.m_native;
      m_path = std::move(other.m_path);
      m_owned = other.m_owned;
      other.m_native = kNone;
    }
    return *this;
  }
  CFsHandle(const CFsHandle&) = delete;
  CFsHandle& operator=(const CFsHandle&) = delete;

  // A handle that another object owns (CFileCom's), seen as one for the
  // calls of this seam; going, it leaves the native handle open.
  static CFsHandle Borrowed(std::intptr_t native, std::string path) {
    CFsHandle view(native, std::move(path));
    view.m_owned = false;
    return view;
  }

  bool valid() const { return m_native != kNone; }
  std::intptr_t native() const { return m_native; }
  const std::string& path() const { return m_path; }
  // Closes it (unless borrowed); the thread's last error is left as it was.
  void reset();
  // Hands the native handle over to the caller, who closes it; a folder's
  // pinned chain (Windows) is let go.
  std::intptr_t release();

  static constexpr std::intptr_t kNone = -1;

 private:
  std::intptr_t m_native = kNone;
  std::string m_path;
  bool m_owned = true;
};

// What an entry is, seen without following it.
struct FsInfo {
  enum Kind { None, File, Directory, Link, Other };
  Kind kind = None;          // Link: a symbolic link, or a reparse point on Windows
  std::uint64_t device = 0;  // Windows: the volume serial number
  std::uint64_t inode = 0;   // Windows: the file index
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;  // last modification, ns since 1970
  std::int64_t ctimeNs = 0;  // last change of the entry (Windows: last write too)
  std::uint32_t links = 1;   // hard links
  // The owner is the system (root; SYSTEM or Administrators) or the agent's
  // own account: nobody the web server's user can be.
  bool trustedOwner = false;
  // Users other than the owner may change what the folder holds.
  bool othersCanWrite = false;
  std::uint32_t mode = 0;  // Linux: st_mode; Windows: the attribute bits

  // The same file, unchanged in size and content time.
  bool SameFileAs(const FsInfo& other) const { return device == other.device && inode == other.inode; }
  // Not written to: the same size and content time. A rename or a removed
  // name moves the change time only.
  bool UnwrittenSince(const FsInfo& other) const {
    return SameFileAs(other) && size == other.size && mtimeNs == other.mtimeNs;
  }
  // Nothing changed at all; the change time too, which an owner who sets
  // the content time back cannot set back.
  bool UnchangedFrom(const FsInfo& other) const { return UnwrittenSince(other) && ctimeNs == other.ctimeNs; }
};

// How a walk treats a link (Windows: a reparse point) in the folders of a
// path. A final link of a file is never followed by any operation here.
enum class FsLinks {
  Follow,         // wherever it leads (the file's content is checked anyway)
  FollowTrusted,  // only a link whose owner is trusted; any other is refused
};

// Called for each folder a walk creates, with its new handle; a code other
// than 0 stops the walk with that code.
class ORU_API IFsCreateHook {
 public:
  virtual ~IFsCreateHook();
  virtual int OnCreated(const CFsHandle& dir) = 0;
};

// Called for each folder a walk enters (the root first), with its handle,
// before the walk goes on below it; a code other than 0 stops the walk
// with that code.
class ORU_API IFsWalkHook {
 public:
  virtual ~IFsWalkHook();
  virtual int OnEntered(const CFsHandle& dir) = 0;
};

// Work on the security of an opened entry (owner, group, mode, access
// lists) that its caller does itself, handed to OnSecurity so that the seam
// and its wrappers see it as one permission operation.
class ORU_API IFsSecurityWork {
 public:
  virtual ~IFsSecurityWork();
  // 0 or the platform's code.
  virtual int Run(const CFsHandle& entry) = 0;
};

// The name a removal's entry takes in its holding folder when the caller
// names none.
constexpr char kDefaultHeldName[] = "held";

// A removal's own details: the holding folder it uses (Linux), chosen by
// the caller so that it can note it first, and how many names the file
// still has once its name is gone.
struct FsRemoval {
  std::string holdName;  // empty: one of the seam's own choosing
  // The name the entry takes in the holding folder; empty: kDefaultHeldName.
  std::string heldName;
  // The folder `holdName`, when the caller made it (MakeDirectoryAt) to
  // serve several removals from one folder, each under a name of its own,
  // and removes it after the last (RemoveFolderAt). Null: the removal
  // makes its own and removes it again.
  const CFsHandle* hold = nullptr;
  std::uint32_t namesLeft = 0;  // read through the handle after the removal
};

// What becomes of each entry found in a holding folder left behind.
class ORU_API IFsHeldEntry {
 public:
  virtual ~IFsHeldEntry();
  // Whether the regular file `entry`, opened for reading as `held`, is to
  // go; false puts it back.
  virtual bool Discard(const std::string& entry, const CFsHandle& held, const FsInfo& info) = 0;
  // Called for a held regular file before it goes back.
  virtual void BeforePutBack(const std::string& entry, const CFsHandle& held) = 0;
  // The name `entry` goes back under in the folder the holding folder is in.
  virtual std::string HomeOf(const std::string& entry) = 0;
};

class ORU_API IFileSystem {
 public:
  virtual ~IFileSystem();

  // Opens the folder at the absolute `path` from the root, one component at
  // a time. With `create` given, missing folders are made (as mkdir makes
  // them, under the umask) and handed to the hook for their description.
  // A link the policy refuses gives UntrustedLinkCode(); `where`, when
  // given, then names it.
  virtual int OpenDirectory(const std::string& path, FsLinks links, IFsCreateHook* create, CFsHandle& dir,
                            std::string* where = nullptr) = 0;

  enum class Access {
    Read,        // read; others may do anything
    Quarantine,  // read, attributes and deletion through the handle; Windows denies other writers
  };
  // Quarantine on Linux: a file under another's lease is opened once that
  // lease is broken, which the system allows at most its lease-break time.
  // Windows: an oplock being broken is waited on for a bounded time, then
  // the open fails as a sharing violation (held by another process); both
  // accesses open with backup intent, so that the agent reads what the
  // file's owner denies it.
  // Opens the regular file `name` in `dir`: not through a final link, not
  // blocking on a FIFO or device. Anything but a regular file gives
  // NotAFileCode() and nothing is changed.
  virtual int OpenFileAt(const CFsHandle& dir, const std::string& name, Access access, CFsHandle& file) = 0;
  // Creates `name` in `dir` exclusively (never through a link, never an
  // existing entry), for reading and writing, private to the owner.
  virtual int CreateFileAt(const CFsHandle& dir, const std::string& name, CFsHandle& file) = 0;

  virtual int InfoOf(const CFsHandle& handle, FsInfo& info) = 0;
  // The entry `name` in `dir`, not followed; kind None and 0 when absent.
  virtual int InfoAt(const CFsHandle& dir, const std::string& name, FsInfo& info) = 0;
  // The names in `dir` ("." and ".." left out).
  virtual int ListDir(const CFsHandle& dir, std::vector<std::string>& names) = 0;

  // The size of an open file; any handle will do (a write-only one too).
  virtual int SizeOf(const CFsHandle& file, std::int64_t& size) = 0;

  // One read at `offset` of at most `want` bytes; `got` 0 at the end.
  virtual int ReadAt(const CFsHandle& file, std::uint64_t offset, void* buffer, std::uint32_t want,
                     std::uint32_t& got) = 0;
  // Reads `count` bytes at the current position, call after call
  // (CFileCom's sequential transfers); `done` is what came, fewer only at
  // the end of the file.
  virtual int ReadFully(const CFsHandle& file, void* buffer, std::uint32_t count, std::uint32_t& done) = 0;
  // Writes `count` bytes at the current position, call after call; `done`
  // is what went, fewer only when the system took nothing more (a full
  // disk).
  virtual int WriteFully(const CFsHandle& file, const void* buffer, std::uint32_t count, std::uint32_t& done) = 0;
  // Appends all of `count` bytes at the current position.
  virtual int Write(const CFsHandle& file, const void* buffer, std::uint32_t count) = 0;
  // Forces the file's data (or a folder's entries) onto stable storage.
  virtual int Sync(const CFsHandle& handle) = 0;
  // Starts writing back what was written, without waiting; only a hint.
  virtual void StartWriteback(const CFsHandle& file) = 0;
  // Forces everything written on the file system that holds the open file
  // `handle` onto stable storage, every file's data and every folder's
  // entries, in one flush however many files were written. Only where
  // SyncsFileSystems() is true: there the system reports a failure to
  // write any of it back; elsewhere callers flush each file and folder.
  virtual bool SyncsFileSystems() const = 0;
  virtual int SyncFileSystem(const CFsHandle& handle) = 0;

  // Moves `from` in `fromDir` to `to` in `toDir`, replacing an entry there
  // (the entry itself, a link included, never what it points to).
  virtual int RenameAt(const CFsHandle& fromDir, const std::string& from, const CFsHandle& toDir,
                       const std::string& to) = 0;
  // Moves the opened `file`, which `from` in `fromDir` names, to `to` in
  // `toDir`, replacing an entry there as RenameAt does. Windows renames
  // through the file's own handle, so that whatever took the name `from`
  // meanwhile is not what moves; Linux goes by name (the caller checks what
  // took the place).
  virtual int RenameOpenedAt(const CFsHandle& file, const CFsHandle& fromDir, const std::string& from,
                             const CFsHandle& toDir, const std::string& to) = 0;
  // Removes the entry `name` of `dir` (not a folder).
  virtual int RemoveAt(const CFsHandle& dir, const std::string& name) = 0;
  // Removes `name` from `dir` only while it names the opened `file`, as it
  // was when `seen` was taken (same file, size and times): Windows deletes
  // through the handle; Linux moves the entry into a folder of the agent's
  // own beside it (made for it, or the caller's shared one), checks it
  // there and removes it, or puts it back (under a free name beside it if
  // its own was taken meanwhile).
  // ChangedCode() when it was not that file unchanged. A name that cannot
  // go for want of space (IsNoSpace) is left as it was.
  virtual int RemoveOpenedFile(const CFsHandle& dir, const std::string& name, const CFsHandle& file, const FsInfo& seen,
                               FsRemoval* removal = nullptr) = 0;
  // Whether RemoveOpenedFile moves the entry into a holding folder first
  // (Linux), one that a caller may make and share between removals.
  virtual bool RemovesThroughHoldingFolder() const = 0;
  // Empties and removes the holding folder `holdName` of `dir` that
  // removals left behind (a crash), when it is the agent's own: each entry
  // goes when `judge` says so, and goes back under the name `judge` gives
  // it, or a free name beside it that fits, otherwise. 0 when nothing of it
  // is left (or there was none); Windows has none.
  virtual int ClearHoldingFolder(const CFsHandle& dir, const std::string& holdName, IFsHeldEntry& judge) = 0;
  // Takes the opened file from everyone but the agent, at all its names:
  // Linux: owner the agent, mode 0 (an access list's mask goes with it);
  // Windows: owner the agent's account and a protected DACL of its own.
  virtual int FreezeOpenedFile(const CFsHandle& file) = 0;
  // 0 when no one holds the opened file open for writing (Linux: a read
  // lease is granted and given back at once; Windows: the quarantine's
  // open already shuts other writers out).
  virtual int CheckNoWriters(const CFsHandle& file) = 0;
  // Clears what stops a deletion (Windows: the read-only, hidden and system
  // attributes; Linux: the immutable and append-only flags) on the opened
  // file itself; `cleared` says whether there was anything to clear.
  virtual int ClearBlockingAttributes(const CFsHandle& file, bool& cleared) = 0;
  // Sets the permission word (CFileCom's form: 0x2222 the write bits) of
  // the opened file itself.
  virtual int SetPermissionWord(const CFsHandle& file, std::uint32_t word) = 0;
  // Makes a folder the agent's alone (0700; a protected DACL of SYSTEM,
  // Administrators and the owner).
  virtual int MakePrivate(const CFsHandle& dir) = 0;

  enum class Security { Read, Change };
  // Runs `work`, which reads (Read) or changes (Change) the permissions of
  // the opened `entry` through it; its code is returned.
  virtual int OnSecurity(const CFsHandle& entry, Security what, IFsSecurityWork& work) = 0;

  // --- Acting with a user's rights -------------------------------------------
  // Who besides the system and the agent may change the entries of the
  // opened folder `dir` (rename, replace or add them).
  virtual int ChangersOf(const CFsHandle& dir, FolderChangers& who) = 0;
  // The calling thread's file-system calls go on with `user`'s rights
  // (FsUser::Agent(): the agent's own again). Linux: setfsuid, setfsgid and
  // the user's groups, on this thread only; Windows: the creating calls
  // below and CreateFileAt first check that `user` may create in the
  // folder.
  virtual int ActAs(const FsUser& user) = 0;
  // Walks like OpenDirectory, making nothing: `dir` is the deepest folder
  // of `path` that exists, `missing` the components below it that do not
  // (empty when the whole path is there). `hook` sees every folder
  // entered.
  virtual int OpenExistingDirectory(const std::string& path, FsLinks links, IFsWalkHook* hook, CFsHandle& dir,
                                    std::vector<std::string>& missing, std::string* where = nullptr) = 0;
  // Makes the folder `name` in `dir` exclusively, private to whoever the
  // thread acts as (0700 whatever the umask; Windows: a protected DACL), and
  // opens it; a folder found there that is not the one made (another
  // owner) gives ChangedCode() and is left as it is.
  virtual int MakeDirectoryAt(const CFsHandle& dir, const std::string& name, CFsHandle& made) = 0;
  // Opens the folder `name` of `dir`, held as a walk holds it, never
  // through a link (or junction) there.
  virtual int OpenDirectoryAt(const CFsHandle& dir, const std::string& name, CFsHandle& sub) = 0;
  // Moves `from` in `fromDir` to `to` in `toDir` only if nothing is there
  // (renameat2 RENAME_NOREPLACE); an entry at `to` is never touched.
  virtual int RenameAtNoReplace(const CFsHandle& fromDir, const std::string& from, const CFsHandle& toDir,
                                const std::string& to) = 0;
  // Removes the empty folder `name` of `dir` only while it names the
  // opened `folder`.
  virtual int RemoveFolderAt(const CFsHandle& dir, const std::string& name, const CFsHandle& folder) = 0;
  // Takes an exclusive lock on the opened file (released when it closes);
  // without `wait`, a lock someone holds gives BusyCode().
  virtual int LockExclusive(const CFsHandle& file, bool wait) = 0;

  // --- Calls by name ----------------------------------------------------------
  // For the objects that work by name (CFileCom, CDirCom, CFileUtil,
  // CEnumDirSimple, the Windows-shaped attribute calls) and for the entry a
  // permission call names. Each call looks the name up anew, so they serve
  // the agent's own folders and reads whose result is checked anyway, never
  // a file others could swap. On Linux every call that changes something
  // (or opens an entry for a change) reaches the name's folder by
  // OpenDirectory's walk with FsLinks::FollowTrusted and acts on the name
  // there, never through a link at it; the reads (OpenPath's Read,
  // InfoOfPath, ListPath) change nothing. Each keeps the semantics of the
  // system call it stands for; Windows takes the names in the system code
  // page (the A functions).

  enum class PathAccess {
    Read,       // an existing file, for reading
    Write,      // created when missing, for writing
    ReadWrite,  // created when missing, for reading and writing
  };
  // Opens `path` as CFileCom does, never truncating; others may go on
  // reading, writing and deleting it. Linux: never waiting on a FIFO or a
  // device, and refusing anything but a regular file (EISDIR for a folder,
  // NotAFileCode() for the rest); a missing file is made exclusively, 0644
  // whatever the umask.
  virtual int OpenPath(const std::string& path, PathAccess access, CFsHandle& file) = 0;
  // The entry `path` names, itself: not followed when it is a link (Linux:
  // a path-only descriptor; Windows: the entry with READ_CONTROL where that
  // is granted), for the calls on its permissions.
  virtual int OpenEntry(const std::string& path, CFsHandle& entry) = 0;
  // What `path` names: stat, lstat without `followLink`; Linux: of the name
  // in the folder the walk reaches, as the calls that change find it;
  // Windows:
  // GetFileAttributesEx either way, which reports a reparse point itself
  // (Directory, Other for a device, else File). Only kind, size, mtimeNs
  // and mode are filled.
  virtual int InfoOfPath(const std::string& path, bool followLink, FsInfo& info) = 0;
  // The names in the folder `path` ("." and ".." left out); Linux does not
  // follow a link at the folder's own name.
  virtual int ListPath(const std::string& path, std::vector<std::string>& names) = 0;
  // Makes one folder; `privateToOwner` makes it the agent's alone on Linux
  // (0700 whatever the umask, else 0755 whatever the umask; a folder found
  // to be someone else's gives EPERM and is left as it is). On Windows it
  // inherits its parent's ACL.
  virtual int MakeDirectory(const std::string& path, bool privateToOwner) = 0;
  // Removes the file `path`.
  virtual int RemovePath(const std::string& path) = 0;
  // Puts `from` in the place of `to`, replacing what is there (Windows:
  // write-through, durable when it returns).
  virtual int RenamePath(const std::string& from, const std::string& to) = 0;
  // Makes the folder entry of `path` durable: fsync of its folder on Linux;
  // nothing on Windows, where flushing the file covers its entry.
  virtual int SyncParentOf(const std::string& path) = 0;
  // Sets the permission word (CFileCom's form) of the entry `path` names
  // (Linux: not a link's target, which gives ELOOP; Windows: the read-only
  // attribute).
  virtual int SetPermissionWordOfPath(const std::string& path, std::uint32_t word) = 0;
  // The attribute bits as Windows numbers them (GetFileAttributesA,
  // SetFileAttributesA). Linux: the inode flags of a regular file or folder,
  // not followed through a link, stand in for them (immutable for read-only,
  // append-only for system); where there are none they read as 0 and only 0
  // can be written; a missing entry fails.
  virtual int AttributesOfPath(const std::string& path, std::uint32_t& attributes) = 0;
  virtual int SetAttributesOfPath(const std::string& path, std::uint32_t attributes) = 0;

  // The codes of the refusals the store tells apart.
  virtual int NotAFileCode() const = 0;        // not a regular file (ELOOP/ENXIO; Windows 1920)
  virtual int UntrustedLinkCode() const = 0;   // a walk met a link it must not follow
  virtual int ChangedCode() const = 0;         // the file changed under the operation
  virtual bool IsMissing(int code) const = 0;  // the name (or a folder of it) does not exist
  virtual int BusyCode() const = 0;            // a lock someone else holds
  virtual bool IsDenied(int code) const = 0;   // access denied (EACCES, EPERM; Windows 5)
  virtual bool IsNoSpace(int code) const = 0;  // no space or no inode left on the file system
  // Whether a removed file's name is gone while a handle of it is still
  // open (POSIX); not where the last handle's close deletes it (Windows).
  virtual bool NameGoneBeforeClose() const = 0;
};

// IFileSystem::OnSecurity with a function (const CFsHandle& -> int) for the
// work.
template <typename Work>
int RunOnSecurity(IFileSystem& fs, const CFsHandle& entry, IFileSystem::Security what, Work work) {
  class Adapter final : public IFsSecurityWork {
   public:
    explicit Adapter(Work& run) : m_run(run) {}
    int Run(const CFsHandle& opened) override { return m_run(opened); }

   private:
    Work& m_run;
  };
  Adapter adapter(work);
  return fs.OnSecurity(entry, what, adapter);
}

// The permission word (CFileCom's form) of what `info` describes.
ORU_API std::uint32_t PermissionWordOf(const FsInfo& info);

// The file system of the Env (env.h): the platform's, or the wrapper a test
// installed.
ORU_API IFileSystem& FileSystem();

// The folder part and the last component of an absolute path, in the
// platform's separators ("/a/b" -> "/a", "b"; "C:\a" -> "C:\", "a").
ORU_API bool SplitParent(const std::string& path, std::string& parent, std::string& name);
// Its inverse: `name` inside the folder `dir`.
ORU_API std::string JoinPath(const std::string& dir, const std::string& name);

}  // namespace oru
