#include "platform/oru/tool_util.h"

#include <chrono>
#include <thread>

#include "platform/oru/path_text.h"

namespace oru {

void CToolUtil::msleep(unsigned milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void CToolUtil::sleep(unsigned seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); }

std::string CToolUtil::GetFileDirPath(const std::string& path) { return detail::DirPart(path); }

}  // namespace oru
