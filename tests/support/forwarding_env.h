// An Env that hands every operation to another one: the base of the tests'
// wrappers, which override only what they change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/oru/env.h"

namespace svtest {

// Passes arguments, results and out-parameters through untouched, so a derived class changes just
// the calls it overrides. Calls that the inner Env makes on its own object do not come back
// through the wrapper: overriding one operation here does not alter another that the inner Env
// builds on it.
class ForwardingEnv : public oru::IEnv {
 public:
  // Keeps a reference and takes no ownership, so the inner Env must outlive the wrapper.
  explicit ForwardingEnv(oru::IEnv& inner) : m_inner(inner) {}

  // Descriptor-relative calls.
  int OpenDirectory(const std::string& path, oru::FsLinks links, oru::IFsCreateHook* create, oru::CFsHandle& dir,
                    std::string* where) override {
    // The create hook goes to the inner walk as given. A wrapper that wants to see the folders
    // being made has to pass a hook of its own here, as the fault-injecting file system does.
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
  int SizeOf(const oru::CFsHandle& file, std::int64_t& size) override { return m_inner.SizeOf(file, size); }
  int ReadAt(const oru::CFsHandle& file, std::uint64_t offset, void* buffer, std::uint32_t want,
             std::uint32_t& got) override {
    return m_inner.ReadAt(file, offset, buffer, want, got);
  }
  int ReadFully(const oru::CFsHandle& file, void* buffer, std::uint32_t count, std::uint32_t& done) override {
    return m_inner.ReadFully(file, buffer, count, done);
  }
  int WriteFully(const oru::CFsHandle& file, const void* buffer, std::uint32_t count, std::uint32_t& done) override {
    return m_inner.WriteFully(file, buffer, count, done);
  }
  int Write(const oru::CFsHandle& file, const void* buffer, std::uint32_t count) override {
    return m_inner.Write(file, buffer, count);
  }
  int Sync(const oru::CFsHandle& handle) override { return m_inner.Sync(handle); }
  void StartWriteback(const oru::CFsHandle& file) override { m_inner.StartWriteback(file); }
  // This answer and SyncFileSystem are forwarded separately. A wrapper that overrides just this
  // one changes what callers are told, not what SyncFileSystem does when it is called.
  bool SyncsFileSystems() const override { return m_inner.SyncsFileSystems(); }
  int SyncFileSystem(const oru::CFsHandle& handle) override { return m_inner.SyncFileSystem(handle); }
  int RenameAt(const oru::CFsHandle& fromDir, const std::string& from, const oru::CFsHandle& toDir,
               const std::string& to) override {
    // Source and target have the same types, so a swapped pair would still compile; keep the order
    // when changing any of the rename calls.
    return m_inner.RenameAt(fromDir, from, toDir, to);
  }
  int RenameOpenedAt(const oru::CFsHandle& file, const oru::CFsHandle& fromDir, const std::string& from,
                     const oru::CFsHandle& toDir, const std::string& to) override {
    return m_inner.RenameOpenedAt(file, fromDir, from, toDir, to);
  }
  int RemoveAt(const oru::CFsHandle& dir, const std::string& name) override { return m_inner.RemoveAt(dir, name); }
  // Default arguments are taken from the class the call is made through, not from the override
  // that runs. The default is therefore repeated here, and it has to agree with that of the other
  // declarations.
  int RemoveOpenedFile(const oru::CFsHandle& dir, const std::string& name, const oru::CFsHandle& file,
                       const oru::FsInfo& seen, oru::FsRemoval* removal = nullptr) override {
    return m_inner.RemoveOpenedFile(dir, name, file, seen, removal);
  }
  bool RemovesThroughHoldingFolder() const override { return m_inner.RemovesThroughHoldingFolder(); }
  int ClearHoldingFolder(const oru::CFsHandle& dir, const std::string& holdName, oru::IFsHeldEntry& judge) override {
    return m_inner.ClearHoldingFolder(dir, holdName, judge);
  }
  int FreezeOpenedFile(const oru::CFsHandle& file) override { return m_inner.FreezeOpenedFile(file); }
  int CheckNoWriters(const oru::CFsHandle& file) override { return m_inner.CheckNoWriters(file); }
  int ClearBlockingAttributes(const oru::CFsHandle& file, bool& cleared) override {
    return m_inner.ClearBlockingAttributes(file, cleared);
  }
  int SetPermissionWord(const oru::CFsHandle& file, std::uint32_t word) override {
    return m_inner.SetPermissionWord(file, word);
  }
  int MakePrivate(const oru::CFsHandle& dir) override { return m_inner.MakePrivate(dir); }
  int OnSecurity(const oru::CFsHandle& entry, Security what, oru::IFsSecurityWork& work) override {
    return m_inner.OnSecurity(entry, what, work);
  }

  // Acting with a user's rights.
  int ChangersOf(const oru::CFsHandle& dir, oru::FolderChangers& who) override { return m_inner.ChangersOf(dir, who); }
  // The wrapper keeps no record of the user; whatever switch takes place is the inner Env's.
  int ActAs(const oru::FsUser& user) override { return m_inner.ActAs(user); }
  int OpenExistingDirectory(const std::string& path, oru::FsLinks links, oru::IFsWalkHook* hook, oru::CFsHandle& dir,
                            std::vector<std::string>& missing, std::string* where) override {
    return m_inner.OpenExistingDirectory(path, links, hook, dir, missing, where);
  }
  int MakeDirectoryAt(const oru::CFsHandle& dir, const std::string& name, oru::CFsHandle& made) override {
    return m_inner.MakeDirectoryAt(dir, name, made);
  }
  int OpenDirectoryAt(const oru::CFsHandle& dir, const std::string& name, oru::CFsHandle& sub) override {
    return m_inner.OpenDirectoryAt(dir, name, sub);
  }
  int RenameAtNoReplace(const oru::CFsHandle& fromDir, const std::string& from, const oru::CFsHandle& toDir,
                        const std::string& to) override {
    return m_inner.RenameAtNoReplace(fromDir, from, toDir, to);
  }
  int RemoveFolderAt(const oru::CFsHandle& dir, const std::string& name, const oru::CFsHandle& folder) override {
    return m_inner.RemoveFolderAt(dir, name, folder);
  }
  int LockExclusive(const oru::CFsHandle& file, bool wait) override { return m_inner.LockExclusive(file, wait); }

  // Calls by name.
  int OpenPath(const std::string& path, PathAccess access, oru::CFsHandle& file) override {
    return m_inner.OpenPath(path, access, file);
  }
  int OpenEntry(const std::string& path, oru::CFsHandle& entry) override { return m_inner.OpenEntry(path, entry); }
  int InfoOfPath(const std::string& path, bool followLink, oru::FsInfo& info) override {
    return m_inner.InfoOfPath(path, followLink, info);
  }
  int ListPath(const std::string& path, std::vector<std::string>& names) override {
    return m_inner.ListPath(path, names);
  }
  int MakeDirectory(const std::string& path, bool privateToOwner) override {
    return m_inner.MakeDirectory(path, privateToOwner);
  }
  int RemovePath(const std::string& path) override { return m_inner.RemovePath(path); }
  int RenamePath(const std::string& from, const std::string& to) override { return m_inner.RenamePath(from, to); }
  int SyncParentOf(const std::string& path) override { return m_inner.SyncParentOf(path); }
  int SetPermissionWordOfPath(const std::string& path, std::uint32_t word) override {
    return m_inner.SetPermissionWordOfPath(path, word);
  }
  int AttributesOfPath(const std::string& path, std::uint32_t& attributes) override {
    return m_inner.AttributesOfPath(path, attributes);
  }
  int SetAttributesOfPath(const std::string& path, std::uint32_t attributes) override {
    return m_inner.SetAttributesOfPath(path, attributes);
  }

  // The codes and the questions about them go to the same Env that runs the operations. A code
  // returned by a forwarded call is thus judged by the Env that produced it, and a wrapper that
  // makes up failures has to use codes this Env understands.
  int NotAFileCode() const override { return m_inner.NotAFileCode(); }
  int UntrustedLinkCode() const override { return m_inner.UntrustedLinkCode(); }
  int ChangedCode() const override { return m_inner.ChangedCode(); }
  bool IsMissing(int code) const override { return m_inner.IsMissing(code); }
  int BusyCode() const override { return m_inner.BusyCode(); }
  bool IsDenied(int code) const override { return m_inner.IsDenied(code); }
  bool IsNoSpace(int code) const override { return m_inner.IsNoSpace(code); }
  bool NameGoneBeforeClose() const override { return m_inner.NameGoneBeforeClose(); }

  // Clock and sleep.
  std::int64_t NowSeconds() override { return m_inner.NowSeconds(); }
  // Separate from NowSeconds: a wrapper that replaces the clock alone still sleeps through the
  // inner Env.
  void SleepMilliseconds(std::uint64_t milliseconds) override { m_inner.SleepMilliseconds(milliseconds); }

 protected:
  // Lets a derived class reach the wrapped Env without passing through its own overrides. The
  // reference is not const even from a const method, because the constness of the wrapper does not
  // extend to what it refers to.
  oru::IEnv& Inner() const { return m_inner; }

 private:
  oru::IEnv& m_inner;
};

// The platform as one without a flush of a whole file system (Windows
// here): groups flush each file and folder on their own. Installed in front
// of the Env for its lifetime.
class PerFileFlushes final : public ForwardingEnv {
 public:
  // Both calls of oru::Env() run before SetEnvForTesting, so the base and m_before refer to the
  // Env installed until then. Were either read after the installation, it would be this object:
  // forwarding would call itself without end, or the destructor would reinstall an object that is
  // going away.
  PerFileFlushes() : ForwardingEnv(oru::Env()), m_before(oru::Env()) { oru::SetEnvForTesting(this); }
  // Puts back what was installed at construction, whatever is installed now, so nested wrappers
  // have to go in the reverse order of their making.
  ~PerFileFlushes() override { oru::SetEnvForTesting(&m_before); }
  // A copy would not install itself, yet its destructor would still put the earlier Env back while
  // the first object lives.
  PerFileFlushes(const PerFileFlushes&) = delete;
  PerFileFlushes& operator=(const PerFileFlushes&) = delete;
  // The one operation that differs from the wrapped Env.
  bool SyncsFileSystems() const override { return false; }

 private:
  // The Env to reinstall; it is not owned and has to outlive this object.
  oru::IEnv& m_before;
};

}  // namespace svtest
