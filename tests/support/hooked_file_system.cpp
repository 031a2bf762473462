#include "support/hooked_file_system.h"

#include <string>
#include <vector>

#include "platform/oru/fault_seam.h"
#include "platform/oru/file_system.h"
#include "platform/oru/path_fence.h"
#include "support/forwarding_env.h"

namespace svtest {

namespace {

using Op = oru::CFaultSeam::Op;

// 0, or the code the operation fails with: the fence first, as it refuses
// before anything is tried, then the armed fault.
int Hook(const std::string& path, Op op) {
  if (!path.empty() && oru::CPathFence::Refuses(path)) return oru::CPathFence::DeniedCode();
  if (oru::CFaultSeam::Check(op)) return oru::CFaultSeam::Code();
  return 0;
}

int Fence(const std::string& path) {
  return !path.empty() && oru::CPathFence::Refuses(path) ? oru::CPathFence::DeniedCode() : 0;
}

// A folder the walk has made counts as one mkdir: an armed fault fails the
// walk right after it, as a refused mkdir would.
class FaultingCreateHook : public oru::IFsCreateHook {
 public:
  explicit FaultingCreateHook(oru::IFsCreateHook* inner) : m_inner(inner) {}
  int OnCreated(const oru::CFsHandle& dir) override {
    if (const int err = Hook(dir.path(), oru::CFaultSeam::OpMkdir)) return err;
    return m_inner->OnCreated(dir);
  }

 private:
  oru::IFsCreateHook* m_inner;
};

class HookedFileSystem final : public ForwardingFileSystem {
 public:
  HookedFileSystem() : ForwardingFileSystem(oru::PlatformFileSystem()) {}

  int OpenDirectory(const std::string& path, oru::FsLinks links, oru::IFsCreateHook* create, oru::CFsHandle& dir,
                    std::string* where) override {
    dir.reset();
    if (const int err = Hook(path, oru::CFaultSeam::OpOpen)) return err;
    if (create == nullptr) return ForwardingFileSystem::OpenDirectory(path, links, nullptr, dir, where);
    FaultingCreateHook hook(create);
    return ForwardingFileSystem::OpenDirectory(path, links, &hook, dir, where);
  }
  int OpenFileAt(const oru::CFsHandle& dir, const std::string& name, Access access, oru::CFsHandle& file) override {
    file.reset();
    if (const int err = Hook(oru::JoinPath(dir.path(), name), oru::CFaultSeam::OpOpen)) return err;
    return ForwardingFileSystem::OpenFileAt(dir, name, access, file);
  }
  int CreateFileAt(const oru::CFsHandle& dir, const std::string& name, oru::CFsHandle& file) override {
    file.reset();
    if (const int err = Hook(oru::JoinPath(dir.path(), name), oru::CFaultSeam::OpOpen)) return err;
    return ForwardingFileSystem::CreateFileAt(dir, name, file);
  }
  int InfoAt(const oru::CFsHandle& dir, const std::string& name, oru::FsInfo& info) override {
    if (const int err = Fence(oru::JoinPath(dir.path(), name))) return err;
    return ForwardingFileSystem::InfoAt(dir, name, info);
  }
  int ListDir(const oru::CFsHandle& dir, std::vector<std::string>& names) override {
    names.clear();
    if (const int err = Fence(dir.path())) return err;
    return ForwardingFileSystem::ListDir(dir, names);
  }
  int ReadAt(const oru::CFsHandle& file, std::uint64_t offset, void* buffer, std::uint32_t want,
             std::uint32_t& got) override {
    got = 0;
    if (const int err = Hook(std::string(), oru::CFaultSeam::OpRead)) return err;
    return ForwardingFileSystem::ReadAt(file, offset, buffer, want, got);
  }
  int Write(const oru::CFsHandle& file, const void* buffer, std::uint32_t count) override {
    if (const int err = Hook(std::string(), oru::CFaultSeam::OpWrite)) return err;
    return ForwardingFileSystem::Write(file, buffer, count);
  }
  int Sync(const oru::CFsHandle& handle) override {
    if (const int err = Hook(std::string(), oru::CFaultSeam::OpFlush)) return err;
    return ForwardingFileSystem::Sync(handle);
  }
  int RenameAt(const oru::CFsHandle& fromDir, const std::string& from, const oru::CFsHandle& toDir,
               const std::string& to) override {
    if (const int err = Fence(oru::JoinPath(fromDir.path(), from))) return err;
    if (const int err = Hook(oru::JoinPath(toDir.path(), to), oru::CFaultSeam::OpRename)) return err;
    return ForwardingFileSystem::RenameAt(fromDir, from, toDir, to);
  }
  int RemoveAt(const oru::CFsHandle& dir, const std::string& name) override {
    if (const int err = Hook(oru::JoinPath(dir.path(), name), oru::CFaultSeam::OpRemove)) return err;
    return ForwardingFileSystem::RemoveAt(dir, name);
  }
  int RemoveOpenedFile(const oru::CFsHandle& dir, const std::string& name, const oru::CFsHandle& file,
                       const oru::FsInfo& seen) override {
    if (const int err = Hook(oru::JoinPath(dir.path(), name), oru::CFaultSeam::OpRemove)) return err;
    return ForwardingFileSystem::RemoveOpenedFile(dir, name, file, seen);
  }
  int ClearBlockingAttributes(const oru::CFsHandle& file, bool& cleared) override {
    cleared = false;
    if (const int err = Hook(file.path(), oru::CFaultSeam::OpPermission)) return err;
    return ForwardingFileSystem::ClearBlockingAttributes(file, cleared);
  }
  int SetPermissionWord(const oru::CFsHandle& file, std::uint32_t word) override {
    if (const int err = Hook(file.path(), oru::CFaultSeam::OpPermission)) return err;
    return ForwardingFileSystem::SetPermissionWord(file, word);
  }
  int MakePrivate(const oru::CFsHandle& dir) override {
    if (const int err = Hook(dir.path(), oru::CFaultSeam::OpPermission)) return err;
    return ForwardingFileSystem::MakePrivate(dir);
  }
};

}  // namespace

void InstallHookedFileSystem() {
#if defined(SORVANE_FAULT_INJECTION)
  static HookedFileSystem hooked;
  oru::SetFileSystemForTesting(&hooked);
#endif
}

}  // namespace svtest
