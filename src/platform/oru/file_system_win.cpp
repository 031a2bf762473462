// The Windows file-system seam: the walk from a volume's root, and every
// later step relative to the handles it holds. Its parts: the walk
// (folder_walk_win.cpp) and the folders it keeps open (folder_chain_win.*),
// the NT calls that open, list, rename and delete relative to a handle
// (nt_file_win.*), what an entry is (fs_attributes_win.*), the paths kept
// for messages (fs_path_win.*, windows_path.*), the security it reads and
// makes (fs_security_win.*) and its own codes (fs_codes_win.h).
#include "platform/windows_api.h"

#include <vector>

#include "platform/oru/file_system.h"
#include "platform/oru/file_system_win_util.h"
#include "platform/oru/folder_access_win.h"
#include "platform/oru/folder_changers.h"
#include "platform/oru/folder_walk.h"
#include "platform/oru/fs_attributes_win.h"
#include "platform/oru/fs_codes_win.h"
#include "platform/oru/fs_identity.h"
#include "platform/oru/fs_path_win.h"
#include "platform/oru/fs_security_win.h"
#include "platform/oru/nt_file_win.h"
#include "platform/oru/permission_word_win.h"
#include "platform/oru/platform_env.h"
#include "platform/oru/string_util.h"
#include "platform/oru/windows_path.h"

namespace oru {

namespace {

using namespace winfs;

class Win32FileSystem final : public detail::PathFileSystem {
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
    if (const int rc = MayCreateWhileActing(dir, false)) return rc;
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
    if (const int rc = OpenForDelete(H(fromDir), from, h)) return rc;
    const int rc = RenameOpened(h.get(), H(toDir), to, true);
    if (rc != ERROR_ACCESS_DENIED) return rc;
    return RenameOverReadOnly(h.get(), toDir, to, rc);
  }

  int RenameOpenedAt(const CFsHandle& file, const CFsHandle& fromDir, const std::string& from, const CFsHandle& toDir,
                     const std::string& to) override {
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
    if (const int rc = OpenForDelete(H(dir), name, h)) return rc;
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
  bool RemovesThroughHoldingFolder() const override { return false; }
  int ClearHoldingFolder(const CFsHandle&, const std::string&, IFsHeldEntry&) override { return 0; }

  int FreezeOpenedFile(const CFsHandle& file) override {
    if (!file.valid()) return ERROR_INVALID_HANDLE;
    CFsHandle writable;
    if (const int rc = ReopenWithAccess(file, READ_CONTROL | WRITE_DAC | WRITE_OWNER, writable)) return rc;
    return FreezeSecurity(H(writable));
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
    return MakeDaclPrivate(H(writable));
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
    ForgetFoldersMadeActing();
    return detail::SwitchThreadIdentity(user);
  }

  int OpenDirectoryAt(const CFsHandle& dir, const std::string& name, CFsHandle& sub) override {
    sub.reset();
    std::string plain;
    if (const int rc = EntryName(dir, name, plain)) return rc;
    ScopedHandle h;
    if (const int rc = OpenFolderAt(H(dir), name, false, nullptr, h)) return rc;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (const int rc = TagInfo(h.get(), tag)) return rc;
    if (IsReparse(tag, H(dir), name)) return kUntrustedLink;
    if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ERROR_DIRECTORY;
    sub = CFsHandle(Native(h.release()), plain);
    return 0;
  }

  int MakeDirectoryAt(const CFsHandle& dir, const std::string& name, CFsHandle& made) override {
    made.reset();
    std::string plain;
    if (const int rc = EntryName(dir, name, plain)) return rc;
    if (const int rc = MayCreateWhileActing(dir, true)) return rc;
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
      NoteFolderMadeActing(info);
    }
    made = CFsHandle(Native(h.release()), plain);
    return 0;
  }

  int RenameAtNoReplace(const CFsHandle& fromDir, const std::string& from, const CFsHandle& toDir,
                        const std::string& to) override {
    std::string fromPlain, toPlain;
    if (const int rc = EntryName(fromDir, from, fromPlain)) return rc;
    if (const int rc = EntryName(toDir, to, toPlain)) return rc;
    if (const int rc = MayCreateWhileActing(toDir, true)) return rc;
    ScopedHandle h;
    if (const int rc = OpenForDelete(H(fromDir), from, h)) return rc;
    return RenameOpened(h.get(), H(toDir), to, false);
  }

  int RemoveFolderAt(const CFsHandle& dir, const std::string& name, const CFsHandle& folder) override {
    std::string plain;
    if (const int rc = EntryName(dir, name, plain)) return rc;
    ScopedHandle h;
    if (const int rc = OpenForDelete(H(dir), name, h)) return rc;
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
  bool IsMissing(int code) const override { return IsMissingCode(code); }
  int BusyCode() const override { return ERROR_LOCK_VIOLATION; }
  bool IsDenied(int code) const override { return code == ERROR_ACCESS_DENIED; }
  bool IsNoSpace(int code) const override { return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL; }
  bool NameGoneBeforeClose() const override { return false; }
};

}  // namespace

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
