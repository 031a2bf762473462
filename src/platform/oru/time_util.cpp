#include "platform/oru/time_util.h"

#include <ctime>
#include <vector>

#include "platform/oru/env.h"

namespace oru {

CTimeUtil CTimeUtil::GetCurrentDataTime() { return CTimeUtil(Env().NowSeconds()); }

std::string CTimeUtil::ToString(const std::string& format) const {
  std::tm fields{};
  if (format.empty() || !LocalTime(m_tTime, fields)) return std::string();
  // strftime gives 0 both for "too small" and for an empty result; grow a
  // few times, then take it as empty.
  std::vector<char> buffer(format.size() * 4 + 64);
  for (int attempt = 0; attempt < 6; ++attempt) {
    const std::size_t n = std::strftime(buffer.data(), buffer.size(), format.c_str(), &fields);
    if (n > 0) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 4);
  }
  return std::string();
}

}  // namespace oru
