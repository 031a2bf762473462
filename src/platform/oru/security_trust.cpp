/*
 * Decides from a security descriptor's bytes whether accounts outside a trusted set may hold given
 * rights on a file or folder. ParseSecurityDescriptor reads the owner and DACL into a
 * SecurityModel through a Reader; its result must be checked first, since a failed parse can leave
 * the model partly filled. OthersMayHold then walks the model's entries in order for each account
 * that is not trusted. The two questions at the end choose the rights to ask about and share one
 * notion of who is trusted. Conditional grants count and conditional denials do not, so doubt
 * counts as access.
 */
#include "platform/oru/security_trust.h"

#include <algorithm>

namespace oru {

namespace {

// The layout's numbers, as Windows gives them, for a file that builds
// everywhere.
constexpr std::uint16_t kDaclPresent = 0x0004;
constexpr std::uint16_t kDaclProtected = 0x1000;
constexpr std::uint16_t kSelfRelative = 0x8000;

constexpr std::uint8_t kInheritOnly = 0x08;
constexpr std::uint8_t kInherited = 0x10;

enum AceType : std::uint8_t {
  kAllowed = 0,
  kDenied = 1,
  kAllowedObject = 5,
  kDeniedObject = 6,
  kAllowedCallback = 9,
  kDeniedCallback = 10,
  kAllowedCallbackObject = 11,
  kDeniedCallbackObject = 12,
};

using namespace file_rights;
constexpr std::uint32_t kMaximumAllowed = 0x02000000;
constexpr std::uint32_t kGenericAll = 0x10000000;
constexpr std::uint32_t kGenericWrite = 0x40000000;
constexpr std::uint32_t kFileAllAccess = 0x001F01FF;
constexpr std::uint32_t kFileGenericWrite = 0x00120116;

const char kEveryone[] = "S-1-1-0";
const char kCreatorOwner[] = "S-1-3-0";
const char kCreatorGroup[] = "S-1-3-1";
const char kOwnerRights[] = "S-1-3-4";

// Reads little-endian fields at byte offsets. U8, U16 and U32 check nothing themselves, so Has
// must have covered their bytes first. The vector is held by reference and must outlive the
// Reader.
class Reader {
 public:
  explicit Reader(const std::vector<std::uint8_t>& bytes) : m_bytes(bytes) {}
  // Subtracting rather than adding keeps a huge offset from wrapping: with 20 bytes, at 16 and n
  // 8, it compares 8 with the 4 left and fails.
  bool Has(std::size_t at, std::size_t n) const { return at <= m_bytes.size() && n <= m_bytes.size() - at; }
  std::uint8_t U8(std::size_t at) const { return m_bytes[at]; }
  std::uint16_t U16(std::size_t at) const { return static_cast<std::uint16_t>(m_bytes[at] | (m_bytes[at + 1] << 8)); }
  std::uint32_t U32(std::size_t at) const {
    return static_cast<std::uint32_t>(U16(at)) | (static_cast<std::uint32_t>(U16(at + 2)) << 16);
  }

  // A SID at `at` within `limit` bytes, as its text ("S-1-5-18").
  bool Sid(std::size_t at, std::size_t limit, std::string& text) const {
    if (!Has(at, 8) || limit < 8 || U8(at) != 1) return false;
    const std::size_t count = U8(at + 1);
    // Each sub-authority takes 4 bytes after the 8-byte head, so a SID with two of them needs 16.
    if (count > 15 || limit < 8 + 4 * count || !Has(at, 8 + 4 * count)) return false;
    std::uint64_t authority = 0;
    // The authority is big-endian, unlike the other numbers: bytes 0 0 0 0 0 5 give 5.
    for (std::size_t i = 0; i < 6; ++i) authority = (authority << 8) | U8(at + 2 + i);
    text = "S-1-";
    if (authority < (1ull << 32)) {
      text += std::to_string(authority);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      text += "0x";
      for (std::size_t i = 0; i < 6; ++i) {
        text += kHex[U8(at + 2 + i) >> 4];
        text += kHex[U8(at + 2 + i) & 0xF];
      }
    }
    for (std::size_t i = 0; i < count; ++i) text += "-" + std::to_string(U32(at + 8 + 4 * i));
    return true;
  }

  // Appends entries in their stored order, on which OthersMayHold depends. One malformed or
  // unknown entry fails the whole list, as skipping it could hide a grant.
  bool Acl(std::size_t at, std::vector<AceModel>& aces) const {
    if (!Has(at, 8)) return false;
    const std::size_t size = U16(at + 2);
    const std::size_t count = U16(at + 4);
    if (size < 8 || !Has(at, size)) return false;
    std::size_t pos = at + 8;
    const std::size_t end = at + size;
    for (std::size_t i = 0; i < count; ++i) {
      // pos cannot pass end, because each entry's size is checked against the remainder before it
      // is added, so this subtraction does not wrap.
      if (end - pos < 8) return false;
      const std::uint8_t type = U8(pos);
      const std::uint8_t flags = U8(pos + 1);
      const std::size_t aceSize = U16(pos + 2);
      if (aceSize < 8 || aceSize > end - pos) return false;
      AceModel ace;
      ace.mask = U32(pos + 4);
      ace.inheritOnly = (flags & kInheritOnly) != 0;
      ace.inherited = (flags & kInherited) != 0;
      std::size_t sidAt = pos + 8;
      bool weighed = true;
      switch (type) {
        case kAllowed:
        case kAllowedCallback:  // its condition may hold: it counts
          break;
        case kDenied:
          ace.allow = false;
          break;
        case kAllowedObject:
        case kAllowedCallbackObject:
        case kDeniedObject:
        case kDeniedCallbackObject: {
          if (aceSize < 12) return false;
          const std::uint32_t present = U32(pos + 8);
          // Bits 0 and 1 tell which of two 16-byte GUIDs precede the SID: with both it starts at
          // pos + 44, with neither at pos + 12.
          sidAt = pos + 12 + ((present & 1) != 0 ? 16 : 0) + ((present & 2) != 0 ? 16 : 0);
          // A denial of one property or under a condition may not apply.
          weighed = type == kAllowedObject || type == kAllowedCallbackObject;
          break;
        }
        case kDeniedCallback:
          weighed = false;
          break;
        default:
          return false;  // a kind that cannot be weighed
      }
      // An entry too short for its GUIDs would make the length passed below wrap.
      if (sidAt > pos + aceSize) return false;
      if (!Sid(sidAt, pos + aceSize - sidAt, ace.sid)) return false;
      if (weighed) aces.push_back(ace);
      pos += aceSize;
    }
    return true;
  }

 private:
  const std::vector<std::uint8_t>& m_bytes;
};

// Windows replaces these placeholders with a real SID when a child inherits the entry, so on the
// object itself they match no account.
bool StandsForNobody(const std::string& sid) { return sid == kCreatorOwner || sid == kCreatorGroup; }

}  // namespace

bool ParseSecurityDescriptor(const std::vector<std::uint8_t>& bytes, SecurityModel& model) {
  model = SecurityModel();
  const Reader in(bytes);
  if (!in.Has(0, 20) || in.U8(0) != 1) return false;
  const std::uint16_t control = in.U16(2);
  if ((control & kSelfRelative) == 0) return false;
  const std::uint32_t ownerAt = in.U32(4);
  const std::uint32_t daclAt = in.U32(16);
  // An offset past the end is clamped to leave a limit of 0, so Sid fails instead of getting a
  // wrapped length.
  if (ownerAt != 0 && !in.Sid(ownerAt, bytes.size() - std::min<std::size_t>(ownerAt, bytes.size()), model.owner)) {
    return false;
  }
  model.protectedDacl = (control & kDaclProtected) != 0;
  // An absent DACL and a NULL one both leave hasDacl false, which OthersMayHold reads as access
  // for everyone; a present but empty one grants nothing.
  model.hasDacl = (control & kDaclPresent) != 0 && daclAt != 0;
  return !model.hasDacl || in.Acl(daclAt, model.aces);
}

// Adds the specific bits and keeps the generic ones set. Generic read and execute are not
// expanded, so a caller asking about read rights would not see them.
std::uint32_t MappedFileRights(std::uint32_t mask) {
  if ((mask & (kGenericAll | kMaximumAllowed)) != 0) mask |= kFileAllAccess;
  if ((mask & kGenericWrite) != 0) mask |= kFileGenericWrite;
  return mask;
}

bool OthersMayHold(const SecurityModel& model, std::uint32_t rights,
                   const std::function<bool(const std::string&)>& trusted) {
  if (!model.hasDacl) return true;
  const auto subject = [&](const AceModel& ace) -> const std::string& {
    return ace.sid == kOwnerRights ? model.owner : ace.sid;
  };
  bool ownerRightsListed = false;
  for (const AceModel& ace : model.aces)
    ownerRightsListed = ownerRightsListed || (!ace.inheritOnly && ace.sid == kOwnerRights);
  // The owner's implicit READ_CONTROL and WRITE_DAC: it can grant itself
  // the rest.
  if (!ownerRightsListed && !trusted(model.owner)) return true;
  std::vector<std::string> others;
  for (const AceModel& ace : model.aces) {
    const std::string& sid = subject(ace);
    if (!ace.allow || ace.inheritOnly || StandsForNobody(sid) || trusted(sid)) continue;
    if (std::find(others.begin(), others.end(), sid) == others.end()) others.push_back(sid);
  }
  // For each right the earliest entry wins: a denial of 0x2 before a grant of 0x6 leaves 0x4
  // granted, the reverse order leaves 0x6. Entries for Everyone apply to each account walked.
  for (const std::string& who : others) {
    std::uint32_t granted = 0, denied = 0;
    for (const AceModel& ace : model.aces) {
      const std::string& sid = subject(ace);
      if (ace.inheritOnly || (sid != who && sid != kEveryone)) continue;
      const std::uint32_t mask = MappedFileRights(ace.mask);
      if (ace.allow) {
        granted |= mask & ~denied;
      } else {
        denied |= mask & ~granted;
      }
    }
    if ((granted & rights) != 0) return true;
  }
  return false;
}

namespace {
// The SID is captured by value, so the returned function does not depend on the caller's string.
// An empty agentSid matches no account.
std::function<bool(const std::string&)> TrustedFor(const std::string& agentSid) {
  return [agentSid](const std::string& sid) { return IsSystemSid(sid) || (!agentSid.empty() && sid == agentSid); };
}
}  // namespace

bool ReparseWritableByOthers(const SecurityModel& model, const std::string& agentSid) {
  constexpr std::uint32_t kReparseWriters = kWriteData | kWriteAttributes | kWriteEa | kWriteDac | kWriteOwner;
  return OthersMayHold(model, kReparseWriters, TrustedFor(agentSid));
}

bool PathFolderChangeableByOthers(const SecurityModel& model, bool last, const std::string& agentSid) {
  std::uint32_t rights = kDelete | kDeleteChild | kWriteDac | kWriteOwner;
  if (last) rights |= kWriteData | kAddSubdirectory;
  return OthersMayHold(model, rights, TrustedFor(agentSid));
}

}  // namespace oru
