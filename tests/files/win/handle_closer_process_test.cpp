// The real handle table, with another process holding the file: the release
// closes its handles in that process so the file can be deleted.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "files/file_handle_closer.h"
#include "files/win/holder_process.h"
#include "platform/winops/handle_table.h"
#include "platform/winops/win_owners.h"
#include "support/temp_agent.h"

// Last: its macros would rename the interface's members declared above.
#include "platform/windows_api.h"

namespace svtest {
namespace {

class HandleCloserProcess : public ::testing::Test {
 protected:
  HandleCloserProcess() : m_dir(MakeTempDir()), m_file(m_dir + "/held.txt") { WriteFileBytes(m_file, "held open"); }
  ~HandleCloserProcess() override { RemoveTree(m_dir); }

  std::string m_dir;
  std::string m_file;  // with '/' separators, as callers may pass it
};

TEST_F(HandleCloserProcess, ClosesTheHoldersHandlesSoTheFileCanBeDeleted) {
  HolderProcess holder(Backslashed(m_file), Backslashed(m_dir + "/ready"), "read", 2);
  ASSERT_TRUE(holder.WaitReady());
  const std::string path = Backslashed(m_file);
  ASSERT_FALSE(DeleteFileA(path.c_str()));
  ASSERT_EQ(32u, GetLastError());

  EXPECT_TRUE(CFileHandleCloser().CloseFileHandles(m_file));

  EXPECT_TRUE(DeleteFileA(path.c_str())) << GetLastError();
  EXPECT_TRUE(holder.Running());
}

TEST_F(HandleCloserProcess, WriteOnlyHolderIsNotFoundAndKeepsTheFile) {
  HolderProcess holder(Backslashed(m_file), Backslashed(m_dir + "/ready"), "write", 1);
  ASSERT_TRUE(holder.WaitReady());
  const std::string path = Backslashed(m_file);

  CFileHandleCloser().CloseFileHandles(m_file);

  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_EQ(32u, GetLastError());
  EXPECT_TRUE(PathExists(m_file));
}

// The table is read in this build's layout: its owner ids are real processes.
TEST_F(HandleCloserProcess, HandleTableNamesTheHolderAndThisProcess) {
  HolderProcess holder(Backslashed(m_file), Backslashed(m_dir + "/ready"), "read", 1);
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
