#include "platform/common/file_permission.h"

#include "platform/windows_api.h"

#include <aclapi.h>
#include <sddl.h>

#include <functional>
#include <memory>

#include "platform/common/file_permission_text.h"
#include "platform/oru/file_system.h"
#include "platform/oru/file_system_win_util.h"
#include "platform/oru/folder_changers.h"
#include "platform/oru/fs_identity.h"

namespace {

// Owner of what the security API hands out with LocalAlloc.
struct LocalFreeDeleter {
  void operator()(void* p) const {
    if (p != nullptr) LocalFree(p);
  }
};
using LocalPtr = std::unique_ptr<void, LocalFreeDeleter>;

const SECURITY_INFORMATION kReadInfo =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

HANDLE H(const oru::CFsHandle& handle) { return reinterpret_cast<HANDLE>(handle.native()); }

// Reads the descriptor with `read` (0 or a Windows error) and gives its
// SDDL text; empty with `err` set on failure.
std::string Describe(const std::function<DWORD(PSECURITY_DESCRIPTOR*)>& read, int& err) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  const DWORD rc = read(&raw);
  LocalPtr descriptor(raw);
  if (rc != ERROR_SUCCESS) {
    err = static_cast<int>(rc);
    return std::string();
  }
  LPSTR rawText = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor.get(), SDDL_REVISION_1, kReadInfo, &rawText,
                                                            nullptr)) {
    err = static_cast<int>(GetLastError());
    return std::string();
  }
  LocalPtr text(rawText);
  return std::string(rawText);
}

// A description taken apart for applying: only what the text names.
struct Parsed {
  LocalPtr descriptor;
  PSID owner = nullptr;
  PSID group = nullptr;
  PACL dacl = nullptr;
  SECURITY_INFORMATION info = 0;
};

bool Parse(const std::string& descp, Parsed& out) {
  // The Linux form would not convert anyway; refuse it by name.
  if (sv_common::LooksLikePosixPermissionText(descp)) return false;
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(descp.c_str(), SDDL_REVISION_1, &raw, nullptr)) {
    return false;
  }
  out.descriptor.reset(raw);
  BOOL defaulted = FALSE, daclPresent = FALSE;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorOwner(raw, &out.owner, &defaulted) ||
      !GetSecurityDescriptorGroup(raw, &out.group, &defaulted) ||
      !GetSecurityDescriptorDacl(raw, &daclPresent, &out.dacl, &defaulted) ||
      !GetSecurityDescriptorControl(raw, &control, &revision)) {
    return false;
  }
  if (out.owner != nullptr) out.info |= OWNER_SECURITY_INFORMATION;
  if (out.group != nullptr) out.info |= GROUP_SECURITY_INFORMATION;
  if (daclPresent) {
    out.info |= DACL_SECURITY_INFORMATION;
    out.info |= (control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                   : UNPROTECTED_DACL_SECURITY_INFORMATION;
  }
  return true;
}

// The seam's handles carry READ_CONTROL (most do) but not WRITE_DAC or
// WRITE_OWNER (only files it creates do): a call the handle has no right
// to is made again on a second handle of the same entry with the rights
// it needs.
DWORD OnHandle(const oru::CFsHandle& handle, DWORD rights, const std::function<DWORD(HANDLE)>& call) {
  DWORD rc = call(H(handle));
  if (rc != ERROR_ACCESS_DENIED) return rc;
  oru::CFsHandle wider;
  if (const int reopened = oru::ReopenWithAccess(handle, rights, wider)) return static_cast<DWORD>(reopened);
  return call(H(wider));
}

// Sets what `parsed` names on the opened entry, as the seam's one
// permission change; one call sets owner, group and DACL together.
int Apply(const oru::CFsHandle& handle, const Parsed& parsed) {
  return oru::RunOnSecurity(
      oru::FileSystem(), handle, oru::IFileSystem::Security::Change, [&](const oru::CFsHandle& entry) {
        return static_cast<int>(OnHandle(entry, READ_CONTROL | WRITE_DAC | WRITE_OWNER, [&](HANDLE h) {
          return SetSecurityInfo(h, SE_FILE_OBJECT, parsed.info, parsed.owner, parsed.group, parsed.dacl, nullptr);
        }));
      });
}

}  // namespace

CFilePermission::CFilePermission() : m_nError(0) {}
CFilePermission::~CFilePermission() {}

std::string CFilePermission::GetFilePermissionDescp(const std::string& path) {
  m_nError = 0;
  oru::CFsHandle handle;
  if ((m_nError = oru::FileSystem().OpenEntry(path, handle)) != 0) return std::string();
  return GetFilePermissionDescp(handle);
}

std::string CFilePermission::GetFilePermissionDescp(const oru::CFsHandle& handle) {
  m_nError = 0;
  if (!handle.valid()) {
    m_nError = ERROR_INVALID_HANDLE;
    return std::string();
  }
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

std::string CFilePermission::DescribeThrough(const oru::CFsHandle& handle) {
  return Describe(
      [&](PSECURITY_DESCRIPTOR* sd) {
        return OnHandle(handle, READ_CONTROL, [&](HANDLE h) {
          return GetSecurityInfo(h, SE_FILE_OBJECT, kReadInfo, nullptr, nullptr, nullptr, nullptr, sd);
        });
      },
      m_nError);
}

bool CFilePermission::RecoverFilePermission(const std::string& path, const std::string& descp) {
  m_nError = 0;
  if (descp.empty()) return true;
  // The text is refused before the entry is even looked up.
  Parsed parsed;
  if (!Parse(descp, parsed)) return false;
  if (parsed.info == 0) return true;
  oru::CFsHandle handle;
  if ((m_nError = oru::FileSystem().OpenEntry(path, handle)) != 0) return false;
  m_nError = Apply(handle, parsed);
  return m_nError == 0;
}

bool CFilePermission::RecoverFilePermission(const oru::CFsHandle& handle, const std::string& descp) {
  m_nError = 0;
  if (descp.empty()) return true;
  if (!handle.valid()) {
    m_nError = ERROR_INVALID_HANDLE;
    return false;
  }
  return ApplyThrough(handle, descp);
}

bool CFilePermission::ApplyThrough(const oru::CFsHandle& handle, const std::string& descp) {
  Parsed parsed;
  if (!Parse(descp, parsed)) return false;
  if (parsed.info == 0) return true;
  m_nError = Apply(handle, parsed);
  return m_nError == 0;
}

// Windows rights read the same on files and directories.
std::string CFilePermission::ForDirectory(const std::string& descp) { return descp; }

bool CFilePermission::OwnerOf(const std::string& descp, oru::FsUser& owner) {
  // "O:<sid>G:..." with the owner first, as the descriptions are written.
  if (descp.compare(0, 2, "O:") != 0) return false;
  const std::string::size_type end = descp.find_first_of(":", 2);
  std::string sid = descp.substr(2, end == std::string::npos ? std::string::npos : end - 3);
  if (sid.empty()) return false;
  owner = oru::FsUser();
  owner.sid = sid;
  owner.agent = oru::IsSystemSid(sid) || sid == "SY" || sid == "BA";
  return true;
}
