#include "platform/oru/fs_identity.h"

namespace oru {
namespace detail {

namespace {
FsUser& State() {
  thread_local FsUser user;
  return user;
}
}  // namespace

// Windows takes no other identity: the file system's calls that create
// check the user's access to the folder first (file_system_win.cpp).
int SwitchThreadIdentity(const FsUser& user) {
  State() = user;
  return 0;
}

const FsUser& ThreadIdentity() { return State(); }

}  // namespace detail
}  // namespace oru
