#include "platform/common/file_permission.h"

#include "platform/windows_api.h"

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <vector>

#include "platform/common/file_permission_text.h"
#include "platform/oru/fault_seam.h"
#include "platform/oru/path_fence.h"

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

// The API takes non-const text it does not change.
std::vector<char> MutableText(const std::string& text) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  return buffer;
}

}  // namespace

CFilePermission::CFilePermission() : m_nError(0) {}
CFilePermission::~CFilePermission() {}

std::string CFilePermission::GetFilePermissionDescp(const std::string& path) {
  m_nError = 0;
  if (oru::CPathFence::Refuses(path)) {
    m_nError = oru::CPathFence::DeniedCode();
    return std::string();
  }
  PSECURITY_DESCRIPTOR raw = nullptr;
  const DWORD rc = GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, kReadInfo, nullptr,
                                         nullptr, nullptr, nullptr, &raw);
  LocalPtr descriptor(raw);
  if (rc != ERROR_SUCCESS) {
    m_nError = static_cast<int>(rc);
    return std::string();
  }

  LPSTR rawText = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor.get(), SDDL_REVISION_1,
                                                            kReadInfo, &rawText, nullptr)) {
    m_nError = static_cast<int>(GetLastError());
    return std::string();
  }
  LocalPtr text(rawText);
  return std::string(rawText);
}

bool CFilePermission::RecoverFilePermission(const std::string& path, const std::string& descp) {
  m_nError = 0;
  if (descp.empty()) return true;
  if (oru::CPathFence::Refuses(path)) {
    m_nError = oru::CPathFence::DeniedCode();
    return false;
  }
  // The Linux form would not convert anyway; refuse it by name.
  if (sv_common::LooksLikePosixPermissionText(descp)) return false;

  PSECURITY_DESCRIPTOR raw = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(descp.c_str(), SDDL_REVISION_1, &raw,
                                                            nullptr)) {
    return false;
  }
  LocalPtr descriptor(raw);

  PSID owner = nullptr, group = nullptr;
  PACL dacl = nullptr;
  BOOL defaulted = FALSE, daclPresent = FALSE;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorOwner(raw, &owner, &defaulted) ||
      !GetSecurityDescriptorGroup(raw, &group, &defaulted) ||
      !GetSecurityDescriptorDacl(raw, &daclPresent, &dacl, &defaulted) ||
      !GetSecurityDescriptorControl(raw, &control, &revision)) {
    return false;
  }

  // Only what the text names.
  SECURITY_INFORMATION info = 0;
  if (owner != nullptr) info |= OWNER_SECURITY_INFORMATION;
  if (group != nullptr) info |= GROUP_SECURITY_INFORMATION;
  if (daclPresent) {
    info |= DACL_SECURITY_INFORMATION;
    info |= (control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                : UNPROTECTED_DACL_SECURITY_INFORMATION;
  }
  if (info == 0) return true;

  if (oru::CFaultSeam::Check(oru::CFaultSeam::OpPermission)) {
    m_nError = static_cast<int>(GetLastError());
    return false;
  }

  std::vector<char> name = MutableText(path);
  const DWORD rc =
      SetNamedSecurityInfoA(name.data(), SE_FILE_OBJECT, info, owner, group, dacl, nullptr);
  if (rc != ERROR_SUCCESS) {
    m_nError = static_cast<int>(rc);
    return false;
  }
  return true;
}

// Windows rights read the same on files and directories.
std::string CFilePermission::ForDirectory(const std::string& descp) { return descp; }
