#include "platform/oru/path_fence.h"

#include <atomic>
#include <mutex>

#include "platform/oru/path_text.h"
#include "platform/oru/sys_error.h"

namespace oru {

int CPathFence::DeniedCode() { return detail::ErrAccessDenied(); }

bool CPathFence::Refuses(const std::string& path) {
  if (Allows(path)) return false;
  detail::SetLastSystemError(DeniedCode());
  return true;
}

#if defined(SORVANE_FAULT_INJECTION)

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

}  // namespace

void CPathFence::Confine(const std::string& root) {
  const int saved = detail::LastSystemError();
  const std::string abs = detail::MakeAbsolute(root);
  detail::SetLastSystemError(saved);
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
  // Making the path absolute may ask the system for the current directory;
  // the caller's last error must survive the check.
  const int saved = detail::LastSystemError();
  const std::string abs = detail::MakeAbsolute(path);
  detail::SetLastSystemError(saved);
  FenceState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!g_confined.load()) return true;
  return detail::IsWithin(abs, state.root);
}

#else

void CPathFence::Confine(const std::string&) {}
void CPathFence::Lift() {}
bool CPathFence::Confined() { return false; }
bool CPathFence::Enabled() { return false; }
bool CPathFence::Allows(const std::string&) { return true; }

#endif

}  // namespace oru
