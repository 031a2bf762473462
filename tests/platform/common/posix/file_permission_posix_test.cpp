#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ostream>

#include <string>
#include <vector>

#include "platform/common/file_permission_fixture.h"

namespace svtest {
namespace {

// The kernel's own form of an ACL (the system.posix_acl_* attributes), read
// and written without libacl, so that the checks do not share the code
// under test.
struct Ace {
  std::uint16_t tag;
  std::uint16_t perm;
  std::uint32_t id;
  bool operator==(const Ace& o) const { return tag == o.tag && perm == o.perm && id == o.id; }
};
using Acl = std::vector<Ace>;

const std::uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kOther = 0x20;
const std::uint32_t kNoId = 0xffffffffu;
const char kAccessAttr[] = "system.posix_acl_access";
const char kDefaultAttr[] = "system.posix_acl_default";

Ace U(std::uint16_t perm) { return {kUserObj, perm, kNoId}; }
Ace U(std::uint32_t id, std::uint16_t perm) { return {kUser, perm, id}; }
Ace G(std::uint16_t perm) { return {kGroupObj, perm, kNoId}; }
Ace G(std::uint32_t id, std::uint16_t perm) { return {kGroup, perm, id}; }
Ace M(std::uint16_t perm) { return {kMask, perm, kNoId}; }
Ace O(std::uint16_t perm) { return {kOther, perm, kNoId}; }

// Empty when the entry has no such ACL (a minimal access ACL is kept in
// the mode alone).
Acl ReadRawAcl(const std::string& path, const char* attr) {
  std::vector<char> buf(1 << 16);
  const ssize_t n = ::getxattr(path.c_str(), attr, buf.data(), buf.size());
  if (n < 0) {
    EXPECT_EQ(errno, ENODATA) << path << " " << attr;
    return {};
  }
  Acl acl;
  for (ssize_t off = 4; off + 8 <= n; off += 8) {
    Ace e;
    std::memcpy(&e.tag, &buf[off], 2);
    std::memcpy(&e.perm, &buf[off + 2], 2);
    std::memcpy(&e.id, &buf[off + 4], 4);
    acl.push_back(e);
  }
  return acl;
}

// Entries must come in the kernel's order: owner, users by id, owning
// group, groups by id, mask, other.
void WriteRawAcl(const std::string& path, const char* attr, const Acl& acl) {
  if (acl.empty()) {
    ASSERT_TRUE(::removexattr(path.c_str(), attr) == 0 || errno == ENODATA) << path;
    return;
  }
  std::vector<char> buf(4 + 8 * acl.size());
  const std::uint32_t version = 2;
  std::memcpy(&buf[0], &version, 4);
  for (std::size_t i = 0; i < acl.size(); ++i) {
    std::memcpy(&buf[4 + 8 * i], &acl[i].tag, 2);
    std::memcpy(&buf[4 + 8 * i + 2], &acl[i].perm, 2);
    std::memcpy(&buf[4 + 8 * i + 4], &acl[i].id, 4);
  }
  ASSERT_EQ(::setxattr(path.c_str(), attr, buf.data(), buf.size(), 0), 0) << path << ": " << std::strerror(errno);
}

struct State {
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  Acl access, defaults;
  bool operator==(const State& o) const {
    return mode == o.mode && uid == o.uid && gid == o.gid && access == o.access && defaults == o.defaults;
  }
};

std::ostream& operator<<(std::ostream& os, const State& s) {
  os << "mode " << std::oct << s.mode << std::dec << " uid " << s.uid << " gid " << s.gid << " access entries "
     << s.access.size() << " default entries " << s.defaults.size();
  return os;
}

State ReadState(const std::string& path) {
  State s;
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  s.mode = st.st_mode & 07777;
  s.uid = st.st_uid;
  s.gid = st.st_gid;
  s.access = ReadRawAcl(path, kAccessAttr);
  if (S_ISDIR(st.st_mode)) s.defaults = ReadRawAcl(path, kDefaultAttr);
  return s;
}

// chown, then chmod (chown clears the set-id bits), then the ACLs, which
// set the permission bits of the mode again.
void SetState(const std::string& path, const State& s) {
  ASSERT_EQ(::chown(path.c_str(), s.uid, s.gid), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), s.mode), 0) << path;
  WriteRawAcl(path, kAccessAttr, s.access);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  if (S_ISDIR(st.st_mode)) WriteRawAcl(path, kDefaultAttr, s.defaults);
}

// A file owned by someone else, with an extended ACL: every refused
// description below would change it.
State SampleFileState() {
  State s;
  s.mode = 0640;
  s.uid = 1234;
  s.gid = 2345;
  s.access = {U(6), U(4321, 4), G(4), M(4), O(0)};
  return s;
}

class PosixPermissionTest : public FilePermissionTest {
 protected:
  void SetUp() override {
    FilePermissionTest::SetUp();
    if (!svtest::HasAdminRights()) GTEST_SKIP() << "needs root to give files away";
    ASSERT_EQ(::mkdir(sub_.c_str(), 0755), 0);
  }
};

struct RoundTripCase {
  const char* name;
  bool dir;
  State state;
  const char* text;  // what the state reads as
};

TEST_F(PosixPermissionTest, DescriptionRestoresOwnerModeAndAcls) {
  const RoundTripCase cases[] = {
      {"plain file", false, {0640, 1234, 2345, {}, {}}, "posix:mode=0640;uid=1234;gid=2345"},
      {"set-id file with an extended ACL",
       false,
       {04770, 1000, 1000, {U(7), U(4321, 6), G(5), M(7), O(0)}, {}},
       "posix:mode=4770;uid=1000;gid=1000;acl=u::rwx,u:4321:rw-,g::r-x,m::rwx,o::---"},
      {"directory with both ACLs",
       true,
       {02775, 1000, 2000, {U(7), G(7), G(5555, 5), M(7), O(5)}, {U(7), U(4321, 7), G(5), M(7), O(0)}},
       "posix:mode=2775;uid=1000;gid=2000;acl=u::rwx,g::rwx,g:5555:r-x,m::rwx,o::r-x;"
       "dacl=u::rwx,u:4321:rwx,g::r-x,m::rwx,o::---"},
      {"directory with an access ACL only",
       true,
       {0770, 1000, 2000, {U(7), U(55, 7), G(7), M(7), O(0)}, {}},
       "posix:mode=0770;uid=1000;gid=2000;acl=u::rwx,u:55:rwx,g::rwx,m::rwx,o::---"},
      {"directory with a minimal default ACL",
       true,
       {01750, 0, 0, {}, {U(7), G(5), O(0)}},
       "posix:mode=1750;uid=0;gid=0;dacl=u::rwx,g::r-x,o::---"},
  };
  // What every entry is changed to before the description is applied: other
  // owner, other mode, other ACLs.
  const State scrambledFile{0601, 777, 888, {U(6), U(999, 4), G(0), M(4), O(1)}, {}};
  const State scrambledDir{0701, 777, 888, {U(7), U(999, 4), G(0), M(4), O(1)}, {U(7), G(0), G(999, 7), M(7), O(0)}};

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.dir ? sub_ : file_;
    SetState(path, c.state);
    ASSERT_EQ(ReadState(path), c.state) << "fixture";

    const std::string text = perm_.GetFilePermissionDescp(path);
    EXPECT_EQ(text, c.text);

    SetState(path, c.dir ? scrambledDir : scrambledFile);
    ASSERT_TRUE(perm_.RecoverFilePermission(path, text)) << perm_.GetError();
    EXPECT_EQ(perm_.GetError(), 0);
    EXPECT_EQ(ReadState(path), c.state);
    EXPECT_EQ(perm_.GetFilePermissionDescp(path), text);
  }
}

TEST_F(PosixPermissionTest, EmptyDescriptionChangesNothing) {
  SetState(file_, SampleFileState());
  EXPECT_TRUE(perm_.RecoverFilePermission(file_, ""));
  EXPECT_EQ(perm_.GetError(), 0);
  EXPECT_EQ(ReadState(file_), SampleFileState());
}

TEST_F(PosixPermissionTest, APathThatIsALinkIsNeitherReadNorChangedThrough) {
  // The entry named is the link: what it points to is another file.
  SetState(file_, SampleFileState());
  const std::string link = dir_ + "/link";
  ASSERT_EQ(0, ::symlink(file_.c_str(), link.c_str()));
  EXPECT_EQ("", perm_.GetFilePermissionDescp(link));
  EXPECT_EQ(ELOOP, perm_.GetError());
  EXPECT_FALSE(perm_.RecoverFilePermission(link, "posix:mode=0777;uid=0;gid=0"));
  EXPECT_EQ(ELOOP, perm_.GetError());
  EXPECT_EQ(ReadState(file_), SampleFileState());
}

TEST_F(PosixPermissionTest, MalformedDescriptionIsRefusedWholeBeforeAnyChange) {
  const char* refused[] = {
      "O:BAG:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)",
      "garbage",
      "posix:",
      "POSIX:mode=0600;uid=0;gid=0",
      " posix:mode=0600;uid=0;gid=0",
      "posix:mode=0968;uid=0;gid=0",
      "posix:mode=0x1f;uid=0;gid=0",
      "posix:mode=17777;uid=0;gid=0",
      "posix:mode=;uid=0;gid=0",
      "posix:uid=0;gid=0",
      "posix:mode=0600;gid=0",
      "posix:mode=0600;uid=0",
      "posix:mode=0600;uid=-1;gid=0",
      "posix:mode=0600;uid=4294967295;gid=0",
      "posix:mode=0600;uid=12a;gid=0",
      "posix:mode=0600;uid=0;gid= 0",
      "posix:mode=0600;uid=0;gid=0;colour=red",
      "posix:mode=0600;uid=0;gid=0;uid=0",
      "posix:mode=0600;uid=0;gid=0;",
      "posix:mode=0600;uid=0;gid=0;acl=",
      "posix:mode=0600;uid=0;gid=0;acl=u::rw-,x:1:r--,g::r--,o::---",
      "posix:mode=0600;uid=0;gid=0;acl=u::rw-,u:7:r--,g::r--,o::---",  // named entry, no mask
      "posix:mode=0600;uid=0;gid=0;acl=u::rw-",
  };
  SetState(file_, SampleFileState());
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(perm_.RecoverFilePermission(file_, text));
    EXPECT_EQ(perm_.GetError(), 0);
    EXPECT_EQ(ReadState(file_), SampleFileState());
  }

  // Well formed, but a default ACL belongs to directories only.
  EXPECT_FALSE(perm_.RecoverFilePermission(file_, "posix:mode=0600;uid=0;gid=0;dacl=u::rwx,g::r-x,o::---"));
  EXPECT_EQ(perm_.GetError(), ENOTDIR);
  EXPECT_EQ(ReadState(file_), SampleFileState());
}

TEST_F(PosixPermissionTest, FaultSeamIsCheckedOnceBeforeAnyChange) {
  const std::string text = "posix:mode=0600;uid=0;gid=0";
  SetState(file_, SampleFileState());

  svtest::FaultSeam fault(1, EROFS, svtest::FaultSeam::OpPermission);
  EXPECT_FALSE(perm_.RecoverFilePermission(file_, text));
  EXPECT_TRUE(fault.Fired());
  EXPECT_EQ(perm_.GetError(), EROFS);
  EXPECT_EQ(ReadState(file_), SampleFileState());

  fault.Arm(2, EROFS, svtest::FaultSeam::OpPermission);
  EXPECT_TRUE(perm_.RecoverFilePermission(file_, text));
  EXPECT_EQ(fault.Count(), 1);
  EXPECT_EQ(ReadState(file_).mode, 0600u);
}

// An ACL too large for any file system to keep: the kernel refuses it after
// owner and mode were already changed, so those must be put back.
std::string HugeAclText() {
  std::string text = "u::rwx";
  for (int id = 1; id <= 9000; ++id) text += ",u:" + std::to_string(id) + ":r--";
  return text + ",g::---,m::r--,o::---";
}

TEST_F(PosixPermissionTest, FailureMidwayPutsBackWhatWasChanged) {
  const State dirState{0750, 1234, 2345, {U(7), G(5), G(4321, 5), M(5), O(0)}, {U(7), U(4321, 7), G(5), M(7), O(0)}};
  SetState(file_, SampleFileState());
  SetState(sub_, dirState);

  // The access ACL fails, after chown and chmod.
  EXPECT_FALSE(perm_.RecoverFilePermission(file_, "posix:mode=0700;uid=4321;gid=4321;acl=" + HugeAclText()));
  EXPECT_EQ(perm_.GetError(), E2BIG);
  EXPECT_EQ(ReadState(file_), SampleFileState());

  // The default ACL fails, after the access ACL was replaced as well.
  EXPECT_FALSE(perm_.RecoverFilePermission(
      sub_, "posix:mode=0700;uid=4321;gid=4321;acl=u::rwx,u:99:rwx,g::---,m::rwx,o::---;dacl=" + HugeAclText()));
  EXPECT_EQ(perm_.GetError(), E2BIG);
  EXPECT_EQ(ReadState(sub_), dirState);
}

TEST_F(PosixPermissionTest, RefusedChownLeavesTheModeAsItWas) {
  // The owner of a file may change its mode, not give it away.
  const uid_t nobody = 65534;
  ASSERT_EQ(::chown(file_.c_str(), nobody, nobody), 0);
  ASSERT_EQ(::chmod(file_.c_str(), 0644), 0);
  const State before = ReadState(file_);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(10);
    CFilePermission perm;
    const bool applied = perm.RecoverFilePermission(file_, "posix:mode=0600;uid=0;gid=0");
    ::_exit(applied ? 11 : (perm.GetError() == EPERM ? 0 : 12));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no setuid, 11: applied, 12: other error";
  EXPECT_EQ(ReadState(file_), before);
}

}  // namespace
}  // namespace svtest
