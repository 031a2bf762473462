#include "support/path_fence.h"

#include "platform/oru/dir_com.h"
#include "platform/oru/file_info.h"
#include "support/sys_codes.h"

namespace svtest {

namespace {

// Making a path absolute may ask the system for the current directory; the
// caller's last error must survive the check.
class KeepLastError {
 public:
  KeepLastError() : m_saved(LastSystemError()) {}
  ~KeepLastError() { SetLastSystemError(m_saved); }
  KeepLastError(const KeepLastError&) = delete;
  KeepLastError& operator=(const KeepLastError&) = delete;

 private:
  int m_saved;
};

std::string Absolute(const std::string& root) {
  KeepLastError keep;
  return oru::CDirCom(root).absolutePath();
}

}  // namespace

int PathFence::DeniedCode() { return kErrAccessDenied; }

PathFence::PathFence(const std::string& root, TestEnv& env)
    : m_env(env), m_root(Absolute(root)), m_before(env.AttachFence(this)) {}

PathFence::~PathFence() { m_env.DetachFence(this, m_before); }

bool PathFence::Allows(const std::string& path) const {
  if (path.empty()) return true;
  // The system reads the text only up to a NUL, the check would read all
  // of it: "/etc\0/../root/x" must not pass for a path inside the root.
  if (path.find('\0') != std::string::npos) return false;
  KeepLastError keep;
  return oru::CFileInfo::IsWithin(path, m_root);
}

}  // namespace svtest
