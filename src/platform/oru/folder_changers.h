// Who may change a folder, decided from what the system says of it: the
// owner and mode on Linux, the owner and DACL on Windows. Pure functions,
// so that both platforms' rules are tested everywhere.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/oru/fs_identity.h"

namespace oru {

// Linux: a folder of owner `uid` (group `gid`) and `mode` (st_mode). Its
// owner can always change it (chmod); group or others' write lets several
// users do so (an ACL's mask shows in the group bits), except in a sticky
// folder of the system's or the agent's, where nobody else may rename or
// replace the entries they do not own.
ORU_API FolderChangers ChangersFromMode(std::uint32_t uid, std::uint32_t gid, std::uint32_t mode,
                                        std::uint32_t agentUid);

// Windows: one entry of a DACL.
struct AceModel {
  bool allow = true;
  std::string sid;
  std::uint32_t mask = 0;
  bool inheritOnly = false;  // applies to children only
  bool inherited = false;    // came from the parent
};
struct SecurityModel {
  std::string owner;
  bool hasDacl = true;  // false: a NULL DACL, which grants everyone everything
  std::vector<AceModel> aces;
  bool protectedDacl = false;  // takes nothing from the parent
};

// The SIDs that count as the system: SYSTEM, Administrators, and
// TrustedInstaller's service SID.
ORU_API bool IsSystemSid(const std::string& sid);

// Windows: who besides the system and `agentSid` may add, remove or rename
// the folder's entries or change its DACL or owner. `isUser` tells a single
// account's SID from a group's.
ORU_API FolderChangers ChangersFromSecurity(const SecurityModel& model, const std::string& agentSid,
                                            const std::function<bool(const std::string&)>& isUser);

// Windows: whether an account with the SIDs `sids` (its own and its
// groups') may create a file (`folder` false) or a folder in it, read as
// AccessCheck reads a DACL: in order, the first entry that denies a wanted
// right refuses, and the rights granted so far must cover what is wanted.
ORU_API bool MayCreateIn(const SecurityModel& model, const std::vector<std::string>& sids, bool folder);

}  // namespace oru
