// Local time for tests: a fixed time zone while a test runs, and wall-clock
// times of that zone as the seconds the code under test works in.
#pragma once

#include <cstdint>
#include <string>

namespace svtest {

// Sets the process's time zone (the TZ variable) while it lives, so that
// local-time arithmetic is the same on every machine.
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

// Seconds since 1970 of a wall-clock time in the current zone (month 1 is
// January).
std::int64_t LocalSeconds(int year, int month, int day, int hour, int minute, int second);
// The same for a "%Y-%m-%d %H:%M:%S" text; a text of another form fails the
// test.
std::int64_t LocalSeconds(const std::string& text);

}  // namespace svtest
