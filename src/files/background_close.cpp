#include "files/background_close.h"

#include <system_error>
#include <utility>

namespace sv_files {

namespace {
// Fewer than this close at once: a thread costs more than a few closes.
const std::size_t kThreadFrom = 16;
}  // namespace

BackgroundClose::~BackgroundClose() { Wait(); }

void BackgroundClose::Close(std::vector<oru::CFsHandle> handles) {
  Wait();
  if (handles.empty()) return;
  try {
    m_thread = std::thread([closing = std::move(handles)]() mutable { closing.clear(); });
  } catch (const std::system_error&) {
    // No thread: whatever is left of them closes here, on leaving.
  }
}

void BackgroundClose::CloseRemoved(std::vector<oru::CFsHandle> handles) {
  if (handles.size() < kThreadFrom || !oru::FileSystem().NameGoneBeforeClose()) {
    handles.clear();
    return Close({});
  }
  Close(std::move(handles));
}

void BackgroundClose::Wait() {
  if (m_thread.joinable()) m_thread.join();
}

}  // namespace sv_files
