// Who could have written a reparse point, and who could change a folder on
// the agent's path, read from security descriptors built here as the bytes
// Windows hands out.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/oru/security_trust.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const char kSystem[] = "S-1-5-18";
const char kAdmins[] = "S-1-5-32-544";
const char kInstaller[] = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
const char kUsers[] = "S-1-5-32-545";
const char kAuthenticated[] = "S-1-5-11";
const char kEveryone[] = "S-1-1-0";
// A placeholder that Windows replaces with the creator's SID when a child inherits the entry; on
// the folder itself it grants nobody anything.
const char kCreatorOwner[] = "S-1-3-0";
// An entry for this SID replaces the rights an owner has implicitly, among them rewriting the
// DACL, so it can narrow what an owner may do.
const char kOwnerRights[] = "S-1-3-4";
const char kWeb[] = "S-1-5-82-3006700770-424185619-1745488364-794895919-4004696415";  // an application pool
// Trusted only because the tests pass it to the checks as the agent's SID.
const char kAgent[] = "S-1-5-21-1-2-3-500";

// Full control contains each of the specific write and delete rights below; read-execute shares no
// bit with them.
constexpr std::uint32_t kFullControl = 0x001F01FF;
constexpr std::uint32_t kReadExecute = 0x001200A9;
constexpr std::uint32_t kWriteData = 0x2, kAddFolder = 0x4, kWriteEa = 0x10, kDeleteChild = 0x40;
constexpr std::uint32_t kWriteAttributes = 0x100, kDelete = 0x10000, kWriteDac = 0x40000, kWriteOwner = 0x80000;
// Generic rights use bits of their own, so a check that looked only for the specific file rights
// would miss a grant written this way.
constexpr std::uint32_t kGenericRead = 0x80000000, kGenericWrite = 0x40000000, kGenericAll = 0x10000000;
// An inherit-only entry is handed on to children and does not apply to the object that carries it.
constexpr std::uint8_t kInheritOnly = 0x08, kInherited = 0x10, kContainerInherit = 0x02;

// Little-endian; the bytes must already exist in b, and bits of v above the low 16 are dropped.
void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Low half first: 0x001F01FF becomes FF 01 1F 00.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// "S-1-5-32-544" as a binary SID.
Bytes SidBytes(const std::string& text) {
  // "S-1-5-32-544" gives {1, 5, 32, 544}: the revision, the authority, then the sub-authorities.
  std::vector<std::uint64_t> parts;
  std::size_t at = 2;  // after "S-"
  while (at <= text.size()) {
    const std::size_t dash = text.find('-', at);
    // For the last part dash is npos, and substr cuts the oversized count down to the end of the
    // text.
    parts.push_back(std::stoull(text.substr(at, dash - at)));
    if (dash == std::string::npos) break;
    at = dash + 1;
  }
  // Eight bytes of header and four for each sub-authority: 16 bytes for "S-1-5-32-544", 12 for
  // "S-1-5-18".
  Bytes b(8 + 4 * (parts.size() - 2), 0);
  b[0] = static_cast<std::uint8_t>(parts[0]);
  b[1] = static_cast<std::uint8_t>(parts.size() - 2);
  // The authority is six bytes with the highest first, unlike every other number in the
  // descriptor: 5 becomes 00 00 00 00 00 05.
  for (int i = 0; i < 6; ++i) b[2 + i] = static_cast<std::uint8_t>(parts[1] >> (8 * (5 - i)));
  for (std::size_t i = 2; i < parts.size(); ++i) Put32(b, 8 + 4 * (i - 2), static_cast<std::uint32_t>(parts[i]));
  return b;
}

// One access control entry before encoding. Descriptor writes entries in the order given, and that
// order decides whether a denial comes before a grant.
struct Ace {
  std::uint8_t type;  // 0 allow, 1 deny, anything else as it is
  const char* sid;
  std::uint32_t mask;
  std::uint8_t flags;
};
Ace Allow(const char* sid, std::uint32_t mask, std::uint8_t flags = 0) { return {0, sid, mask, flags}; }
Ace Deny(const char* sid, std::uint32_t mask, std::uint8_t flags = 0) { return {1, sid, mask, flags}; }

// A self-relative descriptor; no owner when `owner` is null, a NULL DACL
// when `dacl` is null.
Bytes Descriptor(const char* owner, const std::vector<Ace>* dacl, bool isProtected = false) {
  // The fixed header is 20 bytes, with the offsets of the owner at 4 and of the DACL at 16. An
  // offset left 0 means the part is absent, as the group and the SACL are here.
  Bytes b(20, 0);
  b[0] = 1;
  std::uint32_t control = 0x8000;  // self-relative
  if (isProtected) control |= 0x1000;
  if (owner != nullptr) {
    // The offset is the size before the SID is appended, which is where the SID will start.
    Put32(b, 4, static_cast<std::uint32_t>(b.size()));
    const Bytes sid = SidBytes(owner);
    b.insert(b.end(), sid.begin(), sid.end());
  }
  if (dacl != nullptr) {
    control |= 0x0004;  // DACL present
    const std::size_t aclAt = b.size();
    Put32(b, 16, static_cast<std::uint32_t>(aclAt));
    // The ACL header takes eight bytes; its size and entry count are filled in after the loop,
    // once the total size is known.
    b.resize(aclAt + 8, 0);
    b[aclAt] = 2;
    for (const Ace& ace : *dacl) {
      const Bytes sid = SidBytes(ace.sid);
      // An index, not a pointer, since growing the vector may move its bytes.
      const std::size_t at = b.size();
      b.resize(at + 8 + sid.size(), 0);
      b[at] = ace.type;
      b[at + 1] = ace.flags;
      // The entry's size counts its own header and mask as well as the SID: 8 + 12 = 20 for
      // SYSTEM.
      Put16(b, at + 2, static_cast<std::uint32_t>(8 + sid.size()));
      Put32(b, at + 4, ace.mask);
      std::copy(sid.begin(), sid.end(), b.begin() + static_cast<std::ptrdiff_t>(at + 8));
    }
    // The size runs from the ACL header to the end of the last entry: SYSTEM and Administrators
    // together give 8 + 20 + 24 = 52.
    Put16(b, aclAt + 2, static_cast<std::uint32_t>(b.size() - aclAt));
    Put16(b, aclAt + 4, static_cast<std::uint32_t>(dacl->size()));
  }
  // Written last because the bits are gathered along the way.
  Put16(b, 2, control);
  return b;
}

// The expectation is non-fatal because the function returns a value; when parsing fails the test
// is marked failed and goes on with whatever the model holds.
oru::SecurityModel Parsed(const Bytes& bytes) {
  oru::SecurityModel model;
  EXPECT_TRUE(oru::ParseSecurityDescriptor(bytes, model));
  return model;
}

TEST(SecurityTrustTest, AReparsePointIsTrustedOnlyWhenNobodyButTheSystemCouldHaveWrittenIt) {
  const std::vector<Ace> systemOnly = {Allow(kSystem, kFullControl), Allow(kAdmins, kFullControl)};
  // Appends after the system's grants. Cases about denials spell out their whole list instead,
  // since there the order is the point.
  const auto with = [&](std::vector<Ace> more) {
    std::vector<Ace> all = systemOnly;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  const std::vector<Ace> empty;
  struct Case {
    const char* what;
    const char* owner;
    std::vector<Ace> dacl;
    bool nullDacl;
    bool refused;
  };
  // Entries count in order, so a denial protects only against later grants and only for the bits
  // it names: denying 0x2 and then allowing 0x1F01FF still leaves write-attributes, 0x100. A
  // denial to Everyone covers the web user; one to Users does not, as he may not be a member. The
  // right to delete alone is accepted, because it cannot give the reparse point a new target.
  const Case cases[] = {
      {"SYSTEM and Administrators only", kAdmins, systemOnly, false, false},
      {"the agent's own, read by users", kAgent, with({Allow(kUsers, kReadExecute)}), false, false},
      {"TrustedInstaller's", kInstaller, systemOnly, false, false},
      {"Administrators' empty folder whose attributes the web user may write", kAdmins,
       with({Allow(kWeb, kReadExecute | kWriteAttributes)}), false, true},
      {"Everyone may write data", kSystem, with({Allow(kEveryone, kWriteData)}), false, true},
      {"the web user may write extended attributes", kAdmins, with({Allow(kWeb, kWriteEa)}), false, true},
      {"the web user may rewrite the DACL", kAdmins, with({Allow(kWeb, kWriteDac)}), false, true},
      {"the web user may take ownership", kAdmins, with({Allow(kWeb, kWriteOwner)}), false, true},
      {"only delete for the web user", kAdmins, with({Allow(kWeb, kDelete | kReadExecute)}), false, false},
      {"owned by the web user", kWeb, systemOnly, false, true},
      {"owned by the web user, OWNER RIGHTS holds it to reading", kWeb, with({Allow(kOwnerRights, kReadExecute)}),
       false, false},
      {"OWNER RIGHTS lets the web owner write", kWeb, with({Allow(kOwnerRights, kFullControl)}), false, true},
      {"no owner at all", nullptr, systemOnly, false, true},
      {"the web user's write denied first",
       kAdmins,
       {Deny(kWeb, kWriteData | kWriteAttributes | kWriteEa | kWriteDac | kWriteOwner), Allow(kWeb, kFullControl)},
       false,
       false},
      {"Everyone's write denied first",
       kAdmins,
       {Deny(kEveryone, kFullControl), Allow(kWeb, kWriteAttributes)},
       false,
       false},
      {"denied only after the grant", kAdmins, {Allow(kWeb, kFullControl), Deny(kWeb, kFullControl)}, false, true},
      {"denied to a group the web user may not be in",
       kAdmins,
       {Deny(kUsers, kFullControl), Allow(kWeb, kWriteAttributes)},
       false,
       true},
      {"a denial that leaves write-attributes",
       kAdmins,
       {Deny(kWeb, kWriteData), Allow(kWeb, kFullControl)},
       false,
       true},
      {"full control for children only", kAdmins, with({Allow(kWeb, kFullControl, kInheritOnly | kContainerInherit)}),
       false, false},
      {"CREATOR OWNER full control", kAdmins, with({Allow(kCreatorOwner, kFullControl)}), false, false},
      {"GENERIC_WRITE for Users", kAdmins, with({Allow(kUsers, kGenericWrite)}), false, true},
      {"GENERIC_ALL for the web user", kAdmins, with({Allow(kWeb, kGenericAll)}), false, true},
      {"GENERIC_READ for Authenticated Users", kAdmins, with({Allow(kAuthenticated, kGenericRead)}), false, false},
      {"a NULL DACL: everyone may write", kAdmins, {}, true, true},
      {"an empty DACL: nobody may", kAdmins, empty, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A null pointer and a pointer to an empty list give opposite results: no DACL lets everyone
    // in, a DACL without entries lets nobody in.
    const oru::SecurityModel model = Parsed(Descriptor(c.owner, c.nullDacl ? nullptr : &c.dacl));
    EXPECT_EQ(c.refused, oru::ReparseWritableByOthers(model, kAgent));
  }
}

TEST(SecurityTrustTest, AFolderOnTheAgentsPathMustBeChangeableBySystemAndAgentAlone) {
  // A volume root as Windows sets it up: users may make folders in it.
  const std::vector<Ace> volumeRoot = {Allow(kSystem, kFullControl), Allow(kAdmins, kFullControl),
                                       Allow(kUsers, kReadExecute), Allow(kAuthenticated, kAddFolder),
                                       Allow(kAuthenticated, 0x001301BF, kInheritOnly | kContainerInherit)};
  const std::vector<Ace> systemOnly = {Allow(kSystem, kFullControl), Allow(kAdmins, kFullControl),
                                       Allow(kUsers, kReadExecute)};
  const auto with = [&](Ace more) {
    std::vector<Ace> all = systemOnly;
    all.push_back(more);
    return all;
  };
  struct Case {
    const char* what;
    const char* owner;
    std::vector<Ace> dacl;
    // The same folder judged twice: as one further up the path, where the right to add entries
    // does no harm, and as the last one, where it does.
    bool aboveChangeable, lastChangeable;
  };
  // Adding a folder (0x4) or a file (0x2) therefore counts only in the last column, while delete,
  // delete-child and taking over the DACL or the ownership count in both. The mask 0x001301BF
  // contains kDelete (0x10000), so it counts in both too; in the volume root the same mask is
  // inherit-only and does not count. A web owner is refused whatever the DACL says.
  const Case cases[] = {
      {"the volume root", kInstaller, volumeRoot, false, true},
      {"Program Files", kInstaller, systemOnly, false, false},
      {"the agent's own folder", kAgent, systemOnly, false, false},
      {"Users may rename it", kAdmins, with(Allow(kUsers, kDelete)), true, true},
      {"Users may remove its entries", kAdmins, with(Allow(kUsers, kDeleteChild)), true, true},
      {"Everyone may rewrite its DACL", kAdmins, with(Allow(kEveryone, kWriteDac)), true, true},
      {"the web user may take it over", kAdmins, with(Allow(kWeb, kWriteOwner)), true, true},
      {"the web user may add files", kAdmins, with(Allow(kWeb, kWriteData)), false, true},
      {"modify for Authenticated Users", kAdmins, with(Allow(kAuthenticated, 0x001301BF)), true, true},
      {"owned by the web user", kWeb, systemOnly, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const oru::SecurityModel model = Parsed(Descriptor(c.owner, &c.dacl));
    EXPECT_EQ(c.aboveChangeable, oru::PathFolderChangeableByOthers(model, false, kAgent));
    EXPECT_EQ(c.lastChangeable, oru::PathFolderChangeableByOthers(model, true, kAgent));
  }
  // Without a DACL everyone may do everything, so even a folder further up the path is changeable.
  EXPECT_TRUE(oru::PathFolderChangeableByOthers(Parsed(Descriptor(kAdmins, nullptr)), false, kAgent));
}

TEST(SecurityTrustTest, TheDescriptorsBytesAreReadAsWindowsLaysThemOut) {
  // The two entries differ in type and in flags, so a parser that mixes up the fields or carries a
  // flag over to the next entry is caught.
  const std::vector<Ace> dacl = {Allow(kSystem, kFullControl, kInherited), Deny(kWeb, kWriteDac, kInheritOnly)};
  const oru::SecurityModel model = Parsed(Descriptor(kInstaller, &dacl, true));
  EXPECT_EQ(kInstaller, model.owner);
  EXPECT_TRUE(model.hasDacl);
  EXPECT_TRUE(model.protectedDacl);
  // Fatal, because the lines below index both entries.
  ASSERT_EQ(2u, model.aces.size());
  EXPECT_TRUE(model.aces[0].allow);
  EXPECT_EQ(kSystem, model.aces[0].sid);
  EXPECT_EQ(kFullControl, model.aces[0].mask);
  EXPECT_TRUE(model.aces[0].inherited);
  EXPECT_FALSE(model.aces[0].inheritOnly);
  EXPECT_FALSE(model.aces[1].allow);
  EXPECT_EQ(kWeb, model.aces[1].sid);
  EXPECT_TRUE(model.aces[1].inheritOnly);
  EXPECT_FALSE(Parsed(Descriptor(kAdmins, &dacl)).protectedDacl);

  // What is not a whole descriptor is none: the caller then trusts nothing.
  const Bytes whole = Descriptor(kAdmins, &dacl);
  oru::SecurityModel ignored;
  // 0 and 19 are short of the 20-byte header, 24 ends four bytes into the owner's SID, and the
  // last cut takes one byte from the final entry.
  for (std::size_t cut : {std::size_t{0}, std::size_t{19}, std::size_t{24}, whole.size() - 1}) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(
        oru::ParseSecurityDescriptor(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)), ignored));
  }
  Bytes absolute = whole;
  // Byte 3 is the high half of the control word, where the 0x8000 bit lives.
  absolute[3] = 0;  // not self-relative: its offsets would be pointers
  EXPECT_FALSE(oru::ParseSecurityDescriptor(absolute, ignored));
  Bytes farOwner = whole;
  // Far past the end, and so close to the signed 32-bit limit that adding the 16 bytes of the SID
  // reaches 0x80000000; a bounds check must not be fooled by such a sum.
  Put32(farOwner, 4, 0x7FFFFFF0);
  EXPECT_FALSE(oru::ParseSecurityDescriptor(farOwner, ignored));
  // Well-formed apart from its type. One entry of an unknown kind makes the whole descriptor fail,
  // since skipping it could hide a grant.
  const std::vector<Ace> unknownKind = {{0x13, kWeb, kFullControl, 0}};
  EXPECT_FALSE(oru::ParseSecurityDescriptor(Descriptor(kAdmins, &unknownKind), ignored));
}

}  // namespace
