// Who may change a folder, as the pure rules of either platform read it,
// and whether a user's access list lets it create there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/oru/folder_changers.h"

namespace {

using oru::AceModel;
using oru::FolderChangers;
using oru::SecurityModel;

const std::uint32_t kAgent = 1000;  // the agent's own account when it is not root

// Modes are octal with the directory type in front: 040775 is a folder with 0775. The group passed
// is 33 for every case in the table, and it has to come back with the user wherever one user is
// found.
TEST(FolderChangersTest, ModeOwnerAndStickyBitDecideWhoMayChangeALinuxFolder) {
  struct Case {
    const char* what;
    std::uint32_t uid, mode;
    FolderChangers::Kind kind;
  };
  // Write for group or others (022) gives Several, as in 0775 and 0777. The sticky bit lifts that
  // for root's folder, since it keeps users from removing or renaming each other's entries, but
  // not for a folder of the web user. A folder's owner counts even at 0555, for it can change the
  // mode.
  const Case cases[] = {
      {"root's 0755", 0, 040755, FolderChangers::Nobody},
      {"the agent's 0700", kAgent, 040700, FolderChangers::Nobody},
      {"the web user's 0755", 65534, 040755, FolderChangers::OneUser},
      {"the web user's 0555: it can chmod it", 65534, 040555, FolderChangers::OneUser},
      {"root's, group-writable", 0, 040775, FolderChangers::Several},
      {"root's, world-writable", 0, 040777, FolderChangers::Several},
      {"root's sticky 1777, as /tmp", 0, 041777, FolderChangers::Nobody},
      {"the web user's sticky 1777", 65534, 041777, FolderChangers::Several},
      {"the web user's, group-writable", 65534, 040770, FolderChangers::Several},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FolderChangers who = oru::ChangersFromMode(c.uid, 33, c.mode, kAgent);
    EXPECT_EQ(c.kind, who.kind);
    if (c.kind == FolderChangers::OneUser) {
      EXPECT_FALSE(who.user.agent);
      EXPECT_EQ(c.uid, who.user.uid);
      EXPECT_EQ(33u, who.user.gid);
    }
  }
  // Root's group is never taken for a user's.
  EXPECT_EQ(65534u, oru::ChangersFromMode(1234, 0, 040755, kAgent).user.gid);
}

// The SIDs of the cases: accounts are S-1-5-21-...-10xx, the rest groups.
bool IsUser(const std::string& sid) { return sid.rfind("S-1-5-21-1-2-3-", 0) == 0; }
// The agent's own SID has the account prefix too, so IsUser alone would take it for a user; it
// must be told apart by comparison.
const char kWeb[] = "S-1-5-21-1-2-3-1001";
const char kOther[] = "S-1-5-21-1-2-3-1002";
const char kAgentSid[] = "S-1-5-21-1-2-3-500";
const char kSystem[] = "S-1-5-18";
const char kAdmins[] = "S-1-5-32-544";
const char kUsers[] = "S-1-5-32-545";
const char kEveryone[] = "S-1-1-0";
const char kCreatorOwner[] = "S-1-3-0";
const std::uint32_t kFullControl = 0x001F01FF;
// The low byte A9 has neither 0x2 nor 0x4, so reading never grants adding; the FF in full control
// has both.
const std::uint32_t kReadExecute = 0x001200A9;
const std::uint32_t kAddFile = 0x2, kAddFolder = 0x4;

AceModel Allow(const char* sid, std::uint32_t mask, bool inheritOnly = false) { return {true, sid, mask, inheritOnly}; }
AceModel Deny(const char* sid, std::uint32_t mask) { return {false, sid, mask, false}; }

TEST(FolderChangersTest, TheDaclAndOwnerDecideWhoMayChangeAWindowsFolder) {
  struct Case {
    const char* what;
    SecurityModel model;
    FolderChangers::Kind kind;
    const char* user;
  };
  // The other lists start as copies of this one, directly or through webWrites, so the system and
  // the administrators hold full control in them too and must not count as users who may change
  // the folder.
  const std::vector<AceModel> systemOnly = {Allow(kSystem, kFullControl), Allow(kAdmins, kFullControl)};
  std::vector<AceModel> webWrites = systemOnly;
  webWrites.push_back(Allow(kWeb, kFullControl));
  std::vector<AceModel> usersWrite = systemOnly;
  usersWrite.push_back(Allow(kUsers, kAddFile | kAddFolder));
  std::vector<AceModel> usersRead = systemOnly;
  usersRead.push_back(Allow(kUsers, kReadExecute));
  std::vector<AceModel> inheritOnly = systemOnly;
  inheritOnly.push_back(Allow(kWeb, kFullControl, true));
  inheritOnly.push_back(Allow(kCreatorOwner, kFullControl, true));
  std::vector<AceModel> twoUsers = webWrites;
  // This mask has neither 0x2 nor 0x4 set and must still count as writing.
  twoUsers.push_back(Allow(kOther, 0x40000000));  // GENERIC_WRITE
  // The bool says whether there is a DACL at all. Without one Windows grants everyone access,
  // whereas a DACL with no entries grants nobody; hence Several for the empty list in the last
  // case.
  const Case cases[] = {
      {"the system's, read by users", {kSystem, true, usersRead}, FolderChangers::Nobody, ""},
      {"the agent's own", {kAgentSid, true, systemOnly}, FolderChangers::Nobody, ""},
      {"owned by the web user: it may rewrite the DACL", {kWeb, true, systemOnly}, FolderChangers::OneUser, kWeb},
      {"full control for the web user", {kAdmins, true, webWrites}, FolderChangers::OneUser, kWeb},
      {"owned by and writable for the web user", {kWeb, true, webWrites}, FolderChangers::OneUser, kWeb},
      {"Users may add entries", {kSystem, true, usersWrite}, FolderChangers::Several, ""},
      {"two accounts may write", {kSystem, true, twoUsers}, FolderChangers::Several, ""},
      {"entries for children only", {kSystem, true, inheritOnly}, FolderChangers::Nobody, ""},
      {"a NULL DACL", {kSystem, false, {}}, FolderChangers::Several, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FolderChangers who = oru::ChangersFromSecurity(c.model, kAgentSid, IsUser);
    EXPECT_EQ(c.kind, who.kind);
    if (c.kind == FolderChangers::OneUser) {
      EXPECT_EQ(c.user, who.user.sid);
    }
  }
}

TEST(FolderChangersTest, AUserMayCreateOnlyWhereItsEntriesGrantItFirst) {
  struct Case {
    const char* what;
    std::vector<AceModel> aces;
    bool file, folder;
  };
  // Entries are read in order and the first to settle a bit wins. A denial of 0x2 and 0x4 ahead of
  // full control leaves nothing; full control ahead of a denial for Everyone has granted both
  // already. Everyone's 0x2 alone allows a file but no folder.
  const Case cases[] = {
      {"nothing for the user", {Allow(kSystem, kFullControl)}, false, false},
      {"full control", {Allow(kWeb, kFullControl)}, true, true},
      {"through Everyone", {Allow(kEveryone, kAddFile)}, true, false},
      {"read and execute only", {Allow(kWeb, kReadExecute)}, false, false},
      {"denied first", {Deny(kWeb, kAddFile | kAddFolder), Allow(kWeb, kFullControl)}, false, false},
      {"granted before a later denial", {Allow(kWeb, kFullControl), Deny(kEveryone, kAddFile)}, true, true},
      {"only to children", {Allow(kWeb, kFullControl, true)}, false, false},
      {"another account's", {Allow(kOther, kFullControl)}, false, false},
  };
  // What counts for the user is its own SID plus its groups; kOther is not among them, so full
  // control for that account gives nothing.
  const std::vector<std::string> sids = {kWeb, kEveryone, "S-1-5-11", kUsers};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SecurityModel model{kSystem, true, c.aces};
    EXPECT_EQ(c.file, oru::MayCreateIn(model, sids, false));
    EXPECT_EQ(c.folder, oru::MayCreateIn(model, sids, true));
  }
  EXPECT_TRUE(oru::MayCreateIn(SecurityModel{kSystem, false, {}}, sids, true)) << "a NULL DACL grants all";
}

}  // namespace
