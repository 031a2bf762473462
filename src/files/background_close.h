// Closes handles on a thread of its own. A removed file is freed by the
// file system at its last close (on Linux, its blocks and its inode, a
// journalled change of about 0.1 ms a file), which the next group of work
// need not wait for. One batch at a time: a new batch, Wait and the
// destructor first wait for the one before.
#pragma once

#include <thread>
#include <vector>

#include "platform/oru/file_system.h"

namespace sv_files {

class BackgroundClose {
 public:
  BackgroundClose() = default;
  ~BackgroundClose();
  BackgroundClose(const BackgroundClose&) = delete;
  BackgroundClose& operator=(const BackgroundClose&) = delete;

  // Closes them on the thread, or here when no thread can be started.
  void Close(std::vector<oru::CFsHandle> handles);
  // The handles of files just removed: on the thread where their names are
  // already gone and they are enough to pay for a thread; here otherwise,
  // where the last close may be the removal itself.
  void CloseRemoved(std::vector<oru::CFsHandle> handles);
  // Returns once every handle given is closed.
  void Wait();

 private:
  std::thread m_thread;
};

}  // namespace sv_files
