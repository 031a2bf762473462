/*
 * Starts hold_file.exe with the path, ready file, access and count as its arguments, and ends it
 * in the destructor. A failed start is not reported by the constructor: m_process stays null, and
 * WaitReady and Running then return false. Call WaitReady before relying on the file being held.
 */
#include "files/win/holder_process.h"

#include <algorithm>

#include "platform/windows_api.h"

namespace svtest {
namespace {

std::string HolderExe() {
  char self[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  const std::string exe(self, n);
  // Without a separator find_last_of gives npos, and npos + 1 is 0, leaving the bare name.
  return exe.substr(0, exe.find_last_of("\\/") + 1) + "hold_file.exe";
}

}  // namespace

HolderProcess::HolderProcess(const std::string& path, const std::string& ready, const char* access, int count)
    : m_ready(ready) {
  std::string command =
      "\"" + HolderExe() + "\" \"" + path + "\" \"" + ready + "\" " + access + " " + std::to_string(count);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    CloseHandle(info.hThread);
    m_process = info.hProcess;
    m_pid = info.dwProcessId;
  }
}

HolderProcess::~HolderProcess() {
  if (m_process == nullptr) return;
  TerminateProcess(m_process, 0);
  // Termination is asynchronous; the file stays held until the process has really ended.
  WaitForSingleObject(m_process, 10000);
  CloseHandle(m_process);
}

bool HolderProcess::WaitReady() const {
  // At most 400 waits of 50 ms, about 20 seconds.
  for (int i = 0; i < 400 && m_process != nullptr; ++i) {
    if (GetFileAttributesA(m_ready.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    if (!Running()) return false;
    Sleep(50);
  }
  return false;
}

bool HolderProcess::Running() const {
  return m_process != nullptr && WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT;
}

std::string Backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

}  // namespace svtest
