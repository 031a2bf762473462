#include "platform/oru/tool_util.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/oru/path_text.h"

namespace oru {

namespace {
std::atomic<bool> g_skipSleep{false};
}  // namespace

void CToolUtil::msleep(unsigned milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void CToolUtil::sleep(unsigned seconds) {
  if (g_skipSleep.load()) return;
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

void CToolUtil::SkipSleepForTesting(bool skip) { g_skipSleep.store(skip); }

std::string CToolUtil::GetFileDirPath(const std::string& path) { return detail::DirPart(path); }

}  // namespace oru
