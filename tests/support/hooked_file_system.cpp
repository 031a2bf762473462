/*
 * Puts a TestEnv in front of a real Env, so that tests can refuse paths, inject failures and
 * control the clock. An overridden file operation first clears the out-parameters it resets, then
 * asks the TestEnv, and goes on through ForwardingEnv to the inner Env if the answer is 0. Any
 * other answer is returned as the operation's error code, and the inner Env is not called.
 * Operations that are not overridden, such as SizeOf and InfoOf, go straight to the inner Env.
 */
#include "support/hooked_file_system.h"

#include <string>
#include <vector>

#include "support/fault_seam.h"
#include "support/forwarding_env.h"
#include "support/test_env.h"

namespace svtest {

namespace {

using Op = FaultSeam::Op;

// 0, or the code the operation fails with: the fence first, as it refuses
// before anything is tried, then the armed fault.
int Hook(TestEnv& env, const std::string& path, Op op) {
  // A path refused here returns before the fault is asked, so it uses up none of the operations an
  // armed fault counts.
  if (const int err = env.Refusal(path)) return err;
  return env.Failure(op);
}

// A folder the walk has made counts as one mkdir: an armed fault fails the
// walk right after it, as a refused mkdir would.
class FaultingCreateHook : public oru::IFsCreateHook {
 public:
  // Calls `inner` without a null check; OpenDirectory builds this hook just when the caller gave
  // one.
  FaultingCreateHook(TestEnv& env, oru::IFsCreateHook* inner) : m_env(env), m_inner(inner) {}
  int OnCreated(const oru::CFsHandle& dir) override {
    // The folder already exists at this point. When a fault fires, the walk gets the error and the
    // caller's own hook is not told of the folder.
    if (const int err = Hook(m_env, dir.path(), FaultSeam::OpMkdir)) return err;
    return m_inner->OnCreated(dir);
  }

 private:
  TestEnv& m_env;
  oru::IFsCreateHook* m_inner;
};

// Each operation that changes something, opens a file or moves its bytes
// meets the fault of its kind; one that only looks (metadata, listings, the
// entry a permission call names, the white list's lock) meets the fence
// alone, as do the attribute calls of the Windows operations. A flush
// counts once, however many syncs it takes.
class HookedFileSystem final : public ForwardingEnv {
 public:
  // Keeps references to both; neither is owned.
  HookedFileSystem(oru::IEnv& inner, TestEnv& env) : ForwardingEnv(inner), m_env(env) {}

  int OpenDirectory(const std::string& path, oru::FsLinks links, oru::IFsCreateHook* create, oru::CFsHandle& dir,
                    std::string* where) override {
    // Cleared before the check, so that a refusal cannot leave the caller with a handle from an
    // earlier call. The other operations that give back a handle do the same.
    dir.reset();
    // The walk as a whole counts as one open, and the folders it makes are counted after that.
    // With faults on all kinds and k = 2, a walk that makes two folders passes the open as 1 and
    // fails at the first folder as 2.
    if (const int err = Hook(m_env, path, FaultSeam::OpOpen)) return err;
    // Without a caller's hook none is put in, so folders are not counted as mkdirs on this path.
    if (create == nullptr) return ForwardingEnv::OpenDirectory(path, links, nullptr, dir, where);
    // Lives on the stack of this call, which is enough as long as the walk uses it before
    // returning.
    FaultingCreateHook hook(m_env, create);
    return ForwardingEnv::OpenDirectory(path, links, &hook, dir, where);
  }
  int OpenFileAt(const oru::CFsHandle& dir, const std::string& name, Access access, oru::CFsHandle& file) override {
    file.reset();
    // The fence judges paths, so the name is joined to the path its folder handle carries.
    if (const int err = Hook(m_env, oru::JoinPath(dir.path(), name), FaultSeam::OpOpen)) return err;
    return ForwardingEnv::OpenFileAt(dir, name, access, file);
  }
  int CreateFileAt(const oru::CFsHandle& dir, const std::string& name, oru::CFsHandle& file) override {
    file.reset();
    if (const int err = Hook(m_env, oru::JoinPath(dir.path(), name), FaultSeam::OpOpen)) return err;
    return ForwardingEnv::CreateFileAt(dir, name, file);
  }
  int InfoAt(const oru::CFsHandle& dir, const std::string& name, oru::FsInfo& info) override {
    // Looking does not advance the fault count, so adding such a call to the code under test does
    // not shift which operation the k-th one is.
    if (const int err = Refusal(oru::JoinPath(dir.path(), name))) return err;
    return ForwardingEnv::InfoAt(dir, name, info);
  }
  int ListDir(const oru::CFsHandle& dir, std::vector<std::string>& names) override {
    names.clear();
    if (const int err = Refusal(dir.path())) return err;
    return ForwardingEnv::ListDir(dir, names);
  }
  int ReadAt(const oru::CFsHandle& file, std::uint64_t offset, void* buffer, std::uint32_t want,
             std::uint32_t& got) override {
    // A failed read then reports no bytes, not a count left from an earlier call.
    got = 0;
    // Reads and writes give the fence an empty path: it is not told which file they touch, and the
    // fault is what matters here.
    if (const int err = Hook(m_env, std::string(), FaultSeam::OpRead)) return err;
    return ForwardingEnv::ReadAt(file, offset, buffer, want, got);
  }
  int ReadFully(const oru::CFsHandle& file, void* buffer, std::uint32_t count, std::uint32_t& done) override {
    done = 0;
    if (const int err = Hook(m_env, std::string(), FaultSeam::OpRead)) return err;
    return ForwardingEnv::ReadFully(file, buffer, count, done);
  }
  int WriteFully(const oru::CFsHandle& file, const void* buffer, std::uint32_t count, std::uint32_t& done) override {
    // The fault strikes before the first byte, so an injected write failure leaves nothing partly
    // written. The call counts as one write, whatever `count` is.
    done = 0;
    if (const int err = Hook(m_env, std::string(), FaultSeam::OpWrite)) return err;
    return ForwardingEnv::WriteFully(file, buffer, count, done);
  }
  int Write(const oru::CFsHandle& file, const void* buffer, std::uint32_t count) override {
    if (const int err = Hook(m_env, std::string(), FaultSeam::OpWrite)) return err;
    return ForwardingEnv::Write(file, buffer, count);
  }
  int Sync(const oru::CFsHandle& handle) override {
    // Shares its kind with SyncFileSystem, so an armed flush fault meets whichever of the two the
    // caller chooses.
    if (const int err = Hook(m_env, std::string(), FaultSeam::OpFlush)) return err;
    return ForwardingEnv::Sync(handle);
  }
  int SyncFileSystem(const oru::CFsHandle& handle) override {
    if (const int err = Hook(m_env, std::string(), FaultSeam::OpFlush)) return err;
    return ForwardingEnv::SyncFileSystem(handle);
  }
  int RenameAt(const oru::CFsHandle& fromDir, const std::string& from, const oru::CFsHandle& toDir,
               const std::string& to) override {
    // Both ends have to pass the fence, but the rename counts once, through the check of the
    // target. A refused source returns before anything is counted. The other renames follow the
    // same order.
    if (const int err = Refusal(oru::JoinPath(fromDir.path(), from))) return err;
    if (const int err = Hook(m_env, oru::JoinPath(toDir.path(), to), FaultSeam::OpRename)) return err;
    return ForwardingEnv::RenameAt(fromDir, from, toDir, to);
  }
  int RenameOpenedAt(const oru::CFsHandle& file, const oru::CFsHandle& fromDir, const std::string& from,
                     const oru::CFsHandle& toDir, const std::string& to) override {
    if (const int err = Refusal(oru::JoinPath(fromDir.path(), from))) return err;
    if (const int err = Hook(m_env, oru::JoinPath(toDir.path(), to), FaultSeam::OpRename)) return err;
    return ForwardingEnv::RenameOpenedAt(file, fromDir, from, toDir, to);
  }
  int RemoveAt(const oru::CFsHandle& dir, const std::string& name) override {
    if (const int err = Hook(m_env, oru::JoinPath(dir.path(), name), FaultSeam::OpRemove)) return err;
    return ForwardingEnv::RemoveAt(dir, name);
  }
  int RemoveOpenedFile(const oru::CFsHandle& dir, const std::string& name, const oru::CFsHandle& file,
                       const oru::FsInfo& seen, oru::FsRemoval* removal = nullptr) override {
    if (const int err = Hook(m_env, oru::JoinPath(dir.path(), name), FaultSeam::OpRemove)) return err;
    return ForwardingEnv::RemoveOpenedFile(dir, name, file, seen, removal);
  }
  int ClearHoldingFolder(const oru::CFsHandle& dir, const std::string& holdName, oru::IFsHeldEntry& judge) override {
    // One call counts as one removal, however many entries the judge is asked about.
    if (const int err = Hook(m_env, oru::JoinPath(dir.path(), holdName), FaultSeam::OpRemove)) return err;
    return ForwardingEnv::ClearHoldingFolder(dir, holdName, judge);
  }
  int FreezeOpenedFile(const oru::CFsHandle& file) override {
    // Freezing counts as a permission change, so a fault armed for OpPermission reaches it along
    // with SetPermissionWord and MakePrivate.
    if (const int err = Hook(m_env, file.path(), FaultSeam::OpPermission)) return err;
    return ForwardingEnv::FreezeOpenedFile(file);
  }
  // A lease is taken like an open.
  int CheckNoWriters(const oru::CFsHandle& file) override {
    if (const int err = Hook(m_env, file.path(), FaultSeam::OpOpen)) return err;
    return ForwardingEnv::CheckNoWriters(file);
  }
  int ClearBlockingAttributes(const oru::CFsHandle& file, bool& cleared) override {
    // Set first, so that a failure does not look as if attributes had been cleared.
    cleared = false;
    if (const int err = Hook(m_env, file.path(), FaultSeam::OpPermission)) return err;
    return ForwardingEnv::ClearBlockingAttributes(file, cleared);
  }
  int SetPermissionWord(const oru::CFsHandle& file, std::uint32_t word) override {
    if (const int err = Hook(m_env, file.path(), FaultSeam::OpPermission)) return err;
    return ForwardingEnv::SetPermissionWord(file, word);
  }
  int MakePrivate(const oru::CFsHandle& dir) override {
    if (const int err = Hook(m_env, dir.path(), FaultSeam::OpPermission)) return err;
    return ForwardingEnv::MakePrivate(dir);
  }
  int OnSecurity(const oru::CFsHandle& entry, Security what, oru::IFsSecurityWork& work) override {
    // A change can be faulted; any other use of the security data meets the fence alone. On a
    // refusal `work` is not handed on, so the inner Env does not start it.
    const int err =
        what == Security::Change ? Hook(m_env, entry.path(), FaultSeam::OpPermission) : Refusal(entry.path());
    if (err != 0) return err;
    return ForwardingEnv::OnSecurity(entry, what, work);
  }

  int ChangersOf(const oru::CFsHandle& dir, oru::FolderChangers& who) override {
    // A refused call leaves an empty answer, not the one from an earlier folder.
    who = oru::FolderChangers();
    if (const int err = Refusal(dir.path())) return err;
    return ForwardingEnv::ChangersOf(dir, who);
  }
  // Taking a user's rights may fail like a permission change; going back
  // to the agent's own is never faulted, as the restore's clean-up relies
  // on it.
  int ActAs(const oru::FsUser& user) override {
    // With user.agent set, no fault is asked for or counted, so the way back cannot use up an
    // armed fault either.
    if (!user.agent) {
      if (const int err = Hook(m_env, std::string(), FaultSeam::OpPermission)) return err;
    }
    return ForwardingEnv::ActAs(user);
  }
  int OpenExistingDirectory(const std::string& path, oru::FsLinks links, oru::IFsWalkHook* hook, oru::CFsHandle& dir,
                            std::vector<std::string>& missing, std::string* where) override {
    dir.reset();
    // Cleared along with the handle, so a refusal does not leave missing levels from an earlier
    // walk.
    missing.clear();
    if (const int err = Hook(m_env, path, FaultSeam::OpOpen)) return err;
    // The caller's hook is passed on unwrapped, so this walk counts as one open and its steps are
    // not faulted one by one.
    return ForwardingEnv::OpenExistingDirectory(path, links, hook, dir, missing, where);
  }
  int MakeDirectoryAt(const oru::CFsHandle& dir, const std::string& name, oru::CFsHandle& made) override {
    made.reset();
    // Fails before the folder is made, unlike a fault during OpenDirectory's walk, which strikes
    // when the folder is already there.
    if (const int err = Hook(m_env, oru::JoinPath(dir.path(), name), FaultSeam::OpMkdir)) return err;
    return ForwardingEnv::MakeDirectoryAt(dir, name, made);
  }
  int OpenDirectoryAt(const oru::CFsHandle& dir, const std::string& name, oru::CFsHandle& sub) override {
    sub.reset();
    if (const int err = Hook(m_env, oru::JoinPath(dir.path(), name), FaultSeam::OpOpen)) return err;
    return ForwardingEnv::OpenDirectoryAt(dir, name, sub);
  }
  int RenameAtNoReplace(const oru::CFsHandle& fromDir, const std::string& from, const oru::CFsHandle& toDir,
                        const std::string& to) override {
    if (const int err = Refusal(oru::JoinPath(fromDir.path(), from))) return err;
    if (const int err = Hook(m_env, oru::JoinPath(toDir.path(), to), FaultSeam::OpRename)) return err;
    return ForwardingEnv::RenameAtNoReplace(fromDir, from, toDir, to);
  }
  int RemoveFolderAt(const oru::CFsHandle& dir, const std::string& name, const oru::CFsHandle& folder) override {
    // The fence judges the name inside `dir`; the path of the `folder` handle is not looked at.
    if (const int err = Hook(m_env, oru::JoinPath(dir.path(), name), FaultSeam::OpRemove)) return err;
    return ForwardingEnv::RemoveFolderAt(dir, name, folder);
  }
  int LockExclusive(const oru::CFsHandle& file, bool wait) override {
    // Counts as an open, whether or not the caller is ready to wait, and fails before the lock is
    // tried.
    if (const int err = Hook(m_env, file.path(), FaultSeam::OpOpen)) return err;
    return ForwardingEnv::LockExclusive(file, wait);
  }

  int OpenPath(const std::string& path, PathAccess access, oru::CFsHandle& file) override {
    file.reset();
    // Any kind of access counts as an open, reading and writing alike.
    if (const int err = Hook(m_env, path, FaultSeam::OpOpen)) return err;
    return ForwardingEnv::OpenPath(path, access, file);
  }
  int OpenEntry(const std::string& path, oru::CFsHandle& entry) override {
    entry.reset();
    // Fence alone: a fault armed for opens neither fails nor counts this call.
    if (const int err = Refusal(path)) return err;
    return ForwardingEnv::OpenEntry(path, entry);
  }
  int InfoOfPath(const std::string& path, bool followLink, oru::FsInfo& info) override {
    info = oru::FsInfo();
    if (const int err = Refusal(path)) return err;
    return ForwardingEnv::InfoOfPath(path, followLink, info);
  }
  int ListPath(const std::string& path, std::vector<std::string>& names) override {
    names.clear();
    if (const int err = Refusal(path)) return err;
    return ForwardingEnv::ListPath(path, names);
  }
  int MakeDirectory(const std::string& path, bool privateToOwner) override {
    if (const int err = Hook(m_env, path, FaultSeam::OpMkdir)) return err;
    return ForwardingEnv::MakeDirectory(path, privateToOwner);
  }
  int RemovePath(const std::string& path) override {
    if (const int err = Hook(m_env, path, FaultSeam::OpRemove)) return err;
    return ForwardingEnv::RemovePath(path);
  }
  int RenamePath(const std::string& from, const std::string& to) override {
    // As with RenameAt, the source meets the fence and the target the fence and the fault.
    if (const int err = Refusal(from)) return err;
    if (const int err = Hook(m_env, to, FaultSeam::OpRename)) return err;
    return ForwardingEnv::RenamePath(from, to);
  }
  int SyncParentOf(const std::string& path) override {
    // Not counted as a flush here; a fault armed for OpFlush passes over it.
    if (const int err = Refusal(path)) return err;
    return ForwardingEnv::SyncParentOf(path);
  }
  int SetPermissionWordOfPath(const std::string& path, std::uint32_t word) override {
    if (const int err = Hook(m_env, path, FaultSeam::OpPermission)) return err;
    return ForwardingEnv::SetPermissionWordOfPath(path, word);
  }
  int AttributesOfPath(const std::string& path, std::uint32_t& attributes) override {
    attributes = 0;
    if (const int err = Refusal(path)) return err;
    return ForwardingEnv::AttributesOfPath(path, attributes);
  }
  int SetAttributesOfPath(const std::string& path, std::uint32_t attributes) override {
    // Unlike SetPermissionWordOfPath, this change is not counted as a permission operation.
    if (const int err = Refusal(path)) return err;
    return ForwardingEnv::SetAttributesOfPath(path, attributes);
  }

  // The TestEnv decides the time. It is given the inner Env and not this object, because asking
  // this object for the time would lead straight back here.
  std::int64_t NowSeconds() override { return m_env.NowSeconds(Inner()); }
  void SleepMilliseconds(std::uint64_t milliseconds) override { m_env.Sleep(Inner(), milliseconds); }

 private:
  int Refusal(const std::string& path) { return m_env.Refusal(path); }

  // Shared with the test, which can change the fence or the fault between two operations; the
  // answers are asked for anew at each call and not kept.
  TestEnv& m_env;
};

}  // namespace

// The caller owns the wrapper, while `inner` and `env` are held by reference and have to outlive
// it.
std::unique_ptr<oru::IEnv> MakeHookedEnv(oru::IEnv& inner, TestEnv& env) {
  return std::make_unique<HookedFileSystem>(inner, env);
}

}  // namespace svtest
