/*
 * Reads the machine field of kernel32.dll before, during and after a CWinRedirect's life. A 32-bit
 * process on 64-bit Windows must see the x64 file while the guard lives and its own x86 one
 * otherwise.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/oru/file_com.h"
#include "platform/oru/win_redirect.h"
#include "platform/windows_api.h"

namespace {
// The machine field of a PE file's header: 0x14c for x86, 0x8664 for x64.
int PeMachine(const std::string& path) {
  oru::CFileCom f(path);
  if (!f.open(oru::FileComReadOnly)) return -1;
  unsigned char head[0x400];
  std::uint32_t done = 0;
  f.read(head, sizeof head, done);
  if (done < 0x40) return -1;
  const std::uint32_t pe = head[0x3c] | (head[0x3d] << 8);
  // The signature takes four bytes and the machine field two, so with all 0x400 bytes read pe may
  // be at most 0x3fa.
  if (pe + 6 > done) return -1;
  return head[pe + 4] | (head[pe + 5] << 8);
}
}  // namespace

TEST(WinRedirect, A32BitProcessSeesTheRealSystem32WhileItLives) {
  char sys[MAX_PATH];
  ASSERT_GT(GetWindowsDirectoryA(sys, MAX_PATH), 0u);
  const std::string kernel32 = std::string(sys) + "\\System32\\kernel32.dll";
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  const int ownMachine = sizeof(void*) == 8 ? 0x8664 : 0x14c;

  EXPECT_EQ(PeMachine(kernel32), ownMachine);
  // Set right before the guard, since the file calls above may change the last error too.
  SetLastError(1234);
  {
    oru::CWinRedirect guard;
    EXPECT_EQ(GetLastError(), 1234u);  // the guard leaves the caller's error alone
    EXPECT_EQ(PeMachine(kernel32), wow64 ? 0x8664 : ownMachine);
  }
  EXPECT_EQ(PeMachine(kernel32), ownMachine);
}
