/*
 * Keeps the handles of a folder's parents in one mutex-guarded table, keyed by the folder's own
 * native handle. PinChain stores them; CFsHandle's reset and release take them out and close them,
 * leaving the thread's last error as it was.
 */
#include "platform/oru/folder_chain_win.h"

#include <mutex>
#include <unordered_map>

#include "platform/oru/file_system.h"
#include "platform/oru/win_handle_win.h"

namespace oru {

namespace winfs {

namespace {

class Pins {
 public:
  void Add(HANDLE last, std::vector<HANDLE> chain) {
    if (chain.empty()) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_chains[Native(last)] = std::move(chain);
  }
  void Release(std::intptr_t last) {
    // Swapped out under the lock but closed after it, so other threads don't wait on CloseHandle.
    std::vector<HANDLE> chain;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      auto it = m_chains.find(last);
      if (it == m_chains.end()) return;
      chain.swap(it->second);
      m_chains.erase(it);
    }
    for (HANDLE h : chain) CloseHandle(h);
  }

 private:
  std::mutex m_mutex;
  std::unordered_map<std::intptr_t, std::vector<HANDLE>> m_chains;
};

// Never destroyed: handles may still close while statics go.
Pins& ThePins() {
  static Pins* pins = new Pins;
  return *pins;
}

}  // namespace

void PinChain(HANDLE last, std::vector<HANDLE> chain) { ThePins().Add(last, std::move(chain)); }

void ReleaseChain(std::intptr_t last) { ThePins().Release(last); }

}  // namespace winfs

void CFsHandle::reset() {
  if (m_native == kNone) return;
  if (m_owned) {
    const DWORD saved = GetLastError();
    // The chain goes first: once the handle is closed, Windows may reuse its value, and another
    // chain could be pinned under that key.
    winfs::ReleaseChain(m_native);
    CloseHandle(winfs::H(m_native));
    SetLastError(saved);
  }
  m_native = kNone;
  m_owned = true;
}

// The caller gets the bare handle, still open, but the folders above it are no longer held.
std::intptr_t CFsHandle::release() {
  const std::intptr_t native = m_native;
  if (native != kNone && m_owned) {
    const DWORD saved = GetLastError();
    winfs::ReleaseChain(native);
    SetLastError(saved);
  }
  m_native = kNone;
  m_owned = true;
  return native;
}

}  // namespace oru
