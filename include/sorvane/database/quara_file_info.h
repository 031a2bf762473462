#pragma once

#include <cstdint>
#include <string>

// One quarantine record as read for restore by time.
struct QUARA_FILE_INFO {
  std::int64_t rowid = 0;
  std::string quaratine_time;
  std::string checksum;
  std::string srcpath;
  std::string quar_file;
  int quara_type = 0;
};
