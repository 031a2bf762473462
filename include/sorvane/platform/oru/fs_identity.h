// The file-system identity a thread acts with, and who may change a folder.
//
// The agent runs as root or SYSTEM. In a folder that another user can
// change, that user can rename and replace its entries (root's folders
// among them) at any moment, so the agent works there with that user's
// rights: whatever the user could not do, the system refuses the agent as
// well. Linux takes the user's file-system identity on the calling thread
// alone (setfsuid, setfsgid and the thread's groups); Windows checks the
// user's access to the folder before it makes anything in it.
#pragma once

#include <cstdint>
#include <string>

namespace oru {

// A user whose rights the agent can take on.
struct FsUser {
  bool agent = true;      // the agent itself (root or SYSTEM, or its own account)
  std::uint32_t uid = 0;  // Linux
  std::uint32_t gid = 0;  // Linux: its group when it has no passwd entry
  std::string sid;        // Windows: the account's SID as text

  static FsUser Agent() { return FsUser(); }
  // The same account (the group is only a stand-in where the system
  // knows none).
  bool operator==(const FsUser& o) const { return agent == o.agent && (agent || (uid == o.uid && sid == o.sid)); }
  bool operator!=(const FsUser& o) const { return !(*this == o); }
  // "uid 65534", "S-1-5-21-...", or "the agent".
  std::string Text() const {
    if (agent) return "the agent";
    if (!sid.empty()) return sid;
    return "uid " + std::to_string(uid);
  }
};

// Who, besides the system and the agent, may change what a folder holds.
struct FolderChangers {
  enum Kind {
    Nobody,   // the system and the agent alone
    OneUser,  // `user` alone (its owner, say, with no write for others)
    Several,  // a group, everyone, or an access list granting others
  };
  Kind kind = Nobody;
  FsUser user;
};

}  // namespace oru

namespace oru {
namespace detail {

// The platform's switch of the calling thread's identity (the seam's
// ActAs goes through it); 0 or the platform's code, and on failure the
// thread acts as the agent again.
int SwitchThreadIdentity(const FsUser& user);
// The user the calling thread acts as.
const FsUser& ThreadIdentity();

}  // namespace detail
}  // namespace oru
