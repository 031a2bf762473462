#include "platform/common/file_permission.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <type_traits>

#include "platform/common/file_permission_text.h"
#include "platform/oru/file_system.h"
#include "platform/oru/log_message.h"

namespace {

struct AclFree {
  void operator()(void* p) const {
    if (p != nullptr) acl_free(p);
  }
};
using AclPtr = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;
using AclTextPtr = std::unique_ptr<char, AclFree>;

bool AclUnsupported(int err) { return err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS; }

// The helpers below work on a descriptor of the entry: an O_PATH one for
// a folder or an entry named by path, which opens nothing. Owner and stat
// go through the descriptor itself. The mode and the access lists have no
// call that takes an O_PATH descriptor, so they go by its /proc/self/fd
// link (ProcPathOf): the kernel resolves that to the descriptor's own
// entry, not by name, so no link or swap can redirect them.
std::string ProcPathOf(const oru::CFsHandle& handle) {
  return "/proc/self/fd/" + std::to_string(static_cast<int>(handle.native()));
}

int FdOf(const oru::CFsHandle& handle) { return static_cast<int>(handle.native()); }

// Owner and group of the entry itself, never of what a link leads to.
bool ChownEntry(const oru::CFsHandle& handle, uid_t uid, gid_t gid) {
  return ::fchownat(FdOf(handle), "", uid, gid, AT_EMPTY_PATH) == 0;
}

// An entry on a file system without ACLs has none: `out` stays null.
bool ReadAcl(const std::string& path, acl_type_t type, AclPtr& out, int& err) {
  out.reset(acl_get_file(path.c_str(), type));
  if (out) return true;
  if (AclUnsupported(errno)) return true;
  err = errno;
  return false;
}

bool IsExtended(acl_t acl) { return acl != nullptr && acl_equiv_mode(acl, nullptr) == 1; }
bool HasEntries(acl_t acl) { return acl != nullptr && acl_entries(acl) > 0; }

// Numeric ids: a name may not resolve, or resolve differently, where the
// text is applied.
bool AclToText(acl_t acl, std::string& out) {
  AclTextPtr text(acl_to_any_text(acl, nullptr, ',', TEXT_ABBREVIATE | TEXT_NUMERIC_IDS));
  if (!text) return false;
  out = text.get();
  return true;
}

AclPtr AclFromText(const std::string& text) {
  AclPtr acl(acl_from_text(text.c_str()));
  if (acl && acl_valid(acl.get()) != 0) acl.reset();
  return acl;
}

// What an entry looked like before it was changed.
struct Snapshot {
  struct stat st {};
  AclPtr access;
  AclPtr defaults;  // directories only
};

bool TakeSnapshot(const oru::CFsHandle& handle, Snapshot& snap, int& err) {
  const std::string path = ProcPathOf(handle);
  if (::fstat(FdOf(handle), &snap.st) != 0) {
    err = errno;
    return false;
  }
  if (!ReadAcl(path, ACL_TYPE_ACCESS, snap.access, err)) return false;
  if (S_ISDIR(snap.st.st_mode) && !ReadAcl(path, ACL_TYPE_DEFAULT, snap.defaults, err)) {
    return false;
  }
  return true;
}

// Best effort: the caller reports the failure that made this necessary;
// false when something could not be put back either.
bool PutBack(const oru::CFsHandle& handle, const Snapshot& snap) {
  const std::string path = ProcPathOf(handle);
  const char* p = path.c_str();
  bool ok = true;
  struct stat now {};
  if (::fstat(FdOf(handle), &now) != 0) return false;
  // chown clears the set-id bits, so the mode comes after it.
  if (now.st_uid != snap.st.st_uid || now.st_gid != snap.st.st_gid) {
    ok = ChownEntry(handle, snap.st.st_uid, snap.st.st_gid) && ok;
  }
  // Safe by construction: p is the descriptor's /proc link, which the
  // kernel resolves to the opened entry itself (fchmod refuses the O_PATH
  // descriptors the seam hands out); no name is looked up, so no link or
  // swap can redirect it.
  ok = ::chmod(p, snap.st.st_mode & 07777) == 0 && ok;
  if (snap.access) ok = acl_set_file(p, ACL_TYPE_ACCESS, snap.access.get()) == 0 && ok;
  if (S_ISDIR(snap.st.st_mode)) {
    if (HasEntries(snap.defaults.get())) {
      ok = acl_set_file(p, ACL_TYPE_DEFAULT, snap.defaults.get()) == 0 && ok;
    } else if (snap.defaults) {
      ok = acl_delete_def_file(p) == 0 && ok;
    }
  }
  return ok;
}

// The change itself, on the opened entry: owner and group, then the mode,
// then the access lists; what was changed before a failure is put back. 0
// or the failure's code.
int ChangeEntry(const oru::CFsHandle& handle, const Snapshot& before, uid_t uid, gid_t gid, mode_t mode,
                const AclPtr& wantAccess, const AclPtr& wantDefaults) {
  const std::string p = ProcPathOf(handle);
  const char* name = p.c_str();
  const bool isDir = S_ISDIR(before.st.st_mode);
  int failure = 0;
  bool changed = false;  // whether there is anything to put back
  auto step = [&](bool ok) {
    if (ok) {
      changed = true;
    } else {
      failure = errno != 0 ? errno : EIO;
    }
  };
  if (before.st.st_uid != uid || before.st.st_gid != gid) step(ChownEntry(handle, uid, gid));
  // After chown, which clears the set-id bits.
  // Safe by construction: by the descriptor's /proc link (ProcPathOf), the
  // opened entry itself, never a name.
  if (failure == 0) step(::chmod(name, mode) == 0);
  if (failure == 0) {
    if (wantAccess) {
      step(acl_set_file(name, ACL_TYPE_ACCESS, wantAccess.get()) == 0);
    } else if (IsExtended(before.access.get())) {
      // No extended entries wanted: only those that the mode expresses.
      AclPtr minimal(acl_from_mode(mode));
      step(minimal && acl_set_file(name, ACL_TYPE_ACCESS, minimal.get()) == 0);
    }
  }
  if (failure == 0 && isDir) {
    if (wantDefaults) {
      step(acl_set_file(name, ACL_TYPE_DEFAULT, wantDefaults.get()) == 0);
    } else if (HasEntries(before.defaults.get())) {
      step(acl_delete_def_file(name) == 0);
    }
  }
  if (failure != 0 && changed && !PutBack(handle, before)) {
    oru::CLogMessage::GetInstance()->log(oru::OruLogError, __FILE__, __LINE__,
                                         "permissions of %s not fully put back after error %d", name, failure);
  }
  return failure;
}

// The entry a path names, looked up once through the seam (in its walked
// folder, not through a link; a final link's target is not the entry
// named, and the calls by /proc path would follow it): 0 or the system's
// code.
int OpenEntry(const std::string& path, oru::CFsHandle& handle) {
  oru::IFileSystem& fs = oru::FileSystem();
  if (const int err = fs.OpenEntry(path, handle)) return err;
  oru::FsInfo info;
  if (const int err = fs.InfoOf(handle, info)) return err;
  return info.kind == oru::FsInfo::Link ? ELOOP : 0;
}

}  // namespace

CFilePermission::CFilePermission() : m_nError(0) {}
CFilePermission::~CFilePermission() {}

std::string CFilePermission::GetFilePermissionDescp(const std::string& path) {
  m_nError = 0;
  oru::CFsHandle handle;
  if ((m_nError = OpenEntry(path, handle)) != 0) return std::string();
  return GetFilePermissionDescp(handle);
}

std::string CFilePermission::GetFilePermissionDescp(const oru::CFsHandle& handle) {
  m_nError = 0;
  std::string descp;
  const int err =
      oru::RunOnSecurity(oru::FileSystem(), handle, oru::IFileSystem::Security::Read, [&](const oru::CFsHandle& entry) {
        descp = DescribeThrough(entry);
        return m_nError;
      });
  if (err != 0) {
    m_nError = err;
    return std::string();
  }
  return descp;
}

bool CFilePermission::RecoverFilePermission(const std::string& path, const std::string& descp) {
  m_nError = 0;
  if (descp.empty()) return true;
  oru::CFsHandle handle;
  if ((m_nError = OpenEntry(path, handle)) != 0) return false;
  return RecoverFilePermission(handle, descp);
}

bool CFilePermission::RecoverFilePermission(const oru::CFsHandle& handle, const std::string& descp) {
  m_nError = 0;
  if (descp.empty()) return true;
  return ApplyThrough(handle, descp);
}

std::string CFilePermission::DescribeThrough(const oru::CFsHandle& handle) {
  Snapshot snap;
  if (!TakeSnapshot(handle, snap, m_nError)) return std::string();

  sv_common::PosixPermissionText text;
  text.mode = static_cast<std::uint32_t>(snap.st.st_mode & 07777);
  text.uid = static_cast<std::uint32_t>(snap.st.st_uid);
  text.gid = static_cast<std::uint32_t>(snap.st.st_gid);
  if (IsExtended(snap.access.get())) {
    if (!AclToText(snap.access.get(), text.acl)) {
      m_nError = errno;
      return std::string();
    }
    text.hasAcl = true;
  }
  if (HasEntries(snap.defaults.get())) {
    if (!AclToText(snap.defaults.get(), text.defaultAcl)) {
      m_nError = errno;
      return std::string();
    }
    text.hasDefaultAcl = true;
  }
  return sv_common::FormatPosixPermissionText(text);
}

bool CFilePermission::ApplyThrough(const oru::CFsHandle& handle, const std::string& descp) {
  // Everything is checked before the first change.
  sv_common::PosixPermissionText want;
  if (!sv_common::ParsePosixPermissionText(descp, want)) return false;
  AclPtr wantAccess, wantDefaults;
  if (want.hasAcl) {
    wantAccess = AclFromText(want.acl);
    if (!wantAccess) return false;
  }
  if (want.hasDefaultAcl) {
    wantDefaults = AclFromText(want.defaultAcl);
    if (!wantDefaults) return false;
  }
  Snapshot before;
  if (!TakeSnapshot(handle, before, m_nError)) return false;
  if (want.hasDefaultAcl && !S_ISDIR(before.st.st_mode)) {
    m_nError = ENOTDIR;
    return false;
  }
  m_nError =
      oru::RunOnSecurity(oru::FileSystem(), handle, oru::IFileSystem::Security::Change, [&](const oru::CFsHandle&) {
        return ChangeEntry(handle, before, static_cast<uid_t>(want.uid), static_cast<gid_t>(want.gid),
                           static_cast<mode_t>(want.mode), wantAccess, wantDefaults);
      });
  return m_nError == 0;
}

namespace {

// "u::rw-,g::r--" -> "u::rwx,g::r-x": the last field of each entry is its
// permissions, read first.
std::string SearchWhereRead(const std::string& entries) {
  std::string out = entries;
  std::string::size_type start = 0;
  while (start <= out.size()) {
    std::string::size_type end = out.find(',', start);
    if (end == std::string::npos) end = out.size();
    const std::string::size_type colon = out.rfind(':', end == 0 ? 0 : end - 1);
    if (colon != std::string::npos && colon >= start && end - colon == 4 && out[colon + 1] == 'r') {
      out[colon + 3] = 'x';
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string CFilePermission::ForDirectory(const std::string& descp) {
  sv_common::PosixPermissionText text;
  if (!sv_common::ParsePosixPermissionText(descp, text)) return descp;
  text.mode |= (text.mode & 0444u) >> 2;
  if (text.hasAcl) text.acl = SearchWhereRead(text.acl);
  return sv_common::FormatPosixPermissionText(text);
}

bool CFilePermission::OwnerOf(const std::string& descp, oru::FsUser& owner) {
  sv_common::PosixPermissionText parsed;
  if (!sv_common::ParsePosixPermissionText(descp, parsed)) return false;
  owner = oru::FsUser();
  owner.agent = parsed.uid == 0 || parsed.uid == ::geteuid();
  owner.uid = parsed.uid;
  owner.gid = parsed.gid;
  return true;
}
