// A file below a path far past MAX_PATH (260) is quarantined and restored
// like any other: the store reaches it in the long form. The fixture's
// folders and files are made and read with the plain Win32 calls in that
// form, not through the code under test.
#include "platform/windows_api.h"

#include <string>

#include "store/store_fixture.h"

namespace svtest {
namespace {

std::wstring Long(const std::string& path) {
  std::wstring wide(path.begin(), path.end());  // the fixture's paths are ASCII
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return L"\\\\?\\" + wide;
}

bool MakeFolder(const std::string& path) { return CreateDirectoryW(Long(path).c_str(), nullptr) != FALSE; }

bool WriteLong(const std::string& path, const std::string& bytes) {
  HANDLE h = CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  const bool ok =
      WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) != FALSE && done == bytes.size();
  CloseHandle(h);
  return ok;
}

// Empty when the file cannot be opened; `found` tells an empty file apart.
std::string ReadLong(const std::string& path, bool& found) {
  HANDLE h = CreateFileW(Long(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  found = h != INVALID_HANDLE_VALUE;
  if (!found) return std::string();
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(h);
  return bytes;
}

using LongPathTest = StoreTest;

TEST_F(LongPathTest, AFileBelowAPathPastMaxPathIsQuarantinedAndRestored) {
  // About 1,000 characters: Wine keeps the files under Unix paths, which
  // end at PATH_MAX, so a longer one cannot be made here at all.
  std::string dir = Absolute(m_agent.Path("www"));
  ASSERT_TRUE(MakeFolder(dir) || GetLastError() == ERROR_ALREADY_EXISTS);
  for (int i = 0; dir.size() < 1000; ++i) {
    dir += "\\" + std::string(100, 'd') + std::to_string(i);
    ASSERT_TRUE(MakeFolder(dir)) << GetLastError();
  }
  const std::string path = dir + "\\shell.php";
  const std::string bytes = Pattern(20000, 81);
  ASSERT_TRUE(WriteLong(path, bytes));

  std::string err;
  ASSERT_TRUE(m_store->DoQuaraFile("", path, Md5Hex(bytes), err)) << err;
  bool found = true;
  ReadLong(path, found);
  EXPECT_FALSE(found);
  ASSERT_EQ(1u, Records().size());
  EXPECT_EQ(Absolute(path), Records()[0].srcpath);

  ASSERT_EQ(emRetSuccess, m_store->DoRestoreFile("", path, Md5Hex(bytes), err)) << err;
  EXPECT_EQ(bytes, ReadLong(path, found));
  EXPECT_TRUE(found);
  EXPECT_TRUE(Records().empty());
}

}  // namespace
}  // namespace svtest
