#include "support/path_fence.h"

#include <atomic>
#include <mutex>

#include "platform/oru/dir_com.h"
#include "platform/oru/file_info.h"
#include "support/hooked_file_system.h"
#include "support/sys_codes.h"

namespace oru {

namespace {

struct FenceState {
  std::mutex mutex;
  std::string root;
};

FenceState& State() {
  static FenceState* state = new FenceState;  // outlives static destructors
  return *state;
}

std::atomic<bool> g_confined{false};

// Making a path absolute may ask the system for the current directory; the
// caller's last error must survive the check.
class KeepLastError {
 public:
  KeepLastError() : m_saved(svtest::LastSystemError()) {}
  ~KeepLastError() { svtest::SetLastSystemError(m_saved); }
  KeepLastError(const KeepLastError&) = delete;
  KeepLastError& operator=(const KeepLastError&) = delete;

 private:
  int m_saved;
};

}  // namespace

int CPathFence::DeniedCode() { return svtest::kErrAccessDenied; }

bool CPathFence::Refuses(const std::string& path) {
  if (Allows(path)) return false;
  svtest::SetLastSystemError(DeniedCode());
  return true;
}

void CPathFence::Confine(const std::string& root) {
  svtest::EnsureHookedFileSystem();
  std::string abs;
  {
    KeepLastError keep;
    abs = CDirCom(root).absolutePath();
  }
  FenceState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.root = abs;
  g_confined.store(true, std::memory_order_release);
}

void CPathFence::Lift() {
  FenceState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  g_confined.store(false, std::memory_order_release);
  state.root.clear();
}

bool CPathFence::Confined() { return g_confined.load(std::memory_order_acquire); }
bool CPathFence::Enabled() { return true; }

bool CPathFence::Allows(const std::string& path) {
  if (!g_confined.load(std::memory_order_acquire) || path.empty()) return true;
  // The system reads the text only up to a NUL, the check would read all
  // of it: "/etc\0/../root/x" must not pass for a path inside the root.
  if (path.find('\0') != std::string::npos) return false;
  std::string root;
  {
    FenceState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!g_confined.load()) return true;
    root = state.root;
  }
  KeepLastError keep;
  return CFileInfo::IsWithin(path, root);
}

}  // namespace oru
