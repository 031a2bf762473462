// The real handle table, with another process holding the file: the release
// closes its handles in that process so the file can be deleted.
#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "files/file_handle_closer.h"
#include "platform/winops/handle_table.h"
#include "platform/winops/win_owners.h"
#include "support/temp_agent.h"

// Last: its macros would rename the interface's members declared above.
#include "platform/windows_api.h"

namespace svtest {
namespace {

std::string Backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string HolderExe() {
  char self[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string dir(self, n);
  return dir.substr(0, dir.find_last_of("\\/") + 1) + "hold_file.exe";
}

// hold_file.exe keeping PATH open `count` times, ended with the test.
class Holder {
 public:
  Holder(const std::string& path, const std::string& ready, const char* access, int count) : m_ready(ready) {
    std::string command = "\"" + HolderExe() + "\" \"" + path + "\" \"" + ready + "\" " + access + " " +
                          std::to_string(count);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
      CloseHandle(info.hThread);
      m_process = info.hProcess;
      m_pid = info.dwProcessId;
    }
  }
  ~Holder() {
    if (m_process == nullptr) return;
    TerminateProcess(m_process, 0);
    WaitForSingleObject(m_process, 10000);
    CloseHandle(m_process);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  // True once the holder says it has the file open.
  bool WaitReady() const {
    for (int i = 0; i < 400 && m_process != nullptr; ++i) {
      if (GetFileAttributesA(m_ready.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
      if (!Running()) return false;
      Sleep(50);
    }
    return false;
  }
  bool Running() const { return m_process != nullptr && WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT; }
  DWORD Pid() const { return m_pid; }

 private:
  std::string m_ready;
  HANDLE m_process = nullptr;
  DWORD m_pid = 0;
};

class HandleCloserProcess : public ::testing::Test {
 protected:
  HandleCloserProcess() : m_dir(MakeTempDir()), m_file(m_dir + "/held.txt") { WriteFileBytes(m_file, "held open"); }
  ~HandleCloserProcess() override { RemoveTree(m_dir); }

  std::string m_dir;
  std::string m_file;  // with '/' separators, as callers may pass it
};

TEST_F(HandleCloserProcess, ClosesTheHoldersHandlesSoTheFileCanBeDeleted) {
  Holder holder(Backslashed(m_file), Backslashed(m_dir + "/ready"), "read", 2);
  ASSERT_TRUE(holder.WaitReady());
  const std::string path = Backslashed(m_file);
  ASSERT_FALSE(DeleteFileA(path.c_str()));
  ASSERT_EQ(32u, GetLastError());

  EXPECT_TRUE(CFileHandleCloser().CloseFileHandles(m_file));

  EXPECT_TRUE(DeleteFileA(path.c_str())) << GetLastError();
  EXPECT_TRUE(holder.Running());
}

TEST_F(HandleCloserProcess, WriteOnlyHolderIsNotFoundAndKeepsTheFile) {
  Holder holder(Backslashed(m_file), Backslashed(m_dir + "/ready"), "write", 1);
  ASSERT_TRUE(holder.WaitReady());
  const std::string path = Backslashed(m_file);

  CFileHandleCloser().CloseFileHandles(m_file);

  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_EQ(32u, GetLastError());
  EXPECT_TRUE(PathExists(m_file));
}

// The table is read in this build's layout: its owner ids are real processes.
TEST_F(HandleCloserProcess, HandleTableNamesTheHolderAndThisProcess) {
  Holder holder(Backslashed(m_file), Backslashed(m_dir + "/ready"), "read", 1);
  ASSERT_TRUE(holder.WaitReady());

  winops::IWinOps& ops = winops::WinOps();
  std::size_t size = 8192;
  winops::VirtualBlock table;
  std::int32_t status = -1;
  for (int attempt = 0; attempt < 8 && status != 0; ++attempt) {
    table = winops::VirtualBlock(size);
    ASSERT_TRUE(table);
    std::uint32_t needed = 0;
    status = ops.NtQuerySystemInformation(winops::kSystemHandleInformation, table.Data(),
                                          static_cast<std::uint32_t>(size), &needed);
    size = std::max<std::size_t>(size * 2, needed + 4096);
  }
  ASSERT_EQ(0, status);

  const std::size_t count = winops::handle_table::EntryCount(table.Data(), table.Size());
  std::set<std::uint32_t> pids;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t pid = 0;
    winops::Handle value = 0;
    winops::handle_table::ReadEntry(table.Data(), i, pid, value);
    pids.insert(pid);
  }
  EXPECT_EQ(1u, pids.count(holder.Pid()));
  EXPECT_EQ(1u, pids.count(GetCurrentProcessId()));
  for (const std::uint32_t pid : pids) {
    // A protected process exists but refuses; a made-up id is an invalid parameter.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    EXPECT_TRUE(process != nullptr || GetLastError() == ERROR_ACCESS_DENIED) << "no process " << pid;
    if (process != nullptr) CloseHandle(process);
  }
}

}  // namespace
}  // namespace svtest
