#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/oru/fs_identity.h"

namespace oru {
namespace detail {

namespace {

// What the thread acts as, and the groups it had before it first acted as
// someone else.
struct ThreadState {
  FsUser user;
  bool savedGroups = false;
  std::vector<gid_t> groups;
};

ThreadState& State() {
  thread_local ThreadState state;
  return state;
}

// The raw system call: the kernel keeps groups per thread, and glibc's
// setgroups changes those of every thread of the process.
int SetThreadGroups(const std::vector<gid_t>& groups) {
  if (::syscall(SYS_setgroups, groups.size(), groups.empty() ? nullptr : groups.data()) != 0) return errno;
  return 0;
}

// setfsuid and setfsgid say nothing of a failure; asking with an id that
// cannot be set reads the current one back.
bool SetFsIds(uid_t uid, gid_t gid) {
  ::setfsgid(gid);
  ::setfsuid(uid);
  return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == uid &&
         static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))) == gid;
}

// The user's primary group and groups from its passwd entry; without one,
// the group it was given alone.
void GroupsOf(const FsUser& user, gid_t& primary, std::vector<gid_t>& groups) {
  primary = user.gid;
  groups.assign(1, user.gid);
  std::vector<char> buffer(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(user.uid, &pw, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return;
  primary = pw.pw_gid;
  int count = 64;
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::vector<gid_t> list(static_cast<std::size_t>(count));
    int n = count;
    if (::getgrouplist(pw.pw_name, pw.pw_gid, list.data(), &n) >= 0) {
      list.resize(static_cast<std::size_t>(n));
      groups = list;
      return;
    }
    count = n > count ? n : count * 2;
  }
  groups.assign(1, pw.pw_gid);
}

int BackToAgent(ThreadState& state) {
  int err = 0;
  if (!SetFsIds(::geteuid(), ::getegid())) err = EPERM;
  if (state.savedGroups) {
    if (const int groupErr = SetThreadGroups(state.groups)) err = err != 0 ? err : groupErr;
  }
  state.user = FsUser::Agent();
  return err;
}

}  // namespace

int SwitchThreadIdentity(const FsUser& user) {
  ThreadState& state = State();
  if (user.agent) return state.user.agent ? 0 : BackToAgent(state);
  if (!state.user.agent) BackToAgent(state);
  if (!state.savedGroups) {
    const int n = ::getgroups(0, nullptr);
    if (n < 0) return errno;
    state.groups.resize(static_cast<std::size_t>(n));
    if (n > 0 && ::getgroups(n, state.groups.data()) < 0) return errno;
    state.savedGroups = true;
  }
  gid_t primary = 0;
  std::vector<gid_t> groups;
  GroupsOf(user, primary, groups);
  if (const int err = SetThreadGroups(groups)) {
    BackToAgent(state);
    return err;
  }
  state.user = user;
  if (!SetFsIds(static_cast<uid_t>(user.uid), primary)) {
    BackToAgent(state);
    return EPERM;
  }
  return 0;
}

const FsUser& ThreadIdentity() { return State().user; }

}  // namespace detail
}  // namespace oru
