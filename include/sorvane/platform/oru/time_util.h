#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/export.h"

namespace oru {

class ORU_API CTimeUtil {
 public:
  CTimeUtil() : m_tTime(0) {}
  explicit CTimeUtil(std::int64_t seconds) : m_tTime(seconds) {}

  // Now, as the Env's clock tells it (env.h).
  static CTimeUtil GetCurrentDataTime();
  std::int64_t ToTime_t() const { return m_tTime; }
  // strftime fields in local time, such as "%Y-%m-%d %H:%M:%S".
  std::string ToString(const std::string& format) const;

  // The C library's 64-bit local-time conversion and its inverse (mktime:
  // fields out of range are carried, daylight saving applied).
  static bool LocalTime(std::int64_t seconds, std::tm& out);
  static std::int64_t MakeTime(std::tm& fields);

 private:
  std::int64_t m_tTime;
};

class ORU_API CThreadUtil {
 public:
  static std::uint64_t GetCurrentThreadId();
};

}  // namespace oru
