// Another process that keeps a file open: hold_file.exe, built beside the
// tests, started with a path and ended with the object.
#pragma once

#include <cstdint>
#include <string>

namespace svtest {

class HolderProcess {
 public:
  // Opens `path` `count` times without delete sharing, with "read" or
  // "write" access, then writes the file `ready`.
  HolderProcess(const std::string& path, const std::string& ready, const char* access = "read", int count = 1);
  ~HolderProcess();
  HolderProcess(const HolderProcess&) = delete;
  HolderProcess& operator=(const HolderProcess&) = delete;

  // True once the holder says it has the file open; false when it ended or
  // never started.
  bool WaitReady() const;
  bool Running() const;
  std::uint32_t Pid() const { return m_pid; }

 private:
  std::string m_ready;
  void* m_process = nullptr;  // a HANDLE: <windows.h> and its macros stay out of here
  std::uint32_t m_pid = 0;
};

// The path with '\' for '/', as Win32 callers write it.
std::string Backslashed(std::string path);

}  // namespace svtest
