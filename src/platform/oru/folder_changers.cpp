#include "platform/oru/folder_changers.h"

#include <algorithm>

#include "platform/oru/security_trust.h"

namespace oru {

namespace {

// Linux mode bits (the values POSIX gives them), for a file that builds on
// Windows too.
constexpr std::uint32_t kWriteGroup = 0020;
constexpr std::uint32_t kWriteOthers = 0002;
constexpr std::uint32_t kSticky = 01000;

using namespace file_rights;
constexpr std::uint32_t kAddFile = kWriteData;

// What lets an account change a folder's entries or take it over.
constexpr std::uint32_t kChangeRights = kAddFile | kAddSubdirectory | kDeleteChild | kWriteDac | kWriteOwner;

std::uint32_t Mapped(std::uint32_t mask) { return MappedFileRights(mask); }

const char kOwnerRights[] = "S-1-3-4";
const char kCreatorOwner[] = "S-1-3-0";

}  // namespace

FolderChangers ChangersFromMode(std::uint32_t uid, std::uint32_t gid, std::uint32_t mode, std::uint32_t agentUid) {
  FolderChangers who;
  const bool trusted = uid == 0 || uid == agentUid;
  const bool othersWrite = (mode & (kWriteGroup | kWriteOthers)) != 0;
  if (othersWrite && !(trusted && (mode & kSticky) != 0)) {
    who.kind = FolderChangers::Several;
    return who;
  }
  if (!trusted) {
    who.kind = FolderChangers::OneUser;
    who.user.agent = false;
    who.user.uid = uid;
    // Without a passwd entry the folder's group is all that is known of
    // the user's; root's group is never taken for it.
    who.user.gid = gid != 0 ? gid : 65534;
  }
  return who;
}

bool IsSystemSid(const std::string& sid) {
  return sid == "S-1-5-18" || sid == "S-1-5-32-544" ||
         sid == "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
}

FolderChangers ChangersFromSecurity(const SecurityModel& model, const std::string& agentSid,
                                    const std::function<bool(const std::string&)>& isUser) {
  FolderChangers who;
  std::vector<std::string> users;
  bool several = !model.hasDacl;
  const auto trusted = [&](const std::string& sid) { return IsSystemSid(sid) || sid == agentSid; };
  const auto note = [&](const std::string& sid) {
    if (trusted(sid)) return;
    if (!isUser(sid)) {
      several = true;
    } else if (std::find(users.begin(), users.end(), sid) == users.end()) {
      users.push_back(sid);
    }
  };
  // The owner may always rewrite the DACL, unless an OWNER RIGHTS entry
  // says otherwise.
  bool ownerRightsListed = false;
  for (const AceModel& ace : model.aces) ownerRightsListed = ownerRightsListed || ace.sid == kOwnerRights;
  if (!ownerRightsListed) note(model.owner);
  for (const AceModel& ace : model.aces) {
    if (!ace.allow || ace.inheritOnly || (Mapped(ace.mask) & kChangeRights) == 0) continue;
    if (ace.sid == kCreatorOwner) continue;  // stands for the owner of each child, not of this folder
    note(ace.sid == kOwnerRights ? model.owner : ace.sid);
  }
  if (several || users.size() > 1) {
    who.kind = FolderChangers::Several;
  } else if (users.size() == 1) {
    who.kind = FolderChangers::OneUser;
    who.user.agent = false;
    who.user.sid = users.front();
  }
  return who;
}

bool MayCreateIn(const SecurityModel& model, const std::vector<std::string>& sids, bool folder) {
  if (!model.hasDacl) return true;
  const std::uint32_t wanted = folder ? kAddSubdirectory : kAddFile;
  std::uint32_t granted = 0;
  const auto holds = [&](const std::string& sid) { return std::find(sids.begin(), sids.end(), sid) != sids.end(); };
  for (const AceModel& ace : model.aces) {
    if (ace.inheritOnly) continue;
    const std::string sid = ace.sid == kOwnerRights ? model.owner : ace.sid;
    if (!holds(sid)) continue;
    const std::uint32_t mask = Mapped(ace.mask);
    if (!ace.allow) {
      if ((mask & wanted & ~granted) != 0) return false;
      continue;
    }
    granted |= mask;
    if ((granted & wanted) == wanted) return true;
  }
  return false;
}

}  // namespace oru
