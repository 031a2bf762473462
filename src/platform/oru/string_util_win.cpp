#include "platform/windows_api.h"

#include <climits>

#include "platform/oru/string_util.h"

namespace oru {

// Narrow texts are in the system code page, as the A functions take them.
std::wstring CStringUtil::s2ws(const std::string& text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return std::wstring();
  const int inLen = static_cast<int>(text.size());
  const int outLen = MultiByteToWideChar(CP_ACP, 0, text.data(), inLen, nullptr, 0);
  if (outLen <= 0) return std::wstring();
  std::wstring out(static_cast<std::size_t>(outLen), L'\0');
  const int written = MultiByteToWideChar(CP_ACP, 0, text.data(), inLen, &out[0], outLen);
  if (written <= 0) return std::wstring();
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace oru
