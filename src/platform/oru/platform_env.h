// Private to oruUtil: the platform's Env in three parts, one per file. The
// clock and sleep are the same everywhere (env.cpp); the calls by name
// (file_system_path_*.cpp) and the descriptor-relative calls
// (file_system_*.cpp, whose final class PlatformEnv() returns) are each
// platform's own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/oru/env.h"

namespace oru::detail {

class SystemClockEnv : public IEnv {
 public:
  std::int64_t NowSeconds() override;
  void SleepMilliseconds(std::uint64_t milliseconds) override;
};

class PathFileSystem : public SystemClockEnv {
 public:
  int OpenPath(const std::string& path, PathAccess access, CFsHandle& file) override;
  int OpenEntry(const std::string& path, CFsHandle& entry) override;
  int InfoOfPath(const std::string& path, bool followLink, FsInfo& info) override;
  int ListPath(const std::string& path, std::vector<std::string>& names) override;
  int MakeDirectory(const std::string& path, bool privateToOwner) override;
  int RemovePath(const std::string& path) override;
  int RenamePath(const std::string& from, const std::string& to) override;
  int SyncParentOf(const std::string& path) override;
  int SetPermissionWordOfPath(const std::string& path, std::uint32_t word) override;
  int AttributesOfPath(const std::string& path, std::uint32_t& attributes) override;
  int SetAttributesOfPath(const std::string& path, std::uint32_t attributes) override;
};

}  // namespace oru::detail
