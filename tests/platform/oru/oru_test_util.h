// Small helpers shared by the oru tests: platform facts the expectations
// depend on, the thread's last error as the library leaves it (defined in
// posix/ and win/), a scratch-directory fixture and test data.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "support/temp_agent.h"

namespace orutest {

bool IsWindows();
int ErrNotFound();      // ERROR_FILE_NOT_FOUND / ENOENT
int ErrEndOfFile();     // ERROR_HANDLE_EOF / ENODATA
int ErrAccessDenied();  // ERROR_ACCESS_DENIED / EACCES
int LastError();        // GetLastError / errno
void SetLastErrorTo(int code);
// Makes `link` a link to the folder `target` (native paths); false when
// this system cannot make one here.
bool MakeFolderLink(const std::string& target, const std::string& link);
// Removes such a link itself (a scratch folder's removal need not know one).
bool RemoveFolderLink(const std::string& link);

// The library's absolute paths use the platform separator; fixtures are
// written with '/'.
inline std::string Native(std::string path) {
  if (IsWindows()) {
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
  }
  return path;
}

// A fresh empty directory for each test, removed after it. Fixtures that
// skip in SetUp before calling ScratchDir::SetUp leave no directory behind.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = svtest::MakeTempDir(); }
  void TearDown() override {
    if (!m_dir.empty()) svtest::RemoveTree(m_dir);
  }
  std::string At(const std::string& rel) const { return m_dir + "/" + rel; }
  std::string m_dir;
};

// `n` pseudo-random bytes, the same for the same seed.
inline std::string RandomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

}  // namespace orutest
