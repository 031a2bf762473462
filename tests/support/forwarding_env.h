// A file-system seam that hands every operation to another one: the base
// of the tests' wrappers, which override only what they change.
#pragma once

#include <string>
#include <vector>

#include "platform/oru/file_system.h"

namespace svtest {

class ForwardingFileSystem : public oru::IFileSystem {
 public:
  explicit ForwardingFileSystem(oru::IFileSystem& inner) : m_inner(inner) {}

  int OpenDirectory(const std::string& path, oru::FsLinks links, oru::IFsCreateHook* create, oru::CFsHandle& dir,
                    std::string* where) override {
    return m_inner.OpenDirectory(path, links, create, dir, where);
  }
  int OpenFileAt(const oru::CFsHandle& dir, const std::string& name, Access access, oru::CFsHandle& file) override {
    return m_inner.OpenFileAt(dir, name, access, file);
  }
  int CreateFileAt(const oru::CFsHandle& dir, const std::string& name, oru::CFsHandle& file) override {
    return m_inner.CreateFileAt(dir, name, file);
  }
  int InfoOf(const oru::CFsHandle& handle, oru::FsInfo& info) override { return m_inner.InfoOf(handle, info); }
  int InfoAt(const oru::CFsHandle& dir, const std::string& name, oru::FsInfo& info) override {
    return m_inner.InfoAt(dir, name, info);
  }
  int ListDir(const oru::CFsHandle& dir, std::vector<std::string>& names) override {
    return m_inner.ListDir(dir, names);
  }
  int ReadAt(const oru::CFsHandle& file, std::uint64_t offset, void* buffer, std::uint32_t want,
             std::uint32_t& got) override {
    return m_inner.ReadAt(file, offset, buffer, want, got);
  }
  int Write(const oru::CFsHandle& file, const void* buffer, std::uint32_t count) override {
    return m_inner.Write(file, buffer, count);
  }
  int Sync(const oru::CFsHandle& handle) override { return m_inner.Sync(handle); }
  void StartWriteback(const oru::CFsHandle& file) override { m_inner.StartWriteback(file); }
  int RenameAt(const oru::CFsHandle& fromDir, const std::string& from, const oru::CFsHandle& toDir,
               const std::string& to) override {
    return m_inner.RenameAt(fromDir, from, toDir, to);
  }
  int RemoveAt(const oru::CFsHandle& dir, const std::string& name) override { return m_inner.RemoveAt(dir, name); }
  int RemoveOpenedFile(const oru::CFsHandle& dir, const std::string& name, const oru::CFsHandle& file,
                       const oru::FsInfo& seen) override {
    return m_inner.RemoveOpenedFile(dir, name, file, seen);
  }
  int ClearBlockingAttributes(const oru::CFsHandle& file, bool& cleared) override {
    return m_inner.ClearBlockingAttributes(file, cleared);
  }
  int SetPermissionWord(const oru::CFsHandle& file, std::uint32_t word) override {
    return m_inner.SetPermissionWord(file, word);
  }
  int MakePrivate(const oru::CFsHandle& dir) override { return m_inner.MakePrivate(dir); }
  int NotAFileCode() const override { return m_inner.NotAFileCode(); }
  int UntrustedLinkCode() const override { return m_inner.UntrustedLinkCode(); }
  int ChangedCode() const override { return m_inner.ChangedCode(); }
  bool IsMissing(int code) const override { return m_inner.IsMissing(code); }

 private:
  oru::IFileSystem& m_inner;
};

}  // namespace svtest
