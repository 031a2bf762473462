// Sets the process's time zone (the TZ variable) while it lives, so that
// local-time arithmetic is the same on every machine.
#pragma once

#include <string>

namespace svtest {

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& tz);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  bool m_hadOld;
  std::string m_old;
};

}  // namespace svtest
